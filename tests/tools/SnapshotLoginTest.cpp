// velkvnc-snapshot against the scripted login servers of macOS (Apple Remote
// Desktop, greeting "RFB 003.889" and offering only 30, 33 and 36), of
// UltraVNC (MS-Logon II) and of RSA-AES: a user name from --user and the
// password from standard input log in and the picture is saved; a wrong
// password gives the server's reason; without --user the tool says that the
// server wants one and sends no login at all; an RSA key is trusted only by
// the fingerprint --accept-fingerprint names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "support/LoginTestServers.h"
#include "support/ProgramRun.h"
#include "support/RsaAesTestServer.h"

namespace {

// Blocks until the tool ends or its 60-second limit passes, then hands back the finished run. It
// asserts nothing itself, so each caller checks iExitCode and sError. The arguments keep the order
// in which they are given, after the program's path.
TProgramRun RunSnapshot(std::vector<std::string> vArgs, std::string sInput) {
    TProgramRun Run;
    Run.vArgs = {std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot"};
    Run.vArgs.insert(Run.vArgs.end(), vArgs.begin(), vArgs.end());
    Run.sInput = std::move(sInput);
    Run.iTimeoutMS = 60000;
    Run.Run();
    return Run;
}

// sName becomes the end of a GoogleTest name, so it may hold only letters, digits and underscores.
// sVersionLine is the whole greeting, with its line feed.
struct TLoginCase {
    const char* sName;
    TLoginKind Kind;
    const char* sVersionLine;
};

const TLoginCase kLoginCases[] = {
    {"AppleRemoteDesktop", TLoginKind::Ard, "RFB 003.889\n"},
    {"MsLogonII", TLoginKind::MsLogonII, "RFB 003.008\n"},
};

class SnapshotLogin : public ::testing::TestWithParam<TLoginCase> {
  protected:
    // Works only inside a running parameterised test, because GetParam() has no value elsewhere.
    // What is not set here keeps the server's defaults.
    TLoginServerOptions Options() const {
        TLoginServerOptions Options;
        Options.Kind = GetParam().Kind;
        Options.sVersionLine = GetParam().sVersionLine;
        return Options;
    }
    // Gives a path only; the file exists once the tool has saved a picture there.
    std::string Output(const char* sName) const {
        return Dir.filePath(QString::fromLatin1(sName)).toStdString();
    }
    // The double colon marks the number as a TCP port; after a single colon, VNC programs commonly
    // read a display number.
    static std::string ServerArg(const TLoginTestServer& Server) {
        return "127.0.0.1::" + std::to_string(Server.Port());
    }

    // GoogleTest builds a new fixture for each test, so tests never see each other's pictures, and
    // the folder goes with the fixture.
    QTemporaryDir Dir;
};

TEST_P(SnapshotLogin, UserAndPasswordLogInAndTheFrameIsSaved) {
    TLoginTestServer Server(Options());
    const TProgramRun Run = RunSnapshot(
        {"--user", "velk", "--password-stdin", ServerArg(Server), Output("login.png")}, "Velk-pw 7\n");
    // Fatal, because after a failed run there is neither a full login nor a picture to check.
    ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
    // The record is read only after the server's session has ended, so that it is complete.
    ASSERT_TRUE(Server.WaitForEnd());
    const TLoginServerRecord Record = Server.Record();
    EXPECT_EQ(Record.sUser, "velk");
    // The line feed that ends the input is not part of the password, but the space inside it is:
    // "Velk-pw 7\n" must arrive as "Velk-pw 7".
    EXPECT_EQ(Record.sPassword, "Velk-pw 7");
    EXPECT_TRUE(Record.bLoginAccepted) << Record.sError;
    const QImage Image(QString::fromStdString(Output("login.png")));
    // Fatal, since the pixel reads below need this size: in a 16 by 12 picture the last pixel is
    // (15, 11).
    ASSERT_EQ(Image.size(), QSize(16, 12));
    // The mask drops the alpha byte, so an opaque 0xFF3366CC compares as 0x3366CC.
    EXPECT_EQ(Image.pixel(0, 0) & 0xFFFFFFu, 0x3366CCu);
    EXPECT_EQ(Image.pixel(15, 11) & 0xFFFFFFu, 0x3366CCu);
}

TEST_P(SnapshotLogin, WrongPasswordGivesTheServersReason) {
    TLoginTestServer Server(Options());
    const TProgramRun Run = RunSnapshot(
        {"--user", "velk", "--password-stdin", ServerArg(Server), Output("wrong.png")}, "not it\n");
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    // The text searched for stops at the colon after the host, so the port that the server got
    // does not matter.
    EXPECT_NE(Run.sError.find("authentication with 127.0.0.1:"), std::string::npos) << Run.sError;
    EXPECT_NE(Run.sError.find("Authentication failed: wrong user name or password"), std::string::npos)
        << Run.sError;
    // This works only while the password given is a phrase that the tool's own messages do not
    // contain.
    EXPECT_EQ(Run.sError.find("not it"), std::string::npos) << "the password shows: " << Run.sError;
}

TEST_P(SnapshotLogin, WithoutUserTheToolNamesTheOptionAndSendsNoLogin) {
    TLoginTestServer Server(Options());
    const TProgramRun Run =
        RunSnapshot({"--password-stdin", ServerArg(Server), Output("nouser.png")}, "Velk-pw 7\n");
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    EXPECT_NE(Run.sError.find("asks for a user name and password; give the user name with --user"),
              std::string::npos)
        << Run.sError;
    // Without this wait, a login that arrives late could be missed by the two checks below.
    ASSERT_TRUE(Server.WaitForEnd());
    EXPECT_FALSE(Server.Record().bLoginReceived);
    EXPECT_TRUE(Server.Record().vLoginBytes.empty());
}

// Runs each test once per case, with names ending in the case's name, such as
// WrongPasswordGivesTheServersReason/MsLogonII.
INSTANTIATE_TEST_SUITE_P(Servers, SnapshotLogin, ::testing::ValuesIn(kLoginCases),
                         [](const auto& Info) { return std::string(Info.param.sName); });

} // namespace

namespace {

// The parameter is the security type that the server is set to, one of the four listed at the
// instantiation below.
class SnapshotRsaAes : public ::testing::TestWithParam<uint8_t> {
  protected:
    std::string Output(const char* sName) const {
        return Dir.filePath(QString::fromLatin1(sName)).toStdString();
    }
    QTemporaryDir Dir;
};

} // namespace

// Nobody is there to ask about the server's key: only the fingerprint given
// with --accept-fingerprint is trusted, and without it the reason names the
// key's fingerprint and the option, and no login is sent.
TEST_P(SnapshotRsaAes, KeyTrustedByFingerprintOnly) {
    TRsaAesServerOptions Options;
    Options.iType = GetParam();
    {
        // Each block has a server of its own, so the log checked in the second holds nothing of
        // the login accepted in the first.
        TRsaAesTestServer Server(Options);
        const TProgramRun Run =
            RunSnapshot({"--user", "alice", "--password-stdin", "--accept-fingerprint",
                         TRsaAesTestServer::PublicKeyFingerprint(),
                         "127.0.0.1::" + std::to_string(Server.Port()), Output("rsa.png")},
                        "Pw-7rq2Xk\n");
        ASSERT_EQ(Run.iExitCode, 0) << Run.Describe();
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_EQ(Server.Log().sUser, "alice");
        EXPECT_EQ(Server.Log().sPassword, "Pw-7rq2Xk");
        const QImage Image(QString::fromStdString(Output("rsa.png")));
        ASSERT_FALSE(Image.isNull());
        EXPECT_EQ(Image.pixel(0, 0) & 0xFFFFFFu, 0x2080E0u);
    }
    {
        // The arguments differ from the accepted run only in the missing fingerprint and the
        // picture's name, so the refusal comes from the untrusted key.
        TRsaAesTestServer Server(Options);
        const TProgramRun Run = RunSnapshot({"--user", "alice", "--password-stdin",
                                             "127.0.0.1::" + std::to_string(Server.Port()), Output("no.png")},
                                            "Pw-7rq2Xk\n");
        EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
        EXPECT_NE(Run.sError.find("the RSA key of 127.0.0.1:"), std::string::npos) << Run.sError;
        // Fingerprint and hint are searched for as one string, so the message must name this very
        // key right before the option.
        EXPECT_NE(Run.sError.find(TRsaAesTestServer::PublicKeyFingerprint() +
                                  "; trust it with --accept-fingerprint"),
                  std::string::npos)
            << Run.sError;
        // As in the login tests, the session must be over before the absence of credentials means
        // anything.
        ASSERT_TRUE(Server.WaitUntilDone());
        EXPECT_FALSE(Server.Log().bCredentialsReceived);
    }
}

// No name generator is given, so the tests are told apart by index, /0 to /3, in this order.
INSTANTIATE_TEST_SUITE_P(Types, SnapshotRsaAes,
                         ::testing::Values(TRsaAesServerOptions::kRA2, TRsaAesServerOptions::kRA2ne,
                                           TRsaAesServerOptions::kRA2_256, TRsaAesServerOptions::kRA2ne_256));

// A server that wants the password alone needs no --user.
TEST(SnapshotRsaAesPasswordOnly, LogsInWithoutUser) {
    TRsaAesServerOptions Options;
    // This subtype makes the server ask for the password alone; the security type stays at its
    // default.
    Options.iSubtype = 2;
    TRsaAesTestServer Server(Options);
    QTemporaryDir Dir;
    const TProgramRun Run = RunSnapshot(
        {"--password-stdin", "--accept-fingerprint", TRsaAesTestServer::PublicKeyFingerprint(),
         "127.0.0.1::" + std::to_string(Server.Port()), Dir.filePath(QStringLiteral("p.png")).toStdString()},
        "Pw-7rq2Xk\n");
    EXPECT_EQ(Run.iExitCode, 0) << Run.Describe();
    ASSERT_TRUE(Server.WaitUntilDone());
    // The run had no --user, so the server must have received an empty name, not one made up by
    // the tool.
    EXPECT_TRUE(Server.Log().sUser.empty());
}
