// The main window's connection control against the scripted RFB server:
// caption, recent hosts, password prompt, failures, reconnection, the end of
// the frame thread, Disconnect and the settings read at creation.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "settings/RecentHosts.h"
#include "settings/RegSettings.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

// Connects a real main window to scripted servers on the loopback address and checks both ends:
// what the window shows and what the server received. A test scripts its server with Handshake(),
// passes the port to RunConnect, which answers the modal dialogs, and then looks at the caption,
// FrameUpd, the recent hosts and vMessages. What the window does during the connect or disconnect
// call is checked at once. What the frame thread or the server does goes through WaitUntil or
// WaitForClientClose, because it happens later.
const QString kTitle = QStringLiteral("Velk VNC Viewer");
const QString kLocal = QStringLiteral("127.0.0.1");

// Changes just the desktop's name and size; tests that need a password or a failure set further
// fields on the result before they start the server.
TRfbHandshake Handshake(const std::string& sName = "scripted", uint16_t iWidth = 64, uint16_t iHeight = 48) {
    TRfbHandshake hs;
    hs.ServerInit.sName = sName;
    hs.ServerInit.iWidth = iWidth;
    hs.ServerInit.iHeight = iHeight;
    return hs;
}

// A port on which nothing listens: a scripted server's, after it has gone.
int ClosedPort() {
    TScriptedRfbServer Gone(Handshake());
    // The port is read before Gone is destroyed at the end of the function, so the caller gets a
    // number that was in use a moment ago and now refuses connections.
    return Gone.Port();
}

class MainWindowConnectTest : public TFormsTest {
  protected:
    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }
    // Goes through the global window on each call, so neither accessor may be used once
    // FreeAppForms has destroyed it.
    TRecentHosts& Hosts() { return *VelkVNCWnd->RecentHosts; }

    // The thread of the current connection has sent its first update request.
    static bool RequestsSeen(const TScriptedRfbServer& Srv) {
        // The server counts its handshake as done a moment after the client
        // has seen ServerInit; before that it reports every byte.
        return Srv.HandshakesCompleted() == Srv.ConnectionCount() &&
               !MessagesOfType(Srv.ReceivedAfterHandshake(), 3).empty();
    }
};

// The parameter is the desktop name the server sends and the whole caption expected for it.
class CaptionTest : public MainWindowConnectTest,
                    public ::testing::WithParamInterface<std::pair<std::string, QString>> {};

TEST_P(CaptionTest, ConnectShowsTheDesktopAndStartsTheFrameThread) {
    const auto& [sName, sCaption] = GetParam();
    TScriptedRfbServer Srv(Handshake(sName, 320, 200));
    // The reflection is on while disconnected and off while connected; checking it first shows
    // that the connect is what turned it off.
    ASSERT_TRUE(Wnd().ToolbarReflectionOn());
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));

    EXPECT_EQ(Wnd().windowTitle(), sCaption);
    EXPECT_NE(Wnd().FrameUpd, nullptr);
    EXPECT_FALSE(Wnd().ToolbarReflectionOn());
    EXPECT_EQ(Wnd().pnlClient->size(), QSize(320, 200));
    EXPECT_TRUE(vMessages.empty());

    // SetEncodings, SetPixelFormat, the six modifier releases in their
    // order, then the frame thread's first request.
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); }));
    const std::vector<TClientMsg> vMsgs = ParseClientMessages(Srv.ReceivedAfterHandshake());
    // 1 SetEncodings, 1 SetPixelFormat, 6 key releases and 1 update request make 9. More requests
    // may have followed, hence "at least"; it is an assertion because index 8 is read below.
    ASSERT_GE(vMsgs.size(), 9u);
    EXPECT_EQ(vMsgs[0].iType, 2);
    EXPECT_EQ(vMsgs[1].iType, 0);
    // X11 keysyms of the left and right Shift, Control and Alt keys, in the order they must be
    // released.
    const uint32_t vReleases[] = {0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA};
    for (size_t i = 0; i < 6; ++i) {
        ASSERT_EQ(vMsgs[2 + i].iType, 4);
        EXPECT_EQ(vMsgs[2 + i].Keysym(), vReleases[i]);
        EXPECT_FALSE(vMsgs[2 + i].Down());
    }
    EXPECT_EQ(vMsgs[8].iType, 3);
}

