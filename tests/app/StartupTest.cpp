// Starting the viewer with a SERVER: the connection is made at once, without
// the connect dialog, with the password of the command line when it gave
// one, and in view-only mode nothing but update requests goes out.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/CommandLine.h"
#include "protocol/VNCProto.h"
#include "settings/RecentHosts.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"
#include "support/ScriptedRfbServer.h"
#include "transport/SocketListener.h"
#include "ui/MainWindowFixture.h"
#include "ui/Viewport.h"
#include "ui/frmConnectDlg.h"
#include "ui/frmVNCLogWnd.h"
#include "ui/frmVNCPasswordDlg.h"

namespace {

using namespace uitest;

// The message types of a run of client messages, or nothing when the bytes
// do not split into whole SetPixelFormat, SetEncodings, update-request, key,
// pointer and cut-text messages.
std::optional<std::multiset<int>> ClientMessageTypes(const TRfbBytes& v) {
    // A multiset keeps repeats, so callers can ask how many messages of one type were sent as well
    // as whether there were any.
    std::multiset<int> Types;
    size_t i = 0;
    while (i < v.size()) {
        const int iType = v[i];
        // Each case sets the whole length of the message, type byte included, so that adding it to
        // i lands on the next type byte.
        size_t iLength = 0;
        switch (iType) {
        case 0:
            iLength = 20;
            break;
        case 2:
            // The count sits in bytes 2 and 3, so the four header bytes must be there before it is
            // read.
            if (i + 4 > v.size())
                return std::nullopt;
            // The number of encodings is a big-endian 16-bit value, with four bytes following for
            // each. A count of 00 03 gives 4 + 4 * 3 = 16 bytes.
            iLength = 4 + 4 * ((size_t(v[i + 2]) << 8) | v[i + 3]);
            break;
        case 3:
            iLength = 10;
            break;
        case 4:
            iLength = 8;
            break;
        case 5:
            iLength = 6;
            break;
        case 6:
            if (i + 8 > v.size())
                return std::nullopt;
            // The text length is a big-endian 32-bit value at offset 4, after three padding bytes.
            // Length bytes 00 00 01 02 mean 258 bytes of text and a message of 266. The casts to
            // size_t keep a top byte of 0x80 or more from being shifted into the sign of an int.
            iLength = 8 + ((size_t(v[i + 4]) << 24) | (size_t(v[i + 5]) << 16) | (size_t(v[i + 6]) << 8) |
                           v[i + 7]);
            break;
        default:
            // An unknown type has no known length, so the start of the next message cannot be
            // found and the whole run is rejected.
            return std::nullopt;
        }
        // A message cut off at the end also rejects the run. The smallest accepted length is 4, so
        // the loop always moves forward.
        if (i + iLength > v.size())
            return std::nullopt;
        Types.insert(iType);
        i += iLength;
    }
    return Types;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadAll(const QString& sPath) {
    QFile File(sPath);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.readAll().toStdString();
}

// Runs the real forms inside the test process, in a temporary working directory. A test prepares
// its options and server, calls Start, and then checks the window, the recorded messages and the
// dialog flags. It may call Free itself when it needs the forms gone before its last checks.
class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(FTempDir.isValid());
        // The old directory is noted before the switch so that TearDown can go back. Being in the
        // temporary directory lets tests pass bare file names such as office.vnc, and keeps files
        // written to relative paths out of the source tree.
        FOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FTempDir.path()));
    }

    void TearDown() override {
        // The forms go first, while the working directory they ran in is still current. The
        // process then leaves that directory before the fixture's destructor removes it.
        Free();
        QDir::setCurrent(FOldDir);
    }

    // Creates the forms as the program does for Options and runs its start;
    // a password dialog that opens is counted, and answered with sAnswer
    // when given (the user name it showed is kept), else cancelled.
    void Start(const TStartupOptions& Options, const QString& sAnswer = QString()) {
        // The hooks below need the form objects, so these are created first; RunStartupOptions
        // comes last, once everything that can answer a dialog is in place.
        CreateAppForms(Options);
        ASSERT_NE(VelkVNCWnd, nullptr);
        VelkVNCWnd->ShowMessageHook = [this](const QString& sText) { vMessages.push_back(sText); };
        VelkVNCWnd->show();
        // Armed before the start because a modal dialog would block inside RunStartupOptions,
        // leaving no later line able to answer it. The returned flag is kept so that tests can see
        // whether the dialog came up.
        pbPasswordAsked = WhenModal(VNCPasswordDlg, [this, sAnswer](QWidget*) {
            // An empty answer stands for cancelling, so this helper cannot submit an empty
            // password.
            if (sAnswer.isEmpty()) {
                VNCPasswordDlg->reject();
                return;
            }
            sUserNameShown = VNCPasswordDlg->txtUserName->text();
            VNCPasswordDlg->txtPassword->setText(sAnswer);
            VNCPasswordDlg->accept();
        });
        pbConnectDlgShown = WhenModal(ConnectDlg, [](QWidget* Dlg) { static_cast<QDialog*>(Dlg)->reject(); });
        // A hidden log window drops its lines.
        if (bShowLog)
            VNCLogWnd->show();
        VelkVNCWnd->RunStartupOptions();
    }

    // Does nothing when there is no window, so TearDown can call it whatever the test did before.
    void Free() {
        if (VelkVNCWnd == nullptr)
            return;
        FreeAppForms();
        // Deferred deletions are sent explicitly because a plain processEvents call outside a
        // running event loop does not deliver them. The second round catches objects that were
        // marked for deletion while the other events were handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static TStartupOptions To(uint16_t iPort) {
        TStartupOptions Options;
        Options.bConnect = true;
        Options.sHost = QStringLiteral("127.0.0.1");
        Options.iPort = iPort;
        return Options;
    }

    QString TempPath(const QString& sName) const { return FTempDir.filePath(sName); }

    std::vector<QString> vMessages;
    QString sUserNameShown;
    // Has to be set before Start, which reads it just ahead of running the options.
    bool bShowLog = false;
    // Both flags are null until Start has run, and each Start replaces them with new ones.
    std::shared_ptr<bool> pbPasswordAsked;
    std::shared_ptr<bool> pbConnectDlgShown;

  private:
    QTemporaryDir FTempDir;
    QString FOldDir;
};

