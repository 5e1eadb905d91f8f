// The real window on a real X display against a real VNC server: x11vnc
// serves an Xvfb display with an xterm; the viewer runs on a second Xvfb
// display. The test checks that the remote desktop appears in the view pixel
// for pixel, that a click and typed text reach the remote xterm (the typed
// command writes a file), and that full-screen mode covers the screen and
// comes back. A second test connects to a server that never speaks: the
// real window follows a resize from its X server while the attempt waits,
// and a real click on the "Connecting" dialog's Cancel ends the attempt.
//
// The rest of this program runs on Qt's offscreen platform, and a Qt
// application cannot change its platform, so the test runs itself again as
// a child process with QT_QPA_PLATFORM=xcb and DISPLAY set for that process
// only. The parent starts and stops the X servers and the VNC server; every
// wait is bounded, and the test is skipped when a program it needs is not
// installed.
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
#include "protocol/VNCProto.h"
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
constexpr int kRemoteWidth = 600;
constexpr int kRemoteHeight = 380;

QString MissingProgram(const QStringList& vPrograms) {
    for (const QString& sProgram : vPrograms)
        if (QStandardPaths::findExecutable(sProgram).isEmpty())
            return sProgram;
    return {};
}

// A process that is stopped (terminate, then kill) when it goes out of scope.
class TChildProcess {
  public:
    QProcess Proc;
    ~TChildProcess() {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.terminate();
        if (!Proc.waitForFinished(3000)) {
            Proc.kill();
            Proc.waitForFinished(3000);
        }
    }
};

// An Xvfb of its own on a display number it chooses itself (-displayfd).
bool StartXvfb(TChildProcess& Xvfb, const QString& sNumberFile, QString& sDisplay) {
    Xvfb.Proc.setProcessChannelMode(QProcess::MergedChannels);
    // exec: the shell becomes Xvfb, so stopping the process stops the server.
    Xvfb.Proc.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>\"$0\""),
         sNumberFile});
    if (!Xvfb.Proc.waitForStarted(5000))
        return false;
    for (int i = 0; i < 200; ++i) {
        QFile File(sNumberFile);
        if (File.open(QIODevice::ReadOnly)) {
            const QByteArray sNumber = File.readAll().trimmed();
            if (!sNumber.isEmpty()) {
                sDisplay = QStringLiteral(":") + QString::fromLatin1(sNumber);
                return true;
            }
        }
        if (Xvfb.Proc.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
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