// A server that sends an empty name leaves the plain title, without a dangling " - ".
INSTANTIATE_TEST_SUITE_P(DesktopNames, CaptionTest,
                         ::testing::Values(std::make_pair(std::string("Remote Desk"),
                                                          kTitle + " - Remote Desk"),
                                           std::make_pair(std::string(), kTitle)));

TEST_F(MainWindowConnectTest, RecentHostsAreAddedAtTheFrontOrPromoted) {
    // One handshake for each of the three connections made below.
    TScriptedRfbServer Srv({Handshake(), Handshake(), Handshake()});
    const int32_t iPort = Srv.Port();
    // Add puts an entry at the front, so the list starts as "other", "LocalHost". The entry to be
    // promoted is last, and its capitals differ from what is typed later.
    Hosts().Add(QStringLiteral("LocalHost"), iPort);
    Hosts().Add(QStringLiteral("other"), 1);
    const auto Names = [&] {
        QStringList v;
        for (int i = 0; i < Hosts().Count(); ++i)
            v << Hosts().Items(i).sHostName;
        return v;
    };

    // A new host and port: added at the front.
    ASSERT_TRUE(RunConnect(kLocal, iPort));
    EXPECT_EQ(Names(), (QStringList{kLocal, "other", "LocalHost"}));
    EXPECT_EQ(Hosts().Items(0).iPort, iPort);

    // Host names compare without regard to case: the stored entry is moved
    // to the front as it was written, nothing is added.
    ASSERT_TRUE(RunConnect(QStringLiteral("localhost"), iPort));
    EXPECT_EQ(Names(), (QStringList{"LocalHost", kLocal, "other"}));

    ASSERT_TRUE(RunConnect(kLocal, iPort));
    EXPECT_EQ(Names(), (QStringList{kLocal, "LocalHost", "other"}));
    EXPECT_NE(Wnd().FrameUpd, nullptr);
}

TEST_F(MainWindowConnectTest, RecentHostsAreSavedWhenTheWindowIsDestroyed) {
    TScriptedRfbServer Srv(Handshake());
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    // Saving happens in the window's destruction, so the list is read back by a separate
    // TRecentHosts afterwards and not from the live window.
    FreeAppForms();
    TRecentHosts Saved;
    Saved.Load();
    ASSERT_EQ(Saved.Count(), 1);
    EXPECT_EQ(Saved.Items(0), (THostItem{kLocal, Srv.Port()}));
}

// The second round connects while the first connection is still up, so it also shows that a
// password accepted once is not reused silently.
TEST_F(MainWindowConnectTest, PasswordIsAskedOnEveryConnectionWithHostAndPort) {
    TRfbHandshake hs = Handshake();
    hs.vSecurityTypes = {2};
    hs.sPassword = "secret";
    TScriptedRfbServer Srv({hs, hs});
    const QString sHostPort = kLocal + ':' + QString::number(Srv.Port());

    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        SCOPED_TRACE(iConnection);
        // Planted so that the check for an empty box inside the dialog fails unless the box is
        // cleared for each prompt.
        VNCPasswordDlg->txtPassword->setText(QStringLiteral("left over"));
        bool bAsked = false;
        ASSERT_TRUE(RunConnect(kLocal, Srv.Port(), [&](TVNCPasswordDlg& Dlg) {
            bAsked = true;
            // These checks run while the dialog is open, the one moment at which its label and its
            // cleared box can be seen as the user sees them.
            EXPECT_EQ(Dlg.lblHostPort->text(), sHostPort);
            EXPECT_TRUE(Dlg.txtPassword->text().isEmpty());
            KeyClicks(Dlg.txtPassword, QStringLiteral("secret"));
            Dlg.cmdOK->click();
        }));
        EXPECT_TRUE(bAsked);
        EXPECT_NE(Wnd().FrameUpd, nullptr) << Srv.HandshakeError();
        EXPECT_TRUE(Srv.HandshakeError().empty()) << Srv.HandshakeError();
    }
    // Looks at the dialog object after it has closed: the typed text must be gone then, not just
    // at the next opening.
    EXPECT_TRUE(VNCPasswordDlg->txtPassword->text().isEmpty()) << "the password does not stay in the dialog";
}

