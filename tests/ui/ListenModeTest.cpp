// Listen mode of the main window: scripted servers call the listening
// viewer and are answered like a confirmed connect, one at a time; a caller
// that fails is told in the status bar and the viewer goes on listening.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "settings/RecentHosts.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"
#include "transport/SocketListener.h"
#include "ui/Viewport.h"
#include "ui/frmVNCPasswordDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

// Scripted servers dial the port the main window listens on, and the tests follow the calls
// through the window title, the status bar and the connection's state. Listen has to come first,
// because a calling server is built with the port it dials. A server takes one handshake script
// for each call it makes, so a second script means a second call after the first has ended.
// RequestsSeen is the usual sign that a session is up. Towards the end, real servers make the call
// and ExpectRealServerArrives checks that their desktop appears.
const QString kTitle = QStringLiteral("Velk VNC Viewer");
const QString kLocal = QStringLiteral("127.0.0.1");

// Only name and size are set; the rest of the handshake keeps its defaults. Different sizes let a
// test tell from FrameWidth whose session is showing.
TRfbHandshake Handshake(const std::string& sName, uint16_t iWidth, uint16_t iHeight) {
    TRfbHandshake hs;
    hs.ServerInit.sName = sName;
    hs.ServerInit.iWidth = iWidth;
    hs.ServerInit.iHeight = iHeight;
    return hs;
}

class ListenModeTest : public TFormsTest {
  protected:
    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }
    QString Status() { return Wnd().statusBar()->currentMessage(); }

    // Listens on the loopback address at a free port; the port.
    uint16_t Listen(const QString& sAddress = kLocal) {
        // Port 0 lets the system choose a free port, so tests do not collide; the port really
        // taken is asked for below.
        const QString sError = Wnd().StartListening(sAddress, 0);
        // An EXPECT because ASSERT macros return without a value and so cannot stand in a function
        // that returns one.
        EXPECT_TRUE(sError.isEmpty()) << sError.toStdString();
        return uint16_t(Wnd().Connection().ListeningPort());
    }
    QString ListeningText(uint16_t iPort) { return QStringLiteral("Listening on port %1").arg(iPort); }

    // The caller's session is up: its first update request has arrived.
    static bool RequestsSeen(const TScriptedRfbServer& Srv) {
        // While a call is still in its handshake the counts differ, for instance 2 connections and
        // 1 handshake. Before any call they agree at 0, and then the missing message of type 3,
        // the framebuffer update request, keeps the answer false.
        return Srv.HandshakesCompleted() == Srv.ConnectionCount() &&
               !MessagesOfType(Srv.ReceivedAfterHandshake(), 3).empty();
    }
};

TEST_F(ListenModeTest, EachCallerGetsTheWindowAndTheViewerListensAgain) {
    Wnd().RecentHosts->Add(QStringLiteral("kept"), 5901);
    // Taken after the Add, so the comparison at the end sees only what the callers changed.
    const int iRecent = Wnd().RecentHosts->Count();
    const uint16_t iPort = Listen();
    EXPECT_EQ(Status(), ListeningText(iPort));
    EXPECT_TRUE(Wnd().itmListen->isChecked());
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));

    // The two scripts differ in name and width, which tells the second session from a leftover of
    // the first.
    TScriptedRfbServer Srv(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort},
                           {Handshake("Called", 40, 30), Handshake("Again", 56, 20)});
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); })) << Srv.HandshakeError();
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Called");
    EXPECT_EQ(Wnd().Connection().FrameWidth(), 40);
    EXPECT_EQ(Wnd().Connection().Host(), kLocal);
    EXPECT_FALSE(Wnd().statusBar()->isVisible() && Status().startsWith(QStringLiteral("Listening")));

    // The frame the caller sends is shown.
    TRfbStreamBuilder Update;
    // One raw rectangle over the whole 40 x 30 frame, 1200 pixels of plain green.
    Update.FramebufferUpdate(1).RawRect(0, 0, 40, 30, std::vector<uint32_t>(40 * 30, 0x0000FF00));
    ASSERT_TRUE(Srv.Send(Update.Take()));
    // The mask drops the alpha byte: an opaque green FF00FF00 becomes 00FF00.
    const auto ViewPixel = [&](int x, int y) {
        return Wnd().pnlClient->grab().toImage().pixel(x, y) & 0xFFFFFF;
    };
    // Waited for, since the update has to be received and painted first; (20, 15) is the middle of
    // the frame.
    EXPECT_TRUE(WaitUntil([&] { return ViewPixel(20, 15) == 0x00FF00u; }));

    // The caller hangs up: the viewer listens again, and the next call is
    // answered the same way.
    Srv.Close();
    // The count has to be asked for as well: until the second call comes in, the first connection
    // alone would still satisfy RequestsSeen.
    ASSERT_TRUE(WaitUntil([&] { return Srv.ConnectionCount() == 2 && RequestsSeen(Srv); }))
        << Srv.HandshakeError();
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Again");
    EXPECT_EQ(Wnd().Connection().FrameWidth(), 56);
    EXPECT_TRUE(vMessages.empty());

    Srv.Close();
    // Both scripts are used up, so no third call replaces this message. Only its start is
    // compared, because the reason the session ended follows the port.
    ASSERT_TRUE(WaitUntil([&] { return Status().startsWith(ListeningText(iPort)); }));
    EXPECT_TRUE(Status().contains(QStringLiteral("ended"))) << Status().toStdString();
    EXPECT_EQ(Wnd().windowTitle(), kTitle);
    EXPECT_EQ(Wnd().RecentHosts->Count(), iRecent) << "callers are no recent hosts";
}

