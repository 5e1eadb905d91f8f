// The real window on a real X display against a real VNC server: x11vnc
// serves an Xvfb display with an xterm; the viewer runs on a second Xvfb
// display. The test checks that the remote desktop appears in the view pixel
// for pixel, that a click and typed text reach the remote xterm (the typed
// command writes a file), and that full-screen mode covers the screen and
// comes back. On a display of two monitors, full screen covers both or the
// window's own, and the remote desktop gets a screen per monitor; a window
// manager that can span monitors is asked to, with the monitors of the
// edges. A test connects to a server that never speaks: the real window
// follows a resize from its X server while the attempt waits, and a real
// click on the "Connecting" dialog's Cancel ends the attempt.
//
// The rest of this program runs on Qt's offscreen platform, and a Qt
// application cannot change its platform, so the test runs itself again as
// a child process with QT_QPA_PLATFORM=xcb and DISPLAY set for that process
// only. The parent starts and stops the X servers and the VNC server; every
// wait is bounded, and the test is skipped when a program it needs is not
// installed.
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "RealDisplaySupport.h"
#include "protocol/VNCProto.h"
#include "settings/MoreSettings.h"
#include "support/RealVncServers.h"
#include "support/ScriptedRfbServer.h"
#include "ui/Viewport.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

constexpr const char* kChildFlag = "VELK_REAL_DISPLAY_CHILD";
constexpr const char* kVncPortVar = "VELK_REAL_VNC_PORT";
constexpr const char* kVncDisplayVar = "VELK_REAL_VNC_DISPLAY";
constexpr const char* kTypedFileVar = "VELK_REAL_TYPED_FILE";
constexpr const char* kSpanEdgesVar = "VELK_REAL_SPAN_EDGES";
constexpr int kRemoteWidth = 600;
constexpr int kRemoteHeight = 380;

QString MissingProgram(const QStringList& vPrograms) {
    for (const QString& sProgram : vPrograms)
        if (QStandardPaths::findExecutable(sProgram).isEmpty())
            return sProgram;
    return {};
}

// Share of the pixels of a w x h area that agree between two pictures.
double AgreeingShare(const QImage& imgA, QPoint ptA, const QImage& imgB, QPoint ptB, int w, int h) {
    if (w <= 0 || h <= 0 || !imgA.rect().contains(QRect(ptA, QSize(w, h))) ||
        !imgB.rect().contains(QRect(ptB, QSize(w, h))))
        return 0.0;
    int iSame = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((imgA.pixel(ptA.x() + x, ptA.y() + y) & 0xFFFFFF) ==
                (imgB.pixel(ptB.x() + x, ptB.y() + y) & 0xFFFFFF))
                ++iSame;
    return double(iSame) / double(w * h);
}

// An Xvfb of the screen size sScreen with two RandR monitors, each a name
// and an xrandr geometry, which Qt's xcb platform takes for two screens;
// the first takes the screen's output, so that the whole-screen monitor goes.
bool StartTwoMonitorXvfb(TChildProcess& Xvfb, const QTemporaryDir& WorkDir, QString& sViewer,
                         const QString& sScreen, const QStringList& vFirst, const QStringList& vSecond) {
    return StartXvfb(Xvfb, WorkDir.filePath(QStringLiteral("display")), sViewer, sScreen) &&
           RunProgram(
               QStringLiteral("xrandr"),
               {QStringLiteral("--setmonitor"), vFirst.value(0), vFirst.value(1), QStringLiteral("screen")},
               sViewer) &&
           RunProgram(
               QStringLiteral("xrandr"),
               {QStringLiteral("--setmonitor"), vSecond.value(0), vSecond.value(1), QStringLiteral("none")},
               sViewer);
}

xcb_atom_t InternAtom(xcb_connection_t* pConnection, const char* sName) {
    xcb_intern_atom_reply_t* pReply = xcb_intern_atom_reply(
        pConnection, xcb_intern_atom(pConnection, 0, static_cast<uint16_t>(std::strlen(sName)), sName),
        nullptr);
    const xcb_atom_t Atom = pReply != nullptr ? pReply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(pReply);
    return Atom;
}

// Waits until the server has handled all that was sent on pConnection.
void Sync(xcb_connection_t* pConnection) {
    std::free(xcb_get_input_focus_reply(pConnection, xcb_get_input_focus(pConnection), nullptr));
}