// Cancelling counts as the user's choice, not as a failure: the window returns to its disconnected
// state, no message is shown and the host is not remembered.
TEST_F(MainWindowConnectTest, CancelledPasswordAbandonsTheConnectionSilently) {
    TRfbHandshake hs = Handshake();
    hs.vSecurityTypes = {2};
    hs.sPassword = "secret";
    TScriptedRfbServer Srv(hs);
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port(), [](TVNCPasswordDlg& Dlg) { Dlg.cmdCancel->click(); }));

    EXPECT_EQ(Wnd().FrameUpd, nullptr);
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_EQ(Hosts().Count(), 0);
    EXPECT_TRUE(vMessages.empty()) << vMessages.front().toStdString();
    // The server notices the closed socket on its own time, so this waits for it.
    EXPECT_TRUE(Srv.WaitForClientClose());
}

// The server's reason when it gave one, otherwise host:port and the cause in
// plain words ("%1" below stands for host:port).
TEST_F(MainWindowConnectTest, FailedConnectShowsTheServersReasonOrTheCause) {
    // One way for a connect to fail. An empty sPasswordTyped means that no password dialog is
    // expected, and the messages must match in number as well as in text.
    struct TCase {
        const char* szWhat;
        std::function<TRfbHandshake()> MakeServer; // null: nothing listens
        QString sPasswordTyped;
        std::vector<QString> vExpectMessages;
    };
    // The last two cases both type a wrong password. With 3.8 the server can send its reason,
    // which is shown as it is; version 3.3 has no field for one, so the text is made up from host,
    // port and cause.
    const TCase vCases[] = {
        {"refused TCP connection", nullptr, {}, {QStringLiteral("Cannot connect to %1: Connection refused")}},
        {"empty security list with a reason",
         [] {
             TRfbHandshake hs = Handshake();
             hs.vSecurityTypes = {};
             hs.sReason = "Too many authentication failures";
             return hs;
         },
         {},
         {QStringLiteral("Too many authentication failures")}},
        {"3.8 wrong password with a reason",
         [] {
             TRfbHandshake hs = Handshake();
             hs.vSecurityTypes = {2};
             hs.sPassword = "right";
             hs.sReason = "Authentication failed";
             return hs;
         },
         QStringLiteral("wrong"),
         {QStringLiteral("Authentication failed")}},
        {"3.3 wrong password (no reason on the wire)",
         [] {
             TRfbHandshake hs = Handshake();
             hs.sVersionLine = "RFB 003.003\n";
             hs.vSecurityTypes = {2};
             hs.sPassword = "right";
             return hs;
         },
         QStringLiteral("wrong"),
         {QStringLiteral("Cannot connect to %1: Authentication failed")}},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szWhat);
        // The same window serves all the cases, so messages of the previous one must not count for
        // this one.
        vMessages.clear();
        std::unique_ptr<TScriptedRfbServer> Srv;
        if (c.MakeServer)
            Srv = std::make_unique<TScriptedRfbServer>(c.MakeServer());
        // Srv lives until the end of the loop body, so its port stays open during the attempt.
        const int iPort = Srv ? Srv->Port() : ClosedPort();
        // Left empty when no password is typed: RunConnect then sets no watch on the password
        // dialog, which would otherwise outlast the attempt. Capturing by reference works because
        // RunConnect returns only after the dialogs are done.
        std::function<void(TVNCPasswordDlg&)> OnPassword;
        if (!c.sPasswordTyped.isEmpty())
            OnPassword = [&](TVNCPasswordDlg& Dlg) {
                Dlg.txtPassword->setText(c.sPasswordTyped);
                Dlg.cmdOK->click();
            };
        ASSERT_TRUE(RunConnect(kLocal, iPort, OnPassword));
        std::vector<QString> vExpected;
        for (const QString& sMessage : c.vExpectMessages)
            vExpected.push_back(sMessage.contains(QStringLiteral("%1"))
                                    ? sMessage.arg(kLocal + u':' + QString::number(iPort))
                                    : sMessage);
        EXPECT_EQ(vMessages, vExpected);
        EXPECT_EQ(Wnd().FrameUpd, nullptr);
        EXPECT_EQ(Wnd().windowTitle(), kTitle);
        // Still 0 after every case, so no failed attempt has entered the list.
        EXPECT_EQ(Hosts().Count(), 0);
    }
}