TEST_F(ListenModeTest, CallerOverIpv6IsAnswered) {
    const uint16_t iPort = Listen(QStringLiteral("::1"));
    TScriptedRfbServer Srv(TScriptedRfbServer::TCallViewer{"::1", iPort}, {Handshake("Six", 32, 16)});
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); })) << Srv.HandshakeError();
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Six");
    // The host is kept without the brackets that an address with a port would need.
    EXPECT_EQ(Wnd().Connection().Host(), QStringLiteral("::1"));
}

TEST_F(ListenModeTest, CallerThatAsksForAPasswordGetsTheDialog) {
    const uint16_t iPort = Listen();
    TRfbHandshake hs = Handshake("Locked", 40, 30);
    // Security type 2 is VNC authentication, the challenge answered with a password.
    hs.vSecurityTypes = {2};
    hs.sPassword = "secret";
    QString sAskedFor;
    // Set up before the server calls, because the dialog opens while the test is waiting below and
    // something must be ready to answer it.
    WhenModal(VNCPasswordDlg, [&](QWidget*) {
        sAskedFor = VNCPasswordDlg->lblHostPort->text();
        KeyClicks(VNCPasswordDlg->txtPassword, QStringLiteral("secret"));
        VNCPasswordDlg->cmdOK->click();
    });
    TScriptedRfbServer Srv(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort}, {hs});
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(Srv); })) << Srv.HandshakeError();
    // Only the part up to the colon is checked, since the port behind it is not known to the test.
    EXPECT_TRUE(sAskedFor.startsWith(kLocal + u':')) << sAskedFor.toStdString();
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Locked");
    EXPECT_TRUE(Srv.HandshakeError().empty()) << Srv.HandshakeError();
}

TEST_F(ListenModeTest, CallerWhileASessionRunsIsTurnedAway) {
    const uint16_t iPort = Listen();
    TScriptedRfbServer First(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort},
                             {Handshake("First", 40, 30)});
    ASSERT_TRUE(WaitUntil([&] { return RequestsSeen(First); })) << First.HandshakeError();

    TRfbHandshake Raw;
    // The second caller plays no handshake, so Received holds exactly what the viewer sent it.
    Raw.bRawOnly = true;
    TScriptedRfbServer Second(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort}, {Raw});
    EXPECT_TRUE(WaitUntil([&] { return Second.ClientClosed(); }))
        << "the second caller's connection is closed";
    // Not even the viewer's version line went out: the call was closed without being answered.
    EXPECT_TRUE(Second.Received().empty());
    // The running session keeps the window and its connection.
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - First");
    EXPECT_TRUE(Wnd().Connection().Connected());
    EXPECT_TRUE(vMessages.empty());
}

// Callers that are no VNC server: each attempt fails with its reason in the
// status bar, no box holds up the window, and the next caller gets through.
struct TBadCaller {
    // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
    // underscores.
    const char* szName;
    TRfbHandshake Handshake;
};

TRfbHandshake Garbage() {
    TRfbHandshake hs;
    hs.bRawOnly = true;
    // An RFB server opens with a version line starting "RFB "; this caller opens with an HTTP
    // reply.
    hs.vScript = {TScriptStep::SendBytes(ToBytes("HTTP/1.1 400 Bad Request\r\n\r\n"))};
    return hs;
}

