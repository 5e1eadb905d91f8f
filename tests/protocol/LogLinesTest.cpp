// What the engine tells its log for a scripted session: the attempt and its
// outcome, version, security, desktop and pixel format, encodings, the pixel
// format asked for; never the password or clipboard text.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QStringList>

#include "protocol/VNCProto.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");
const char* const kPassword = "pw-S3cret";
const char* const kServerClip = "server-clipboard-secret";
const QString kClientClip = QStringLiteral("client-clipboard-secret");

// Searches for the password and both clipboard texts as plain substrings and prints the offending
// line on a failure. An empty log passes, so the tests check the wanted lines separately.
void ExpectNoSecrets(const QStringList& vLog) {
    for (const QString& sLine : vLog) {
        EXPECT_FALSE(sLine.contains(QLatin1String(kPassword))) << sLine.toStdString();
        EXPECT_FALSE(sLine.contains(QLatin1String(kServerClip))) << sLine.toStdString();
        EXPECT_FALSE(sLine.contains(kClientClip)) << sLine.toStdString();
    }
}

TEST(LogLines, ScriptedSessionFromAttemptToColourSwitch) {
    TRfbHandshake hs;
    // 21 stands second in the list, so that choosing it shows a preference and not merely the
    // first type offered.
    hs.vSecurityTypes = {2, 1 + 20};
    hs.sPassword = kPassword;
    hs.ServerInit.sName = "log-desk";
    TScriptedRfbServer srv(hs);

    TVNCProto vnc;
    QStringList vLog;
    // The lambda holds vLog by reference. It is set before Connect, because the attempt itself
    // already writes the first lines.
    vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
    vnc.SetPassword(QString::fromLatin1(kPassword));
    const QString sServer = kLocalHost + u':' + QString::number(srv.Port());
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port())) << srv.HandshakeError();
    vnc.SetEncodingHextile(true);
    vnc.SetEncodingCopyRect(true);
    // SetPixelFormat is refused until an encoding list has been sent, so this call has to come
    // before the two colour switches.
    ASSERT_TRUE(vnc.SetEncodings());
    vnc.SetTrueColor(true);
    ASSERT_TRUE(vnc.SetPixelFormat());
    vnc.SetTrueColor(false);
    ASSERT_TRUE(vnc.SetPixelFormat());

    // Clipboard text both ways leaves no trace.
    vnc.SetCopyBuffer(kClientClip);
    TRfbStreamBuilder b(1);
    b.ServerCutText(kServerClip);
    ASSERT_TRUE(srv.Send(b.Take()));
    // At most 100 turns with a 20 ms pause, so about two seconds of waiting. The loop ends as soon
    // as the text has arrived, and the check after it tells arrival from running out of turns.
    for (int i = 0; i < 100 && vnc.CopyBuffer() != QLatin1String(kServerClip); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(vnc.UpdateFrameBuffer(0, 0, vnc.Width(), vnc.Height(), true));
    }
    EXPECT_EQ(vnc.CopyBuffer(), QLatin1String(kServerClip));

    // The whole log in order, built at run time because the port comes from the running server.
    // Raw (0) closes the encoding list although the test switched on just Hextile and CopyRect.
    const QStringList vExpected = {
        QStringLiteral("Connecting to ") + sServer,
        QStringLiteral("Server version \"RFB 003.008\"; speaking RFB 3.8"),
        // MD5 (21) is preferred over VNC Authentication when both are offered.
        QStringLiteral("Security types offered: 2, 21; chosen: 21 (MD5 hash authentication)"),
        QStringLiteral("Authentication succeeded"),
        QStringLiteral("Desktop 64x48; server pixel format: 32 bits per pixel, depth 24, true colour, "
                       "little-endian, red 255<<16, green 255<<8, blue 255<<0; desktop name \"log-desk\""),
        QStringLiteral("Connected to ") + sServer,
        QStringLiteral("Encodings announced: Hextile (5), CopyRect (1), Raw (0)"),
        QStringLiteral("Pixel format asked for: 32-bit true colour"),
        QStringLiteral("Pixel format asked for: 256 colours (8-bit colour map)"),
    };
    // Compares the complete list, so an extra line fails as well as a missing or reordered one. A
    // line that merely mentioned the clipboard would be caught here even without its text.
    EXPECT_EQ(vLog, vExpected) << vLog.join(u'\n').toStdString();
    ExpectNoSecrets(vLog);
    vnc.Disconnect();
}

TEST(LogLines, FailedAttemptsSayWhy) {
    struct TCase {
        const char* sWhat;
        TRfbHandshake Handshake;
        const char* sPassword;
        QStringList vContains;
    };
    // In RFB 3.3 the server dictates one security type and offers no list, so the log needs a
    // different line for it.
    TRfbHandshake Vnc33;
    Vnc33.sVersionLine = "RFB 003.003\n";
    Vnc33.vSecurityTypes = {2};
    Vnc33.sPassword = kPassword;
    // An empty type list is how an RFB 3.8 server turns a client away; its reason text follows the
    // zero count.
    TRfbHandshake Refused;
    Refused.vSecurityTypes = {};
    Refused.sReason = "too many clients";
    // The server expects "other" while the row sends kPassword, so the answer to the challenge
    // cannot match and the reason comes with the failed result.
    TRfbHandshake WrongPassword;
    WrongPassword.vSecurityTypes = {2};
    WrongPassword.sPassword = "other";
    WrongPassword.sReason = "bad password";
    const TCase kCases[] = {
        {"3.3, the server chooses",
         Vnc33,
         kPassword,
         {QStringLiteral("speaking RFB 3.3"),
          QStringLiteral("Security type chosen by the server: 2 (VNC Authentication)"),
          QStringLiteral("Connected to")}},
        {"refused",
         Refused,
         "",
         {QStringLiteral("Security types offered: none; chosen: none"),
          QStringLiteral("failed: The server refused the connection; the server says: too many clients")}},
        {"wrong password",
         WrongPassword,
         kPassword,
         {QStringLiteral("chosen: 2 (VNC Authentication)"), QStringLiteral("the server says: bad password")}},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sWhat);
        TScriptedRfbServer srv(c.Handshake);
        TVNCProto vnc;
        QStringList vLog;
        vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
        vnc.SetPassword(QString::fromLatin1(c.sPassword));
        // The result is left unchecked because the rows differ: the first one connects and the
        // other two fail. The log alone is judged.
        vnc.Connect(kLocalHost, srv.Port());
        // Joined into one text so that a wanted part may stand in whichever line; neither order
        // nor completeness is checked here.
        const QString sAll = vLog.join(u'\n');
        for (const QString& sPart : c.vContains)
            EXPECT_TRUE(sAll.contains(sPart)) << sAll.toStdString() << "\nlacks: " << sPart.toStdString();
        ExpectNoSecrets(vLog);
        vnc.Disconnect();
    }
    // Nothing listening: the transport's reason.
    TVNCProto vnc;
    QStringList vLog;
    vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
    EXPECT_FALSE(vnc.Connect(kLocalHost, 1));
    // Stops the test if the count is wrong, since the next line indexes the second entry. The two
    // lines are the attempt and its outcome.
    ASSERT_EQ(vLog.size(), 2);
    EXPECT_EQ(vLog[1], QStringLiteral("Connecting to 127.0.0.1:1 failed: Connection refused"));
}

} // namespace