// Stands in for a window manager as far as the viewer can tell: it may
// announce that it places full-screen windows over given monitors, and it
// watches the root window for the requests to do so. It only watches
// (SubstructureNotify), so the windows still map and move as they ask.
class TWatchingWindowManager {
  public:
    explicit TWatchingWindowManager(bool bAnnounce) : FConnection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(FConnection) != 0)
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        FRequest = InternAtom(FConnection, "_NET_WM_FULLSCREEN_MONITORS");
        FSupported = InternAtom(FConnection, "_NET_SUPPORTED");
        const uint32_t iMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &iMask);
        if (bAnnounce)
            xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, FRoot, FSupported, XCB_ATOM_ATOM, 32, 1,
                                &FRequest);
        else
            xcb_delete_property(FConnection, FRoot, FSupported);
        Sync(FConnection);
    }
    ~TWatchingWindowManager() {
        xcb_delete_property(FConnection, FRoot, FSupported);
        Sync(FConnection);
        xcb_disconnect(FConnection);
    }
    bool Ready() const { return xcb_connection_has_error(FConnection) == 0 && FRequest != XCB_ATOM_NONE; }

    // The requests that reached the root window so far, each as the window
    // followed by the five values; pSender is the connection that sent them,
    // brought up to date first so that none is still on its way.
    std::vector<std::array<uint32_t, 6>> Requests(xcb_connection_t* pSender) {
        Sync(pSender);
        Sync(FConnection);
        while (xcb_generic_event_t* pEvent = xcb_poll_for_event(FConnection)) {
            if ((pEvent->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                const auto* pMessage = reinterpret_cast<const xcb_client_message_event_t*>(pEvent);
                if (pMessage->type == FRequest && pMessage->format == 32) {
                    const uint32_t* pData = pMessage->data.data32;
                    FRequests.push_back({pMessage->window, pData[0], pData[1], pData[2], pData[3], pData[4]});
                }
            }
            std::free(pEvent);
        }
        return FRequests;
    }

  private:
    xcb_connection_t* FConnection;
    xcb_window_t FRoot = XCB_WINDOW_NONE;
    xcb_atom_t FRequest = XCB_ATOM_NONE;
    xcb_atom_t FSupported = XCB_ATOM_NONE;
    std::vector<std::array<uint32_t, 6>> FRequests;
};

// Runs this test program again as the child that drives the real window:
// on the X display sViewer, with the xcb platform, only the test named
// sTest, and the variables of Extra; then checks that the child passed.
void RunChildOnDisplay(const QString& sViewer, const char* sTest, const QProcessEnvironment& Extra,
                       int iTimeoutMS) {
    TChildProcess Child;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("DISPLAY"), sViewer);
    Env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    Env.insert(Extra);
    // The X11 libraries keep caches for the life of the process, and
    // libxkbcommon-x11 hands strndup buffers without a terminating zero,
    // which strict string checking takes for an overflow. Leaks and strict
    // checks are the business of the offscreen tests, not of these.
    Env.insert(QStringLiteral("ASAN_OPTIONS"), Env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    Child.Proc.setProcessEnvironment(Env);
    Child.Proc.setProcessChannelMode(QProcess::MergedChannels);
    Child.Proc.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=RealDisplayTest.") + QString::fromLatin1(sTest)});
    ASSERT_TRUE(Child.Proc.waitForStarted(10000));
    const bool bEnded = Child.Proc.waitForFinished(iTimeoutMS);
    const QString sOutput = QString::fromLocal8Bit(Child.Proc.readAll());
    ASSERT_TRUE(bEnded) << "the viewer on the real display did not finish in time:\n"
                        << sOutput.toStdString();
    EXPECT_EQ(Child.Proc.exitStatus(), QProcess::NormalExit) << sOutput.toStdString();
    EXPECT_EQ(Child.Proc.exitCode(), 0) << sOutput.toStdString();
    EXPECT_TRUE(sOutput.contains(QStringLiteral("[  PASSED  ] 1 test"))) << sOutput.toStdString();
}

class RealDisplayTest : public TFormsTest {
  protected:
    TVelkVNCWnd& Wnd() { return *VelkVNCWnd; }

