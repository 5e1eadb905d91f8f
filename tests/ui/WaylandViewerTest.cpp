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
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QWindow>

#include "ChildRun.h"
#include "WaylandCompositor.h"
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
    WindowKey(&Wnd(), QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    WindowKey(&Wnd(), QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    EXPECT_TRUE(WaitUntil([&] { return KeyEvents('w') == std::vector<bool>{true, false}; }));
    EXPECT_TRUE(vMessages.empty());
}

TEST(WaylandViewerTest, ShowsTheFrameGoesFullScreenAndForwardsKeys) {
    if (qEnvironmentVariableIsSet(kChildMarker))
        GTEST_SKIP() << "this is the Wayland client";
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed";
    App();
    TWaylandCompositor Weston;
    ASSERT_TRUE(Weston.Start(QStringLiteral("weston"),
                             {QStringLiteral("--backend=headless-backend.so"),
                              QStringLiteral("--socket=") + QString::fromLatin1(kSocket),
                              QStringLiteral("--idle-time=0"), QStringLiteral("--width=1024"),
                              QStringLiteral("--height=768"), QStringLiteral("--scale=%1").arg(kScale)}));
    ASSERT_TRUE(Weston.WaitReady(QString::fromLatin1(kSocket))) << Weston.Output().toStdString();
    RunSelfOnWayland(kChildMarker, QStringLiteral("WaylandViewerChild.*"), Weston);
}

} // namespace