TRfbHandshake HangsUp() {
    TRfbHandshake hs;
    hs.bRawOnly = true;
    // Connects and closes again without sending a byte.
    hs.vScript = {TScriptStep::ClosePeer()};
    return hs;
}

class ListenBadCallerTest : public ListenModeTest, public ::testing::WithParamInterface<TBadCaller> {};

TEST_P(ListenBadCallerTest, FailsInTheStatusBarAndTheNextCallerGetsThrough) {
    const uint16_t iPort = Listen();
    TScriptedRfbServer Srv(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort},
                           {GetParam().Handshake, Handshake("Good", 40, 30)});
    // The bad caller never completes a handshake; the good one's requests come.
    ASSERT_TRUE(WaitUntil([&] {
        // RequestsSeen would never hold here: the bad call counts as a connection but completes no
        // handshake, so the numbers end at 2 and 1.
        return Srv.ConnectionCount() == 2 && Srv.HandshakesCompleted() == 1 &&
               !MessagesOfType(Srv.ReceivedAfterHandshake(), 3).empty();
    })) << Srv.HandshakeError()
        << " " << Status().toStdString();
    EXPECT_EQ(Wnd().windowTitle(), kTitle + " - Good");
    EXPECT_TRUE(vMessages.empty());
    // Index 0 is the bad caller. In RFB the server speaks first, so the viewer has nothing to send
    // until a valid version line has come.
    EXPECT_TRUE(Srv.Received(0).empty()) << "nothing was sent to a caller that is no server";
}

INSTANTIATE_TEST_SUITE_P(Callers, ListenBadCallerTest,
                         ::testing::Values(TBadCaller{"Garbage", Garbage()},
                                           TBadCaller{"HangsUp", HangsUp()}),
                         [](const auto& Info) { return std::string(Info.param.szName); });

TEST_F(ListenModeTest, FailedCallLeavesItsReasonBesideTheListeningPort) {
    const uint16_t iPort = Listen();
    // With a single script no good call follows, so the reason is not replaced by a new session.
    TScriptedRfbServer Srv(TScriptedRfbServer::TCallViewer{"127.0.0.1", iPort}, {Garbage()});
    ASSERT_TRUE(WaitUntil([&] { return Status().contains(QStringLiteral("failed")); }))
        << Status().toStdString();
    EXPECT_TRUE(Status().startsWith(ListeningText(iPort) + QStringLiteral(" (the call from 127.0.0.1:")))
        << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("did not answer as a VNC server")))
        << Status().toStdString();
    EXPECT_TRUE(vMessages.empty());
    // A failed call does not end listening.
    EXPECT_TRUE(Wnd().Connection().Listening());
}

// The toolbar menu's item asks for the port; a port another listener holds
// is refused with a message, and the item stays unchecked.
TEST_F(ListenModeTest, MenuItemAsksForThePortAndReportsOneInUse) {
    // Kept in a variable so that the port stays taken for the whole test; a temporary would give
    // it up at once.
    const auto Holder = TSocketListener::Listen("", 0);
    const int iHeld = Holder->Port();
    // Triggering the item does not return until its dialog is closed, so the answer has to come
    // from a timer that fires inside the dialog's own event loop. It looks every 10 ms until an
    // input dialog is the active modal widget, then enters the port and accepts.
    const auto AnswerPort = [](int iPort) {
        auto* Poll = new QTimer();
        Poll->setInterval(10);
        // Poll and iPort are captured by value because the timer fires after AnswerPort has
        // returned. Poll as the context ends the connection together with the timer.
        QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, iPort] {
            auto* Dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr)
                return;
            // Stopped at once, as deleteLater takes effect only later and another tick could
            // otherwise answer a second dialog.
            Poll->stop();
            Poll->deleteLater();
            Dialog->setIntValue(iPort);
            Dialog->accept();
        });
        Poll->start();
    };
    // Has to run before the trigger, which blocks until the dialog is answered.
    AnswerPort(iHeld);
    Wnd().itmListen->trigger();
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_TRUE(vMessages[0].startsWith(QStringLiteral("Port %1 is in use: ").arg(iHeld)))
        << vMessages[0].toStdString();
    EXPECT_FALSE(Wnd().itmListen->isChecked());
    EXPECT_FALSE(Wnd().Connection().Listening());

    // A free port: listening, shown; the item again stops it.
    const int iFree = [] { return int(TSocketListener::Listen("", 0)->Port()); }();
    AnswerPort(iFree);
    Wnd().itmListen->trigger();
    EXPECT_TRUE(Wnd().Connection().Listening());
    EXPECT_TRUE(Wnd().itmListen->isChecked());
    EXPECT_EQ(Status(), ListeningText(uint16_t(iFree)));
    // No AnswerPort this time: switching off opens no dialog.
    Wnd().itmListen->trigger();
    EXPECT_FALSE(Wnd().Connection().Listening());
    EXPECT_FALSE(Wnd().itmListen->isChecked());
}