    // The child's part of the connect test: while an attempt waits for a
    // server that never speaks, the real window follows a resize from the
    // X server, and a real click on Cancel ends the attempt.
    void DriveTheConnectingWindow() {
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        TRfbHandshake Silent;
        Silent.bRawOnly = true;
        TScriptedRfbServer Srv(Silent);

        const QSize szBefore = Wnd().size();
        const QSize szWanted = szBefore + QSize(48, 32);
        enum { kWaiting, kResizing, kCancelling, kDone } Stage = kWaiting;
        bool bFollowed = false;
        QTimer Poll;
        Poll.setInterval(20);
        QObject::connect(&Poll, &QTimer::timeout, [&] {
            QWidget* Modal = QApplication::activeModalWidget();
            const bool bConnecting = Modal && Modal->objectName() == QStringLiteral("frmConnecting");
            if (Stage == kWaiting && bConnecting && Modal->isVisible()) {
                Stage = kResizing;
                // Detached: this slot must return for the window to see it.
                QProcess::startDetached(QStringLiteral("xdotool"),
                                        {QStringLiteral("windowsize"), QString::number(Wnd().winId()),
                                         QString::number(szWanted.width()),
                                         QString::number(szWanted.height())});
            } else if (Stage == kResizing && Wnd().size() == szWanted) {
                bFollowed = true;
                Stage = kCancelling;
                auto* Cancel = Modal ? Modal->findChild<QPushButton*>(QStringLiteral("cmdCancel")) : nullptr;
                if (!Cancel)
                    return;
                const QPoint pt = Cancel->mapToGlobal(Cancel->rect().center());
                QProcess::startDetached(QStringLiteral("xdotool"),
                                        {QStringLiteral("mousemove"), QString::number(pt.x()),
                                         QString::number(pt.y()), QStringLiteral("click"),
                                         QStringLiteral("1")});
            } else if (Stage == kCancelling && !bConnecting) {
                Stage = kDone;
            }
        });
        Poll.start();
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), Srv.Port()));
        Poll.stop();
        EXPECT_TRUE(bFollowed) << "the window did not follow the resize while connecting";
        EXPECT_FALSE(Wnd().vncCli->Connected());
        EXPECT_EQ(Wnd().windowTitle(), QCoreApplication::applicationName());
        EXPECT_TRUE(vMessages.empty());
        EXPECT_TRUE(Srv.WaitForClientClose());
    }

    // The child's part, on the real display.
    void DriveTheRealWindow() {
        const int iPort = qEnvironmentVariableIntValue(kVncPortVar);
        const QString sRemote = qEnvironmentVariable(kVncDisplayVar);
        const QString sTypedFile = qEnvironmentVariable(kTypedFileVar);
        ASSERT_GT(iPort, 0);

        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        Wnd().activateWindow();
        WaitActive(&Wnd());
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), iPort));
        ASSERT_TRUE(Wnd().vncCli->Connected());
        EXPECT_EQ(Wnd().pnlClient->size(), QSize(kRemoteWidth, kRemoteHeight));

        // The view shows the remote screen as the remote X server has it.
        QScreen* Screen = QGuiApplication::primaryScreen();
        ASSERT_NE(Screen, nullptr);
        const QSize szVisible =
            Wnd().sbxClient->viewport()->size().boundedTo(QSize(kRemoteWidth, kRemoteHeight));
        double dShare = 0.0;
        const bool bPainted = WaitUntil(
            [&] {
                QByteArray sPng;
                if (!RunProgram(QStringLiteral("import"),
                                {QStringLiteral("-display"), sRemote, QStringLiteral("-window"),
                                 QStringLiteral("root"), QStringLiteral("png:-")},
                                QString(), &sPng))
                    return false;
                const QImage imgRemote = QImage::fromData(sPng, "PNG");
                const QImage imgViewer = Screen->grabWindow(0).toImage();
                const QPoint ptView = Wnd().pnlClient->mapToGlobal(QPoint(0, 0));
                dShare = AgreeingShare(imgViewer, ptView, imgRemote, QPoint(0, 0), szVisible.width(),
                                       szVisible.height());
                // The remote pointer, which only the VNC picture shows, may differ.
                return dShare > 0.98;
            },
            60000);
        EXPECT_TRUE(bPainted) << "share of agreeing pixels: " << dShare;

        // A click into the remote xterm, then a command typed on the viewer's
        // keyboard: the file it writes shows that the keys arrived.
        const QPoint ptClick = Wnd().pnlClient->mapToGlobal(QPoint(150, 100));
        EXPECT_TRUE(RunProgram(QStringLiteral("xdotool"),
                               {QStringLiteral("mousemove"), QString::number(ptClick.x()),
                                QString::number(ptClick.y()), QStringLiteral("click"), QStringLiteral("1")}));
        Spin(300);
        EXPECT_TRUE(RunProgram(QStringLiteral("xdotool"),
                               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                                QStringLiteral("echo hello > ") + sTypedFile}));
        EXPECT_TRUE(RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}));
        const bool bTyped = WaitUntil(
            [&] {
                QFile File(sTypedFile);
                return File.open(QIODevice::ReadOnly) && File.readAll().trimmed() == "hello";
            },
            30000);
        EXPECT_TRUE(bTyped) << "the typed command did not run in the remote xterm";

        // Full screen covers the screen and shows the bar; Restore undoes it.
        const QRect rcNormal = Wnd().geometry();
        Wnd().cmdFullScreenClick();
        EXPECT_TRUE(WaitUntil(
            [&] {
                return Wnd().geometry() == Screen->geometry() && !Wnd().pnlFullScreenBar->isHidden() &&
                       Wnd().pnlFullScreenBar->y() == 0;
            },
            10000))
            << "full-screen geometry " << Wnd().geometry().width() << "x" << Wnd().geometry().height();
        EXPECT_TRUE(Wnd().tbrMain->isHidden());
        Wnd().cmdRestoreClick();
        EXPECT_TRUE(WaitUntil([&] { return Wnd().geometry().size() == rcNormal.size(); }, 10000));
        EXPECT_FALSE(Wnd().IsFullScreenMode());
        EXPECT_FALSE(Wnd().tbrMain->isHidden());

        Wnd().cmdDisconnectClick();
        EXPECT_FALSE(Wnd().vncCli->Connected());
        EXPECT_TRUE(vMessages.empty());
    }

    // The child's part of the monitors test, on a display of two monitors
    // side by side (kLeftMonitor, kRightMonitor): full screen over all
    // monitors covers both and gives the remote desktop a screen per
    // monitor; over the current one it covers that monitor alone.
    void DriveFullScreenOverTheMonitors() {
        const int iPort = qEnvironmentVariableIntValue(kVncPortVar);
        ASSERT_GT(iPort, 0);
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        TMoreSettings& More = *Wnd().moreSettings;
        More.ResizeRemoteToWindow = true;
        More.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::All;
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        ASSERT_TRUE(RunConnect(QStringLiteral("127.0.0.1"), iPort));
        ASSERT_TRUE(Wnd().vncCli->Connected());
        const QRect rcNormal = Wnd().geometry();
        const auto RemoteScreens = [&] {
            std::vector<QRect> v;
            for (const TRemoteScreen& s : Wnd().vncCli->RemoteScreens())
                v.emplace_back(s.x, s.y, s.w, s.h);
            return v;
        };

        Wnd().cmdFullScreenClick();
        const QRect rcBoth = kLeftMonitor | kRightMonitor;
        EXPECT_TRUE(WaitUntil([&] { return Wnd().geometry() == rcBoth; }));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return Wnd().vncCli->Width() == rcBoth.width() && Wnd().vncCli->Height() == rcBoth.height() &&
                       RemoteScreens() == std::vector<QRect>{kLeftMonitor, kRightMonitor};
            },
            15000))
            << "remote desktop " << Wnd().vncCli->Width() << "x" << Wnd().vncCli->Height() << ", "
            << RemoteScreens().size() << " screens";
        Wnd().cmdRestoreClick();
        EXPECT_TRUE(WaitUntil([&] { return Wnd().geometry().size() == rcNormal.size(); }));

        More.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::Current;
        Wnd().cmdFullScreenClick();
        const QRect rcOne = Wnd().screen()->geometry();
        EXPECT_TRUE(rcOne == kLeftMonitor || rcOne == kRightMonitor);
        EXPECT_TRUE(WaitUntil([&] { return Wnd().geometry() == rcOne; }));
        EXPECT_TRUE(WaitUntil(
            [&] { return RemoteScreens() == std::vector<QRect>{QRect(QPoint(0, 0), rcOne.size())}; }, 15000))
            << "remote desktop " << Wnd().vncCli->Width() << "x" << Wnd().vncCli->Height();
        Wnd().cmdRestoreClick();
        Wnd().cmdDisconnectClick();
        EXPECT_TRUE(vMessages.empty());
    }

    // The child's part of the window manager test: with full screen over
    // all monitors, a window manager that can span them is asked once, for
    // the viewer's window, with the monitors of the edges the parent read
    // from the X server (kSpanEdgesVar); one that cannot, and full screen
    // over the current monitor, are asked nothing.
    void DriveFullScreenUnderAWindowManager() {
        const QStringList vEdges = qEnvironmentVariable(kSpanEdgesVar).split(QLatin1Char(','));
        ASSERT_EQ(vEdges.size(), 4);
        const auto* pX11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(pX11, nullptr);
        xcb_connection_t* pViewer = pX11->connection();
        TMoreSettings& More = *Wnd().moreSettings;
        More.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::All;
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        {
            TWatchingWindowManager Wm(true);
            ASSERT_TRUE(Wm.Ready());
            Wnd().cmdFullScreenClick();
            const std::vector<std::array<uint32_t, 6>> vRequests = Wm.Requests(pViewer);
            ASSERT_EQ(vRequests.size(), 1u);
            EXPECT_EQ(vRequests[0][0], static_cast<uint32_t>(Wnd().winId()));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(vRequests[0][i + 1], vEdges[i].toUInt()) << "edge " << i;
            EXPECT_EQ(vRequests[0][5], 1u);
            Wnd().cmdRestoreClick();

            More.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::Current;
            Wnd().cmdFullScreenClick();
            EXPECT_EQ(Wm.Requests(pViewer).size(), 1u) << "the first request only";
            Wnd().cmdRestoreClick();
        }
        {
            TWatchingWindowManager Wm(false);
            ASSERT_TRUE(Wm.Ready());
            More.FullScreenMonitors = TMoreSettings::TFullScreenMonitors::All;
            Wnd().cmdFullScreenClick();
            EXPECT_TRUE(Wm.Requests(pViewer).empty());
            // Without a window manager the window covers the monitors itself.
            EXPECT_TRUE(WaitUntil([&] { return Wnd().geometry() == QRect(0, 0, 1440, 700); }));
            Wnd().cmdRestoreClick();
        }
        EXPECT_TRUE(vMessages.empty());
    }

    static constexpr QRect kLeftMonitor{0, 0, 800, 600};
    static constexpr QRect kRightMonitor{800, 0, 640, 480};
};

