// Everything the viewer sends in a session with the default preferences,
// compared byte for byte with a recorded log: the version reply, the
// security choice and VNC authentication response, ClientInit, SetEncodings,
// SetPixelFormat, the modifier releases, the first update request, typed
// keys, a pointer move and a clipboard text. New features are opt-in, so
// this log must never change while they are off.
//
// Incremental update requests come at the frame thread's pace, between the
// other messages wherever a turn falls: they are taken out of the sequence
// (each must be the same incremental request for the whole frame) and the
// rest is compared.
//
// VELK_WRITE_SESSION_LOG=<file> writes the observed log instead of checking
// it, for recording the log of a known-good build.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QClipboard>
#include <QFile>
#include <QMouseEvent>

#include "StatusTestSupport.h"
#include "ui/Viewport.h"

namespace {

using namespace uitest;

const char* const kLogFile = VELK_SOURCE_DIR "/tests/ui/data/default-session.log";

std::string Hex(const TRfbBytes& v, size_t iFrom, size_t iTo) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = iFrom; i < iTo; ++i) {
        s += kDigits[v[i] >> 4];
        s += kDigits[v[i] & 15];
    }
    return s;
}

class DefaultSessionLogTest : public TStatusTest {};

TEST_F(DefaultSessionLogTest, ClientBytesEqualTheRecordedLog) {
    // Defaults throughout: no settings file exists in the test's directory.
    TRfbHandshake hs;
    hs.vSecurityTypes = {2};
    hs.sPassword = "secret";
    hs.ServerInit.sName = "Desk";
    hs.ServerInit.iWidth = 320;
    hs.ServerInit.iHeight = 200;
    Srv = std::make_unique<TScriptedRfbServer>(hs);
    ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv->Port(), [](TVNCPasswordDlg& Dlg) {
        Dlg.txtPassword->setText(QStringLiteral("secret"));
        Dlg.cmdOK->click();
    }));
    ASSERT_TRUE(Wnd().vncCli->Connected());
    ASSERT_TRUE(Srv->WaitForHandshake());
    ASSERT_TRUE(WaitUntil([&] { return !MessagesOfType(Srv->ReceivedAfterHandshake(), 3).empty(); }));

    KeyClicks(&Wnd(), QStringLiteral("aB1"));
    KeyClick(&Wnd(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QMouseEvent Move(QEvent::MouseMove, QPointF(17, 23), QPointF(17, 23), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Wnd().pnlClient, &Move);
    QGuiApplication::clipboard()->setText(QStringLiteral("caf\u00E9 text"));
    Wnd().tmrUglyPollClipboardTimer();
    ASSERT_TRUE(WaitUntil([&] { return !CutTexts().empty(); }));
    Spin(200);

    const TRfbBytes vAll = Srv->Received();
    const TRfbBytes vAfter = Srv->ReceivedAfterHandshake();
    ASSERT_GE(vAll.size(), vAfter.size());
    // The handshake as one line, then one line per message.
    std::string sLog = "handshake " + Hex(vAll, 0, vAll.size() - vAfter.size()) + "\n";
    bool bFirstRequest = true;
    for (const TClientMsg& m : ParseClientMessages(vAfter)) {
        if (m.iType == 3 && !bFirstRequest) {
            EXPECT_EQ(Hex(m.vBytes, 0, m.vBytes.size()), "030100000000014000c8")
                << "every later request asks for changes to the whole frame";
            continue;
        }
        if (m.iType == 3)
            bFirstRequest = false;
        sLog += "message " + Hex(m.vBytes, 0, m.vBytes.size()) + "\n";
    }

    if (const char* sOut = std::getenv("VELK_WRITE_SESSION_LOG")) {
        QFile Out(QString::fromLocal8Bit(sOut));
        ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
        Out.write(sLog.data(), qint64(sLog.size()));
        return;
    }
    QFile Recorded(QString::fromUtf8(kLogFile));
    ASSERT_TRUE(Recorded.open(QIODevice::ReadOnly)) << kLogFile;
    EXPECT_EQ(sLog, Recorded.readAll().toStdString());
}

} // namespace
