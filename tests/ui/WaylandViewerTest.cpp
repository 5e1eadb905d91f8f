// The viewer on Qt's native Wayland platform: the test starts a headless
// weston of its own (private XDG_RUNTIME_DIR and socket, an output of
// 1024 x 768 at scale 2) and runs itself a second time as a client of it.
// There the real window connects to a scripted server, shows the frame at
// the compositor's scale, goes full screen and back, and forwards keys.
//
// Headless weston has no seat (no input devices) and offers neither a
// virtual keyboard (so wtype cannot type) nor keyboard-shortcuts-inhibit:
// the keys enter through Qt's window-system entry point of the Wayland
// window, and the full-screen grab must degrade to a log line instead of
// failing.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include "ChildRun.h"
#include "ui/Viewport.h"
#include "ui/frmVNCLogWnd.h"

namespace {

using namespace uitest;

const char* const kChildMarker = "VELK_WAYLAND_CHILD";
const char* const kSocket = "velk-wayland-test";
constexpr int kScale = 2;

class WaylandViewerChild : public TChildRunTest {
  protected:
    WaylandViewerChild() : TChildRunTest(kChildMarker) {}

    // The log window's text: the window's log lines go there while it is shown.
    static QString LogText() { return VNCLogWnd->txtLog->toPlainText(); }
};

TEST_F(WaylandViewerChild, ShowsTheFrameGoesFullScreenAndForwardsKeys) {
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        << QGuiApplication::platformName().toStdString();
    Connect(120, 80);
    const QImage Frame = TestPattern(120, 80, 7);
    SendFrame(Frame);
    Wnd().ShowLogWindow();
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    // Without a seat the compositor activates no window: Qt is told instead.
    if (!WaitUntil([&] { return Wnd().isActiveWindow(); }, 2000))
        QApplication::setActiveWindow(&Wnd());
    ASSERT_TRUE(WaitUntil([&] { return Wnd().isActiveWindow(); }));

    // HiDPI: the window takes the output's scale, and each frame pixel is a
    // block of exactly its colour.
    ASSERT_TRUE(WaitUntil([&] { return Wnd().devicePixelRatioF() == kScale; }));
    const QImage Shown = Wnd().pnlClient->grab(QRect(0, 0, 120, 80)).toImage();
    ASSERT_EQ(Shown.size(), QSize(120 * kScale, 80 * kScale));
    int iWrong = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            for (int d = 0; d < kScale * kScale; ++d)
                if ((Shown.pixel(x * kScale + d % kScale, y * kScale + d / kScale) & 0xFFFFFFu) !=
                    (Frame.pixel(x, y) & 0xFFFFFFu))
                    ++iWrong;
    EXPECT_EQ(iWrong, 0);

    // Full screen: the compositor sizes the window to its output; without
    // the inhibit protocol nothing is held, and the log says why.
    Wnd().cmdFullScreenClick();
    EXPECT_TRUE(WaitUntil([&] { return Wnd().windowHandle()->windowStates() & Qt::WindowFullScreen; }));
    // The window made anew for full screen is activated by nobody either.
    QApplication::setActiveWindow(&Wnd());
    EXPECT_TRUE(WaitUntil([&] { return Wnd().size() == Wnd().screen()->size(); }))
        << Wnd().width() << "x" << Wnd().height();
    EXPECT_FALSE(Wnd().KeyboardGrabbed());
    EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("keyboard_shortcuts_inhibit")); }))
        << LogText().toStdString();
    Wnd().cmdRestoreClick();
    EXPECT_TRUE(WaitUntil([&] { return !Wnd().IsFullScreenMode() && !Wnd().tbrMain->isHidden(); }));

    // Keys of the Wayland window reach the server (among the modifier
    // releases each activation sends).
    const auto KeyW = [&] {
        std::vector<bool> vDown;
        for (const TClientMsg& Msg : MessagesOfType(Srv->ReceivedAfterHandshake(), 4))
            if (Msg.Keysym() == uint32_t('w'))
                vDown.push_back(Msg.Down());
        return vDown;
    };
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    EXPECT_TRUE(WaitUntil([&] { return KeyW() == std::vector<bool>{true, false}; }));
    EXPECT_TRUE(vMessages.empty());
}

// A headless weston on a private runtime directory, stopped with the object.
class TWeston {
  public:
    TWeston() {
        if (!FRuntime.isValid())
            return;
        QFile::setPermissions(FRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FRuntime.path());
        Env.remove(QStringLiteral("DISPLAY"));
        Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        FProcess.setProcessEnvironment(Env);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(QStringLiteral("weston"),
                       {QStringLiteral("--backend=headless-backend.so"),
                        QStringLiteral("--socket=") + QString::fromLatin1(kSocket),
                        QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                        QStringLiteral("--height=768"), QStringLiteral("--scale=%1").arg(kScale)});
        FProcess.waitForStarted(10000);
    }
    ~TWeston() {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    // The socket appears once weston listens.
    bool WaitReady() {
        const QString sSocket = QDir(FRuntime.path()).filePath(QString::fromLatin1(kSocket));
        return WaitUntil([&] { return QFile::exists(sSocket) || FProcess.state() == QProcess::NotRunning; },
                         20000) &&
               QFile::exists(sSocket);
    }
    QString RuntimeDir() const { return FRuntime.path(); }
    QString Output() { return QString::fromLocal8Bit(FProcess.readAll()); }

  private:
    QTemporaryDir FRuntime{QStringLiteral("/tmp/velkwl-XXXXXX")};
    QProcess FProcess;
};

TEST(WaylandViewerTest, ShowsTheFrameGoesFullScreenAndForwardsKeys) {
    if (qEnvironmentVariableIsSet(kChildMarker))
        GTEST_SKIP() << "this is the Wayland client";
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed";
    App();
    TWeston Weston;
    ASSERT_TRUE(Weston.WaitReady()) << Weston.Output().toStdString();

    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Weston.RuntimeDir());
    Env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(kSocket));
    Env.remove(QStringLiteral("DISPLAY"));
    // The Wayland and EGL libraries keep caches for the life of the process;
    // leaks are the business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"), Env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    QProcess Child;
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WaylandViewerChild.*")});
    ASSERT_TRUE(Child.waitForStarted(10000));
    const bool bEnded = Child.waitForFinished(180000);
    if (!bEnded) {
        Child.kill();
        Child.waitForFinished(5000);
    }
    const std::string sOutput = Child.readAll().toStdString();
    ASSERT_TRUE(bEnded) << sOutput;
    EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << sOutput;
    EXPECT_EQ(Child.exitCode(), 0) << sOutput;
    EXPECT_NE(sOutput.find("[  PASSED  ] 1 test"), std::string::npos) << sOutput;
}

} // namespace