TEST_F(StartupTest, ServerConnectsWithoutAnyDialog) {
    TRfbHandshake Handshake;
    Handshake.ServerInit.sName = "desk";
    TScriptedRfbServer Server(Handshake);
    Start(To(Server.Port()));
    ASSERT_TRUE(Server.WaitForHandshake());
    EXPECT_TRUE(VelkVNCWnd->vncCli->Connected());
    EXPECT_NE(VelkVNCWnd->FrameUpd, nullptr);
    EXPECT_EQ(VelkVNCWnd->windowTitle(), "Velk VNC Viewer - desk");
    // Index 0 means that the server just connected to heads the list of recent hosts.
    EXPECT_EQ(VelkVNCWnd->RecentHosts->FindIndex("127.0.0.1", Server.Port()), 0);
    EXPECT_FALSE(*pbPasswordAsked);
    EXPECT_FALSE(*pbConnectDlgShown);
    EXPECT_TRUE(vMessages.empty());
}

TEST_F(StartupTest, PasswordOfTheCommandLineIsUsedOnceAndNeverStored) {
    const std::string sSecret = "Zq7-cmdline";
    TRfbHandshake Handshake;
    // Type 2 is VNC Authentication, the challenge-response scheme; offering nothing else means the
    // connection can only succeed with a password.
    Handshake.vSecurityTypes = {2};
    Handshake.sPassword = sSecret;
    TScriptedRfbServer Server(Handshake);
    TStartupOptions Options = To(Server.Port());
    Options.sSettingsPath = TempPath("custom.ini");
    Options.bHasPassword = true;
    Options.sPassword = QString::fromStdString(sSecret);
    Start(Options);
    ASSERT_TRUE(Server.WaitForHandshake()) << Server.HandshakeError();
    EXPECT_TRUE(VelkVNCWnd->vncCli->Connected());
    EXPECT_FALSE(*pbPasswordAsked);
    // The client's own copy must be empty once the handshake has used it.
    EXPECT_TRUE(VelkVNCWnd->vncCli->Password().isEmpty());
    // The text is taken out now because Free destroys the log window.
    const std::string sLog = VNCLogWnd->txtLog->toPlainText().toStdString();
    Free();
    // The settings went to the file of --config, not to the working directory.
    const std::string sSettings = ReadAll(TempPath("custom.ini"));
    // Finding the host shows that the settings really were written and read, which gives meaning
    // to the search for the password below.
    EXPECT_NE(sSettings.find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(QFile::exists(TempPath("VelkVNC.ini")));
    // VNC Authentication uses only the first eight bytes of a password, so a stored copy might be
    // cut to that length. Searching for "Zq7-cmdl" finds both the short and the full form.
    EXPECT_EQ(sSettings.find(sSecret.substr(0, 8)), std::string::npos);
    EXPECT_EQ(sLog.find(sSecret.substr(0, 8)), std::string::npos);
}

TEST_F(StartupTest, SavedConnectionFileConnectsAndItsPasswordIsNeverUsed) {
    const std::string sSecret = "Zq7-asked";
    TRfbHandshake Handshake;
    Handshake.vSecurityTypes = {2};
    Handshake.sPassword = sSecret;
    Handshake.ServerInit.sName = "office";
    TScriptedRfbServer Server(Handshake);
    QFile File(TempPath("office.vnc"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // The port is filled in at run time in the host::port form, since the scripted server picks
    // its own. UseLocalCursor is there to produce the note about an ignored entry that is checked
    // below.
    File.write(
        QStringLiteral("[Connection]\r\nHost=127.0.0.1::%1\r\nUserName=carol\r\nPassword=d3f7cde667d784e7\r\n"
                       "[Options]\r\nViewOnly=1\r\nUseLocalCursor=1\r\n")
            .arg(Server.Port())
            .toUtf8());
    File.close();
    // Parse only takes in the arguments; ReadConnectionFile then fills the options from the file,
    // and Start needs both steps done.
    TCommandLine::TResult Args = TCommandLine::Parse({"office.vnc"});
    ASSERT_EQ(Args.Action, TCommandLine::TAction::Run);
    TCommandLine::ReadConnectionFile(Args);
    bShowLog = true;
    // The secret is supplied only as the answer to the password dialog, so a completed handshake
    // shows that the dialog's password was the one used.
    Start(Args.Options, QString::fromStdString(sSecret));
    ASSERT_TRUE(Server.WaitForHandshake()) << Server.HandshakeError();
    EXPECT_TRUE(VelkVNCWnd->vncCli->Connected());
    EXPECT_EQ(VelkVNCWnd->windowTitle(), "Velk VNC Viewer - office (view only)");
    EXPECT_TRUE(*pbPasswordAsked);
    EXPECT_EQ(sUserNameShown, "carol");
    EXPECT_FALSE(*pbConnectDlgShown);
    EXPECT_TRUE(vMessages.empty());
    // The host is remembered as any server connected to is.
    EXPECT_EQ(VelkVNCWnd->RecentHosts->FindIndex("127.0.0.1", Server.Port()), 0);
    const QString sLog = VNCLogWnd->txtLog->toPlainText();
    EXPECT_TRUE(sLog.contains("Ignored in the connection file: Options/UseLocalCursor"))
        << sLog.toStdString();
    EXPECT_TRUE(sLog.contains("The password in office.vnc was not used"));
    EXPECT_FALSE(sLog.contains("d3c0ffee"));

    // Saved again from the window, it opens the same server with the same
    // view-only mode, and holds no password.
    ASSERT_EQ(VelkVNCWnd->SaveConnectionFile(TempPath("again.vnc")), QString());
    const std::string sSaved = ReadAll(TempPath("again.vnc"));
    // Looking for the key name catches a password saved in any encoding, which a search for the
    // plain secret would miss.
    EXPECT_EQ(sSaved.find("Password"), std::string::npos);
    EXPECT_EQ(sSaved.find(sSecret), std::string::npos);
    TCommandLine::TResult Again = TCommandLine::Parse({TempPath("again.vnc")});
    TCommandLine::ReadConnectionFile(Again);
    EXPECT_TRUE(Again.Options.sStartupProblem.isEmpty()) << Again.Options.sStartupProblem.toStdString();
    EXPECT_EQ(Again.Options.sHost, "127.0.0.1");
    EXPECT_EQ(Again.Options.iPort, Server.Port());
    EXPECT_EQ(Again.Options.sUserName, "carol");
    EXPECT_TRUE(Again.Options.bViewOnly);
    EXPECT_TRUE(Again.Options.vStartupNotes.isEmpty());
}

TEST_F(StartupTest, UnreadableConnectionFileIsToldInABoxAndNothingConnects) {
    QFile File(TempPath("broken.vnc"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // The first two lines are well formed and name a host, so the test also shows that one bad
    // line stops the connection even though a usable host came before it.
    File.write("[Connection]\nHost=127.0.0.1\ngarbage line\n");
    File.close();
    TCommandLine::TResult Args = TCommandLine::Parse({"broken.vnc"});
    TCommandLine::ReadConnectionFile(Args);
    Start(Args.Options);
    // Fatal on a mismatch, because the next line reads the first element.
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_TRUE(vMessages[0].contains("broken.vnc, line 3")) << vMessages[0].toStdString();
    EXPECT_FALSE(VelkVNCWnd->vncCli->Connected());
    EXPECT_FALSE(*pbConnectDlgShown);
}

TEST_F(StartupTest, ViewOnlySendsNothingButUpdateRequests) {
    TRfbHandshake Handshake;
    Handshake.ServerInit.sName = "watched";
    TScriptedRfbServer Server(Handshake);
    TStartupOptions Options = To(Server.Port());
    Options.bViewOnly = true;
    Options.iFPS = 50;
    Start(Options);
    ASSERT_TRUE(Server.WaitForHandshake());
    ASSERT_TRUE(VelkVNCWnd->vncCli->Connected());
    EXPECT_EQ(VelkVNCWnd->windowTitle(), "Velk VNC Viewer - watched (view only)");

    ASSERT_TRUE(WaitExposed(VelkVNCWnd));
    QWidget* View = VelkVNCWnd->pnlClient;
    // A complete left-button drag: the held-buttons argument is set for the press and the move,
    // and empty again on release.
    WindowMouse(View, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {5, 5});
    WindowMouse(View, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {9, 7});
    WindowMouse(View, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, {9, 7});
    WindowKey(VelkVNCWnd, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    WindowKey(VelkVNCWnd, QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
    QGuiApplication::clipboard()->setText(QStringLiteral("not for the server"));
    // The clipboard poll is called directly, so the test does not depend on when its timer would
    // fire.
    VelkVNCWnd->tmrUglyPollClipboardTimer();
    QEvent Activate(QEvent::ActivationChange);
    QCoreApplication::sendEvent(VelkVNCWnd, &Activate);
    // Gives messages that were queued by the input above time to reach the server before its bytes
    // are examined.
    Spin(300);

    const auto Types = ClientMessageTypes(Server.ReceivedAfterHandshake());
    ASSERT_TRUE(Types.has_value());
    EXPECT_EQ(Types->count(4), 0u) << "KeyEvent";
    EXPECT_EQ(Types->count(5), 0u) << "PointerEvent";
    EXPECT_EQ(Types->count(6), 0u) << "ClientCutText";
    // The two setup messages are expected exactly once, while the number of update requests
    // depends on timing and so has only a lower bound.
    EXPECT_EQ(Types->count(0), 1u);
    EXPECT_EQ(Types->count(2), 1u);
    EXPECT_GE(Types->count(3), 1u);
}

TEST_F(StartupTest, PasswordFileOfVncpasswdOpensXvnc) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing) ||
        std::system("command -v vncpasswd >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "missing: " << sMissing << " vncpasswd";
    const std::string sSecret = "xv-pass1";
    TRealVncServer::TOptions ServerOptions;
    ServerOptions.Kind = TRealVncServer::TKind::Xvnc;
    ServerOptions.sPassword = sSecret;
    TRealVncServer Server(ServerOptions);
    ASSERT_TRUE(Server.Ready()) << Server.Error();

    const QString sFile = TempPath("passwd");
    // With -f, vncpasswd reads the plain password from standard input and writes the password
    // file's contents to standard output.
    const std::string sMake =
        "printf '%s\\n' '" + sSecret + "' | vncpasswd -f > '" + sFile.toStdString() + "'";
    ASSERT_EQ(std::system(sMake.c_str()), 0);

    // The first round makes the file readable by its owner alone and expects no warning. The
    // second opens it to group and others and expects one, yet must connect all the same.
    for (const bool bShared : {false, true}) {
        QFile::setPermissions(sFile, bShared ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                   QFile::ReadOther
                                             : QFile::ReadOwner | QFile::WriteOwner);
        TCommandLine::TResult Args =
            TCommandLine::Parse({"--passwd", sFile, QStringLiteral("127.0.0.1::%1").arg(Server.Port())});
        ASSERT_EQ(Args.Action, TCommandLine::TAction::Run);
        ASSERT_TRUE(TCommandLine::ReadPassword(Args)) << Args.sError.toStdString();
        EXPECT_EQ(Args.vWarnings.size(), bShared ? 1 : 0);
        if (bShared) {
            EXPECT_TRUE(Args.vWarnings.front().contains("other users"));
        }
        Start(Args.Options);
        EXPECT_TRUE(VelkVNCWnd->vncCli->Connected()) << Server.Log();
        EXPECT_FALSE(*pbPasswordAsked);
        // Each round calls Start again, so the forms of the previous one have to be gone first.
        Free();
    }
}

// The program itself: bad command lines end before any window with one line
// on standard error and status 2; the password of --password-stdin is read
// from standard input and shows nowhere in the program's output.
TEST(ProgramTest, BadCommandLinesExitWithStatusTwo) {
    const std::string sProgram = VELK_BINARY_DIR "/velkvnc";
    for (const std::vector<std::string>& vArgs : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"host:100"}, {"--fps", "0", "h"}, {"a", "b"}, {"vnc://h/x"}}) {
        TProgramRun Run;
        Run.vArgs = {sProgram};
        Run.vArgs.insert(Run.vArgs.end(), vArgs.begin(), vArgs.end());
        Run.iTimeoutMS = 20000;
        ASSERT_TRUE(Run.Run()) << Run.Describe();
        EXPECT_EQ(Run.iExitCode, 2) << Run.Describe();
        EXPECT_EQ(Run.sOutput, "");
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(Run.sError.rfind("velkvnc: ", 0), 0u) << Run.Describe();
        EXPECT_EQ(std::count(Run.sError.begin(), Run.sError.end(), '\n'), 1) << Run.Describe();
    }
    TProgramRun Version;
    Version.vArgs = {sProgram, "--version"};
    ASSERT_TRUE(Version.Run());
    EXPECT_EQ(Version.iExitCode, 0);
    EXPECT_EQ(Version.sOutput, TCommandLine::VersionText().toStdString() + "\n");
}

TEST(ProgramTest, PasswordStdinIsUsedAndNeverShown) {
    const std::string sSecret = "Qx9-stdin";
    TRfbHandshake Handshake;
    Handshake.vSecurityTypes = {2};
    Handshake.sPassword = sSecret;
    TScriptedRfbServer Server(Handshake);
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TProgramRun Run;
    Run.vArgs = {VELK_BINARY_DIR "/velkvnc", "--config", Dir.filePath("v.ini").toStdString(),
                 "--password-stdin", "127.0.0.1::" + std::to_string(Server.Port())};
    // The newline ends the password line on standard input; it is not part of the secret.
    Run.sInput = sSecret + "\n";
    // The viewer keeps running once connected; the bound ends it.
    Run.iTimeoutMS = 12000;
    // The result is not checked because this run is expected to end by its time limit. The
    // server's count of completed handshakes is the proof that the password arrived.
    Run.Run();
    EXPECT_EQ(Server.HandshakesCompleted(), 1) << Server.HandshakeError() << Run.Describe();
    for (const std::string& sArg : Run.vArgs)
        EXPECT_EQ(sArg.find(sSecret), std::string::npos);
    EXPECT_EQ(Run.sOutput.find(sSecret), std::string::npos);
    EXPECT_EQ(Run.sError.find(sSecret), std::string::npos);
    EXPECT_EQ(ReadAll(Dir.filePath("v.ini")).find(sSecret), std::string::npos);
}

} // namespace

namespace {

// A port another listener holds: the viewer says so on one line and exits
// with status 1 before any window.
TEST(ProgramTest, ListenOnAPortInUseExitsWithStatusOne) {
    // Port 0 lets the system choose a free port. Holder has to stay alive until the viewer has
    // run, or the port would be free again.
    const auto Holder = TSocketListener::Listen("127.0.0.1", 0);
    const std::string sPort = std::to_string(Holder->Port());
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    TProgramRun Run;
    Run.vArgs = {VELK_BINARY_DIR "/velkvnc", "--config", Dir.filePath("v.ini").toStdString(), "--listen",
                 "127.0.0.1:" + sPort};
    Run.iTimeoutMS = 20000;
    ASSERT_TRUE(Run.Run()) << Run.Describe();
    EXPECT_EQ(Run.iExitCode, 1) << Run.Describe();
    // Qt may add its own notes about the environment; the viewer says one line.
    const std::string sLine = "velkvnc: Port " + sPort + " is in use: Address already in use\n";
    const size_t iAt = Run.sError.find(sLine);
    ASSERT_NE(iAt, std::string::npos) << Run.Describe();
    // The message must begin a line of its own: either it opens the output or a newline comes
    // right before it.
    EXPECT_TRUE(iAt == 0 || Run.sError[iAt - 1] == '\n') << Run.Describe();
    // Starting one past the match skips the prefix already found, so any hit here would be a
    // second line from the viewer.
    EXPECT_EQ(Run.sError.find("velkvnc: ", iAt + 1), std::string::npos) << Run.Describe();
}

} // namespace