TEST_F(RealDisplayTest, RemoteXtermIsShownClickedTypedIntoAndFullScreen) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        DriveTheRealWindow();
        return;
    }

    const QString sMissing =
        MissingProgram({QStringLiteral("Xvfb"), QStringLiteral("x11vnc"), QStringLiteral("xterm"),
                        QStringLiteral("xdotool"), QStringLiteral("import")});
    if (!sMissing.isEmpty())
        GTEST_SKIP() << "not installed: " << sMissing.toStdString();

    TRealVncServer::TOptions Options;
    Options.Kind = TRealVncServer::TKind::X11vnc;
    Options.iWidth = kRemoteWidth;
    Options.iHeight = kRemoteHeight;
    TRealVncServer Srv(Options);
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    const QString sRemote = QStringLiteral(":") + QString::number(Srv.Display());

    // An xterm on the remote display, at its top left corner.
    TChildProcess Xterm;
    QProcessEnvironment XtermEnv = QProcessEnvironment::systemEnvironment();
    XtermEnv.insert(QStringLiteral("DISPLAY"), sRemote);
    Xterm.Proc.setProcessEnvironment(XtermEnv);
    Xterm.Proc.start(QStringLiteral("xterm"),
                     {QStringLiteral("-geometry"), QStringLiteral("60x16+0+0"), QStringLiteral("-bg"),
                      QStringLiteral("black"), QStringLiteral("-fg"), QStringLiteral("white")});
    ASSERT_TRUE(Xterm.Proc.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return RunProgram(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--class"), QStringLiteral("xterm")},
                              sRemote, nullptr, 5000);
        },
        30000))
        << "the remote xterm did not appear";

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkreal-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    TChildProcess Xvfb;
    QString sViewer;
    ASSERT_TRUE(StartXvfb(Xvfb, WorkDir.filePath(QStringLiteral("display")), sViewer))
        << "Xvfb did not start";

    QProcessEnvironment Extra;
    Extra.insert(QString::fromLatin1(kVncPortVar), QString::number(Srv.Port()));
    Extra.insert(QString::fromLatin1(kVncDisplayVar), sRemote);
    Extra.insert(QString::fromLatin1(kTypedFileVar), WorkDir.filePath(QStringLiteral("typed")));
    RunChildOnDisplay(sViewer, "RemoteXtermIsShownClickedTypedIntoAndFullScreen", Extra, 240000);
}