TEST_F(MainWindowConnectTest, CancellingTheConnectDialogKeepsTheConnection) {
    TScriptedRfbServer Srv(Handshake("Desk"));
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    TFrameUpdateThrd* Thrd = Wnd().FrameUpd;
    ASSERT_NE(Thrd, nullptr);

    // The watch is set before the command, since cmdConnectClick does not return while the connect
    // dialog is open.
    auto pbSeen = WhenModal(ConnectDlg, [](QWidget*) { ConnectDlg->cmdCancel->click(); });
    Wnd().cmdConnectClick();
    EXPECT_TRUE(*pbSeen);
    // The same thread object, not merely some thread: the old connection must not be dropped
    // before the user confirms the dialog.
    EXPECT_EQ(Wnd().FrameUpd, Thrd);
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Desk");
    EXPECT_TRUE(Wnd().vncCli->Connected());
    EXPECT_FALSE(Srv.ClientClosed());
}

TEST_F(MainWindowConnectTest, ConnectWhileConnectedDropsTheOldConnectionFirst) {
    TScriptedRfbServer Old(Handshake("Old"));
    TScriptedRfbServer New(Handshake("New", 100, 80));
    ASSERT_TRUE(RunConnect(kLocal, Old.Port()));
    // A QPointer turns null when its object is deleted, so the old thread can be followed without
    // touching freed memory.
    QPointer<TFrameUpdateThrd> OldThrd(Wnd().FrameUpd);
    ASSERT_FALSE(OldThrd.isNull());

    ASSERT_TRUE(RunConnect(kLocal, New.Port()));
    EXPECT_TRUE(Old.WaitForClientClose());
    TFrameUpdateThrd* NewThrd = Wnd().FrameUpd;
    ASSERT_NE(NewThrd, nullptr);
    // The old thread may already be deleted here. OldThrd.data() is then null, and the comparison
    // still holds because NewThrd is not.
    EXPECT_NE(NewThrd, OldThrd.data());
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - New");

    // The old thread's end, which comes later, leaves the new one in place.
    ASSERT_TRUE(WaitUntil([&] { return OldThrd.isNull(); }));
    // Fails if the old thread's end clears FrameUpd without checking whose thread it is.
    EXPECT_EQ(Wnd().FrameUpd, NewThrd);
    EXPECT_TRUE(WaitUntil([&] { return RequestsSeen(New); }));
}

TEST_F(MainWindowConnectTest, FailedReconnectEndsDisconnected) {
    TScriptedRfbServer Old(Handshake("Old"));
    ASSERT_TRUE(RunConnect(kLocal, Old.Port()));
    // The old connection is given up before the new one is tried, so a failed attempt does not
    // bring it back.
    ASSERT_TRUE(RunConnect(kLocal, ClosedPort()));

    EXPECT_TRUE(Old.WaitForClientClose());
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_FALSE(Wnd().vncCli->Connected());
    // The thread ends some time after the connection does, so FrameUpd may still be set for a
    // moment.
    EXPECT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr; }));
    ASSERT_EQ(vMessages.size(), 1u);
    // Just the end is compared, because the port picked by ClosedPort() is not kept.
    EXPECT_TRUE(vMessages[0].endsWith(QStringLiteral(": Connection refused"))) << vMessages[0].toStdString();
}

TEST_F(MainWindowConnectTest, FrameThreadThatEndsByItselfIsForgotten) {
    TScriptedRfbServer Srv(Handshake());
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    // Waiting for the first request makes sure that the thread is running before the server goes
    // away.
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); }));
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);

    Srv.Close(); // the next update finds the connection closed
    // Two separate events: the window lets go of its pointer, and the thread object is deleted.
    EXPECT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return Thrd.isNull(); })) << "the thread deletes itself";
}

