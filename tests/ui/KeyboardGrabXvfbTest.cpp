// The main window's hold on the keyboard on a real X display: the test runs
// itself a second time under its own Xvfb with the xcb platform. There
// another X client tries to grab the keyboard while the viewer is full
// screen (refused: AlreadyGrabbed) and in a window (granted), the windowed
// grab is switched on with real keys and off through the menu, and a key
// held at that moment is released on the scripted server.
#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QStatusBar>
#include <QToolButton>

#include "ChildRun.h"
#include "support/XKeyboardGrabProbe.h"

namespace {

using namespace uitest;

const char* const kChildMarker = "VELK_XVFB_KEYBOARD_GRAB_CHILD";
constexpr int kGrabSuccess = 0;
constexpr int kAlreadyGrabbed = 1;
constexpr uint32_t kKeysymA = 0x61;

class KeyboardGrabXvfbChild : public TChildRunTest {
  protected:
    KeyboardGrabXvfbChild() : TChildRunTest(kChildMarker) {}

    // The window's requests reach the X server once its event loop turns.
    static int OtherClientGrab() {
        Spin(100);
        return TryOtherClientKeyboardGrab(qgetenv("DISPLAY").toStdString());
    }

    static bool Xdotool(const QStringList& vArgs) { return RunProgram(QStringLiteral("xdotool"), vArgs); }

    std::vector<bool> KeyA() const { return KeyEvents(kKeysymA); }

    // With what the window's state was, when it did not come.
    // Full-screen mode makes the window anew; without a window manager
    // nobody activates the new one, so the test does what a window
    // manager's activation would: X's focus to it, and Qt told (Qt takes no
    // activation from a bare focus change).
    void Refocus() {
        ASSERT_TRUE(WaitExposed(&Wnd()));
        ASSERT_TRUE(Xdotool(
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(Wnd().winId())}));
        QApplication::setActiveWindow(&Wnd());
        ASSERT_TRUE(WaitUntil([&] { return Wnd().isActiveWindow(); }));
    }

    testing::AssertionResult WaitGrabbed(bool bGrabbed) {
        if (WaitUntil([&] { return Wnd().KeyboardGrabbed() == bGrabbed; }, 10000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "grabbed " << Wnd().KeyboardGrabbed() << ", active " << Wnd().isActiveWindow()
               << ", visible " << Wnd().isVisible() << ", minimised " << Wnd().isMinimized()
               << ", full screen " << Wnd().IsFullScreenMode();
    }
};

TEST_F(KeyboardGrabXvfbChild, FullScreenAndTheToggleHoldTheKeyboardUntilLeftOrUnfocused) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Connect(120, 80);
    Wnd().show();
    Wnd().activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().isVisible() && Wnd().isActiveWindow(); }, 20000));

    // A window by default holds nothing: another client may grab.
    EXPECT_FALSE(Wnd().KeyboardGrabbed());
    EXPECT_EQ(OtherClientGrab(), kGrabSuccess);

    // Full screen holds the keyboard; the bar's Restore button still takes
    // a real click, and leaving full screen lets go.
    Wnd().cmdFullScreenClick();
    Refocus();
    ASSERT_TRUE(WaitGrabbed(true));
    EXPECT_EQ(OtherClientGrab(), kAlreadyGrabbed);
    ASSERT_TRUE(
        WaitUntil([&] { return !Wnd().pnlFullScreenBar->isHidden() && Wnd().pnlFullScreenBar->y() == 0; }));
    const QPoint ptRestore = Wnd().cmdRestore->mapToGlobal(Wnd().cmdRestore->rect().center());
    ASSERT_TRUE(Xdotool({QStringLiteral("mousemove"), QString::number(ptRestore.x()),
                         QString::number(ptRestore.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(WaitUntil([&] { return !Wnd().IsFullScreenMode(); }));
    EXPECT_TRUE(WaitGrabbed(false));
    EXPECT_EQ(OtherClientGrab(), kGrabSuccess);

    // Ctrl+Alt+Shift+G holds it in the window too, and the status bar says so.
    Refocus();
    ASSERT_TRUE(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+g")}));
    ASSERT_TRUE(WaitGrabbed(true));
    EXPECT_TRUE(Wnd().mnuGrabKeyboard->isChecked());
    EXPECT_TRUE(KeyEvents('g').empty() && KeyEvents('G').empty()) << "the toggle's key went to the server";
    ASSERT_NE(Wnd().lblKeyboardGrab, nullptr);
    EXPECT_TRUE(Wnd().lblKeyboardGrab->isVisible());
    EXPECT_EQ(Wnd().lblKeyboardGrab->text(), QStringLiteral("Keyboard grabbed"));
    EXPECT_EQ(OtherClientGrab(), kAlreadyGrabbed);

    // A key held when the menu ends the grab is released on the server
    // then, and only then.
    ASSERT_TRUE(Xdotool({QStringLiteral("keydown"), QStringLiteral("a")}));
    ASSERT_TRUE(WaitUntil([&] { return KeyA() == std::vector<bool>{true}; }));
    Wnd().mnuGrabKeyboard->trigger();
    EXPECT_TRUE(WaitGrabbed(false));
    EXPECT_TRUE(WaitUntil([&] { return KeyA() == std::vector<bool>{true, false}; }));
    ASSERT_TRUE(Xdotool({QStringLiteral("keyup"), QStringLiteral("a")}));
    Spin(300);
    EXPECT_EQ(KeyA(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(Wnd().lblKeyboardGrab->isVisible());
    EXPECT_EQ(OtherClientGrab(), kGrabSuccess);

    // Another window taking the focus ends the grab; coming back takes it again.
    Wnd().SetWindowedGrab(true);
    ASSERT_TRUE(WaitGrabbed(true));
    QWidget Other;
    Other.resize(100, 100);
    Other.show();
    Other.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Other.isActiveWindow(); }, 20000));
    EXPECT_TRUE(WaitGrabbed(false));
    EXPECT_EQ(OtherClientGrab(), kGrabSuccess);
    Other.hide();
    Refocus();
    EXPECT_TRUE(WaitGrabbed(true));
    Wnd().SetWindowedGrab(false);
    EXPECT_TRUE(WaitGrabbed(false));

    // Minimised from full screen, the window lets go.
    Wnd().cmdFullScreenClick();
    Refocus();
    ASSERT_TRUE(WaitGrabbed(true));
    Wnd().cmdMinimizeClick();
    EXPECT_TRUE(WaitGrabbed(false));
    EXPECT_EQ(OtherClientGrab(), kGrabSuccess);
    EXPECT_TRUE(vMessages.empty());
}

TEST(KeyboardGrabXvfbTest, FullScreenAndTheToggleHoldTheKeyboardUntilLeftOrUnfocused) {
    if (qEnvironmentVariableIsSet(kChildMarker))
        GTEST_SKIP() << "this is the run under Xvfb";
    App();
    RunSelfUnderXvfb(kChildMarker, QStringLiteral("KeyboardGrabXvfbChild.*"), {QStringLiteral("xdotool")});
}

} // namespace