TRealVncServer::TOptions RealServer(TRealVncServer::TKind Kind, int iWidth, int iHeight, const char* szName) {
    TRealVncServer::TOptions Options;
    Options.Kind = Kind;
    Options.iWidth = iWidth;
    Options.iHeight = iHeight;
    Options.sDesktopName = szName;
    return Options;
}

// A real server that calls the listening viewer: started with Options,
// then told by Call (when given) to call; its desktop arrives in the window
// at its size and under its name.
void ExpectRealServerArrives(TVelkVNCWnd& Wnd, const std::vector<QString>& vMessages,
                             const TRealVncServer::TOptions& Options,
                             const std::function<void(const TRealVncServer&)>& Call = {}) {
    // The server is local, so it ends when this function returns and a test needs no clean-up of
    // its own.
    TRealVncServer Srv(Options);
    // A failed ASSERT leaves this function only; the calling test goes on.
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    // Empty for a server that calls of its own accord, as x11vnc does with its -connect option.
    // Otherwise run only once the server is ready, since the display it is told about must exist.
    if (Call)
        Call(Srv);
    ASSERT_TRUE(WaitUntil([&] { return Wnd.Connection().Connected(); }, 30000)) << Srv.Log();
    EXPECT_EQ(Wnd.Connection().FrameWidth(), Options.iWidth);
    EXPECT_EQ(Wnd.Connection().FrameHeight(), Options.iHeight);
    // The panel is as wide as the frame, so the desktop is shown unscaled.
    EXPECT_EQ(Wnd.pnlClient->width(), Options.iWidth);
    // The title holds the viewer's name too, so the desktop name is looked for within it.
    EXPECT_TRUE(Wnd.windowTitle().contains(QString::fromStdString(Options.sDesktopName)))
        << Wnd.windowTitle().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return Wnd.Connection().FramesReceived() > 0; }, 30000));
    EXPECT_TRUE(vMessages.empty());
}

// x11vnc on Xvfb, told to connect to the listening viewer.
TEST_F(ListenModeTest, X11vncThatCallsShowsItsDesktop) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::X11vnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    const uint16_t iPort = Listen();
    TRealVncServer::TOptions Options = RealServer(TRealVncServer::TKind::X11vnc, 400, 300, "velk-called");
    // The port becomes part of the server's command line, which is why Listen comes before the
    // server is started.
    Options.vExtraArgs = {"-connect", "127.0.0.1:" + std::to_string(iPort)};
    ExpectRealServerArrives(Wnd(), vMessages, Options);
}

// Xvnc asked by vncconfig -connect to call the listening viewer.
TEST_F(ListenModeTest, XvncToldByVncconfigToCallShowsItsDesktop) {
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    TProgramRun Which;
    // The shell's "command -v" exits with a non-zero code when the program is not found.
    Which.vArgs = {"sh", "-c", "command -v vncconfig"};
    if (!Which.Run() || Which.iExitCode != 0)
        GTEST_SKIP() << "vncconfig is not installed";
    const uint16_t iPort = Listen();
    const TRealVncServer::TOptions Options = RealServer(TRealVncServer::TKind::Xvnc, 352, 288, "velk-asked");
    ExpectRealServerArrives(Wnd(), vMessages, Options, [iPort](const TRealVncServer& Srv) {
        TProgramRun Connect;
        // vncconfig finds the server to instruct by its X display, for example ":7", and passes it
        // the viewer's address.
        Connect.vArgs = {"vncconfig", "-display", ":" + std::to_string(Srv.Display()), "-connect",
                         "127.0.0.1:" + std::to_string(iPort)};
        // Keeps a vncconfig that hangs from holding up the test for more than 20 seconds.
        Connect.iTimeoutMS = 20000;
        EXPECT_TRUE(Connect.Run()) << Connect.Describe();
    });
}

} // namespace