TEST_F(MainWindowConnectTest, DisconnectEndsThreadAndConnectionAndShowsTheEmptyView) {
    TScriptedRfbServer Srv(Handshake("Desk", 40, 30));
    // Must come before the connect, because the pixel format is sent to the server right after the
    // handshake.
    Wnd().regSettings->SetTrueColor(true);
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));

    // A red frame arrives and is painted one view unit per pixel.
    TRfbStreamBuilder Update;
    // The rectangle covers the whole 40 x 30 desktop with 1200 equal pixels, so the corners can be
    // tested as well as the middle.
    Update.FramebufferUpdate(1).RawRect(0, 0, 40, 30, std::vector<uint32_t>(40 * 30, 0x00FF0000));
    ASSERT_TRUE(Srv.Send(Update.Take()));
    // Renders the view as it would be painted now. The mask removes the alpha byte that pixel()
    // returns: 0xFFFF0000 becomes 0xFF0000.
    const auto ViewPixel = [&](int x, int y) {
        return Wnd().pnlClient->grab().toImage().pixel(x, y) & 0xFFFFFF;
    };
    ASSERT_TRUE(WaitUntil([&] { return ViewPixel(20, 15) == 0xFF0000u; }));
    EXPECT_EQ(ViewPixel(0, 0), 0xFF0000u);
    // (39, 29) is the last pixel of the desktop; together with (0, 0) it shows that the picture is
    // neither scaled down nor shifted.
    EXPECT_EQ(ViewPixel(39, 29), 0xFF0000u);

    // Taken before the disconnect, after which FrameUpd no longer leads to the thread.
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);
    Wnd().cmdDisconnectClick();
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_FALSE(Wnd().vncCli->Connected());
    EXPECT_TRUE(Srv.WaitForClientClose());
    EXPECT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr && Thrd.isNull(); }));
    // The red frame was on screen before, so this fails if the last picture stays after the
    // connection is gone.
    EXPECT_NE(ViewPixel(20, 15), 0xFF0000u) << "the view shows only its background";
}

class SettingsAtCreationTest : public MainWindowConnectTest {
  protected:
    // The file has to exist before the window is created, since the test expects its values to be
    // in force without applying them itself.
    void PrepareSettings() override {
        QFile Ini(QStringLiteral("VelkVNC.ini"));
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
        Ini.write("[VNCClient]\r\nTargetFPS=7\r\nCursor=3\r\n");
    }
};

TEST_F(SettingsAtCreationTest, PreferencesAreReadAtCreationAndUsedAtConnect) {
    // Cursor=3 from the file, already in effect before the first connection.
    EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Qt::BlankCursor);
    TScriptedRfbServer Srv(Handshake());
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    ASSERT_NE(Wnd().FrameUpd, nullptr);
    // The target of 7 frames per second becomes an interval in whole milliseconds: 1000 / 7 =
    // 142.86, cut to 142.
    EXPECT_EQ(Wnd().FrameUpd->iTargetFrameIntervalMS.load(), 142u) << "1000 div 7";
}

TEST_F(MainWindowConnectTest, CursorSettingSelectsThePointerOverTheView) {
    // The five shapes all differ, so from the second case on, a call that changed nothing would
    // fail.
    const std::pair<int, Qt::CursorShape> vCases[] = {
        {2, Qt::CrossCursor},        {1, Qt::BitmapCursor}, {3, Qt::BlankCursor},
        {4, Qt::PointingHandCursor}, {0, Qt::ArrowCursor},
    };
    for (const auto& [iSetting, Shape] : vCases) {
        SCOPED_TRACE(iSetting);
        Wnd().regSettings->SetCursor(iSetting);
        // The test stores the setting and then applies it, as two separate steps.
        Wnd().ApplyCursorSetting();
        EXPECT_EQ(Wnd().pnlClient->cursor().shape(), Shape);
    }
}