TEST_F(RealDisplayTest, FullScreenOverAllMonitorsOrTheCurrentOne) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        DriveFullScreenOverTheMonitors();
        return;
    }
    std::string sMissing;
    if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
        GTEST_SKIP() << "not installed: " << sMissing;
    const QString sProgram = MissingProgram({QStringLiteral("Xvfb"), QStringLiteral("xrandr")});
    if (!sProgram.isEmpty())
        GTEST_SKIP() << "not installed: " << sProgram.toStdString();

    TRealVncServer Srv(TRealVncServer::TOptions{});
    ASSERT_TRUE(Srv.Ready()) << Srv.Error();
    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkreal-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    TChildProcess Xvfb;
    QString sViewer;
    ASSERT_TRUE(StartTwoMonitorXvfb(Xvfb, WorkDir, sViewer, QStringLiteral("1440x600x24"),
                                    {QStringLiteral("velk-left"), QStringLiteral("800/200x600/150+0+0")},
                                    {QStringLiteral("velk-right"), QStringLiteral("640/160x480/120+800+0")}))
        << "Xvfb with two monitors did not start";

    QProcessEnvironment Extra;
    Extra.insert(QString::fromLatin1(kVncPortVar), QString::number(Srv.Port()));
    RunChildOnDisplay(sViewer, "FullScreenOverAllMonitorsOrTheCurrentOne", Extra, 120000);
}