TEST_F(MainWindowConnectTest, CancelEndsAnAttemptOnAServerThatNeverSpeaks) {
    TRfbHandshake Silent;
    Silent.bRawOnly = true; // accepts and says nothing
    TScriptedRfbServer Srv(Silent);
    const QString sHostPort = kLocal + u':' + QString::number(Srv.Port());

    // The attempt waits for the greeting behind the "Connecting" dialog,
    // while the window's event loop runs: this timer fires meanwhile.
    QString sShown;
    int iTicksWhileConnecting = 0;
    QTimer Poll;
    Poll.setInterval(10);
    // RunConnect blocks until the attempt is over, so the dialog has to be watched and answered
    // from a timer.
    QObject::connect(&Poll, &QTimer::timeout, [&] {
        QWidget* Modal = QApplication::activeModalWidget();
        // Other dialogs, such as the connect dialog, can be the modal one at this time; only ticks
        // under the "Connecting" dialog count.
        if (!Modal || Modal->objectName() != QStringLiteral("frmConnecting"))
            return;
        // Ticks 1 to 4 just count and the fifth presses Cancel, so the dialog has been up for
        // several turns of the event loop by then.
        if (++iTicksWhileConnecting < 5)
            return;
        sShown = Modal->findChild<QLabel*>(QStringLiteral("lblConnecting"))->text();
        Modal->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
    Poll.start();
    // True because the connect dialog was seen; it says nothing about whether the connection was
    // made.
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    Poll.stop();

    EXPECT_EQ(sShown, QStringLiteral("Connecting to ") + sHostPort + QChar(0x2026));
    EXPECT_GE(iTicksWhileConnecting, 5);
    EXPECT_EQ(Wnd().FrameUpd, nullptr);
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_FALSE(Wnd().vncCli->Connected());
    EXPECT_TRUE(vMessages.empty()) << "a cancelled attempt needs no message";
    EXPECT_TRUE(Srv.WaitForClientClose());
}

TEST_F(MainWindowConnectTest, AServerClosingTheConnectionIsShownAndItsSocketClosed) {
    TScriptedRfbServer Srv(Handshake("Gone"));
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    // Makes sure the connection is fully running, so that the close is met by the frame thread and
    // not by the handshake.
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); }));
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Gone");

    Srv.Close();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr; }));
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    EXPECT_FALSE(Wnd().vncCli->TCPClient().HasIOHandler()) << "the socket is closed, not left half open";
    // The reason goes to the status bar with host and port. No message box appears, as the empty
    // vMessages below confirms.
    EXPECT_EQ(Wnd().statusBar()->currentMessage(), QStringLiteral("Disconnected from ") + kLocal + u':' +
                                                       QString::number(Srv.Port()) +
                                                       QStringLiteral(": The server closed the connection"));
    EXPECT_TRUE(vMessages.empty());

    // The next connection starts without the old reason.
    TScriptedRfbServer Next(Handshake("Next"));
    ASSERT_TRUE(RunConnect(kLocal, Next.Port()));
    // Hidden again, so the old text cannot be taken for the state of the new connection.
    EXPECT_TRUE(Wnd().statusBar()->isHidden());
}

TEST_F(MainWindowConnectTest, RecentHostsThatCannotBeSavedAtClosingAreReported) {
    TScriptedRfbServer Srv(Handshake());
    ASSERT_TRUE(RunConnect(kLocal, Srv.Port()));
    // There must be something to save, otherwise closing might have no reason to write.
    ASSERT_EQ(Hosts().Count(), 1);
    const QString sIni = TempPath(QStringLiteral("VelkVNC.ini"));
    // Permissions can only be set on a file that exists, and nothing may have written the settings
    // yet.
    if (!QFile::exists(sIni)) {
        QFile Create(sIni);
        ASSERT_TRUE(Create.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::setPermissions(sIni, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Closing is what triggers the save, which now meets a read-only file.
    Wnd().close();
    // Made writable again before the assertions: a failing ASSERT leaves the test at once and
    // would skip this.
    QFile::setPermissions(sIni, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_TRUE(
        vMessages[0].startsWith(QStringLiteral("The recent hosts were not saved.\nUnable to write to ")))
        << vMessages[0].toStdString();
}

} // namespace