// Under a window manager, full screen over all monitors asks it to span them:
// a monitor low on the left, and a smaller one high on the right, so that the
// top and bottom edges lie on different monitors than the left and right ones.
TEST_F(RealDisplayTest, FullScreenOverAllMonitorsAsksTheWindowManagerToSpanThem) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        DriveFullScreenUnderAWindowManager();
        return;
    }
    const QString sProgram = MissingProgram({QStringLiteral("Xvfb"), QStringLiteral("xrandr")});
    if (!sProgram.isEmpty())
        GTEST_SKIP() << "not installed: " << sProgram.toStdString();

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkreal-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    TChildProcess Xvfb;
    QString sViewer;
    ASSERT_TRUE(StartTwoMonitorXvfb(Xvfb, WorkDir, sViewer, QStringLiteral("1440x700x24"),
                                    {QStringLiteral("velk-low"), QStringLiteral("800/200x600/150+0+100")},
                                    {QStringLiteral("velk-high"), QStringLiteral("640/160x480/120+800+0")}))
        << "Xvfb with two monitors did not start";
    // The window manager numbers the monitors in the order the X server
    // lists them.
    QByteArray sList;
    ASSERT_TRUE(RunProgram(QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")}, sViewer, &sList));
    int iLow = -1, iHigh = -1;
    for (const QByteArray& sLine : sList.split('\n')) {
        const QByteArray sIndex = sLine.trimmed().split(':').value(0);
        if (sLine.contains("velk-low"))
            iLow = sIndex.toInt();
        else if (sLine.contains("velk-high"))
            iHigh = sIndex.toInt();
    }
    ASSERT_TRUE(iLow >= 0 && iHigh >= 0 && iLow != iHigh) << sList.toStdString();

    QProcessEnvironment Extra;
    // Top, bottom, left, right.
    Extra.insert(QString::fromLatin1(kSpanEdgesVar), QStringLiteral("%1,%2,%2,%1").arg(iHigh).arg(iLow));
    RunChildOnDisplay(sViewer, "FullScreenOverAllMonitorsAsksTheWindowManagerToSpanThem", Extra, 120000);
}

TEST_F(RealDisplayTest, TheWindowStaysLiveWhileConnectingAndCancelEndsTheAttempt) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        DriveTheConnectingWindow();
        return;
    }
    const QString sMissing = MissingProgram({QStringLiteral("Xvfb"), QStringLiteral("xdotool")});
    if (!sMissing.isEmpty())
        GTEST_SKIP() << "not installed: " << sMissing.toStdString();

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkreal-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    TChildProcess Xvfb;
    QString sViewer;
    ASSERT_TRUE(StartXvfb(Xvfb, WorkDir.filePath(QStringLiteral("display")), sViewer))
        << "Xvfb did not start";

    RunChildOnDisplay(sViewer, "TheWindowStaysLiveWhileConnectingAndCancelEndsTheAttempt", {}, 120000);
}

} // namespace
