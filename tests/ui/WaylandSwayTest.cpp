// The viewer under a headless sway: unlike headless weston, sway offers
// keyboard-shortcuts-inhibit, a virtual keyboard (wtype types real keys
// through the compositor) and a clipboard other clients can reach
// (wl-copy, wl-paste). The test starts sway with a configuration of its own
// (a key binding that leaves a file behind when it fires) and runs itself a
// second time as its client.
//
// A binding that fires takes its key away from the window, so a key of a
// binding that reaches the server proves the inhibitor held; the same key
// after leaving full screen must fire the binding instead.
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include "ChildRun.h"
#include "WaylandCompositor.h"
#include "input/KeySymbols.h"
#include "ui/frmVNCLogWnd.h"

namespace {

using namespace uitest;

const char* const kChildMarker = "VELK_WAYLAND_SWAY_CHILD";
// The file the configuration's binding of Super+K touches.
const char* const kBoundFileVar = "VELK_SWAY_BOUND_FILE";
constexpr uint32_t kKeysymK = 'k';

class WaylandSwayChild : public TChildRunTest {
  protected:
    WaylandSwayChild() : TChildRunTest(kChildMarker) {}

    static QString LogText() { return VNCLogWnd->txtLog->toPlainText(); }
    static bool Wtype(const QStringList& vArgs) { return RunProgram(QStringLiteral("wtype"), vArgs); }
    // Super pressed as a keyboard does it: a key of its own that also sets
    // the modifier.
    static bool SuperK() {
        return Wtype({QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-P"),
                      QStringLiteral("Super_L"), QStringLiteral("-k"), QStringLiteral("k"),
                      QStringLiteral("-p"), QStringLiteral("Super_L"), QStringLiteral("-m"),
                      QStringLiteral("logo")});
    }
    static bool BindingFired() { return QFile::exists(qEnvironmentVariable(kBoundFileVar)); }

    // The server got the keysym pressed and released once, and nothing else of it.
    testing::AssertionResult WaitTypedOnce(uint32_t iKeysym) {
        if (WaitUntil([&] { return KeyEvents(iKeysym) == std::vector<bool>{true, false}; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "keysym 0x" << QString::number(iKeysym, 16).toStdString()
                                           << ": " << KeyEvents(iKeysym).size() << " events";
    }

    testing::AssertionResult WaitGrabbed(bool bGrabbed) {
        if (WaitUntil([&] { return Wnd().KeyboardGrabbed() == bGrabbed; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "grabbed " << Wnd().KeyboardGrabbed() << ", active " << Wnd().isActiveWindow()
               << ", full screen " << Wnd().IsFullScreenMode() << "\n"
               << LogText().toStdString();
    }
};

TEST_F(WaylandSwayChild, InhibitsTheShortcutsTakesTypedKeysAndSharesTheClipboard) {
    ASSERT_TRUE(QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        << QGuiApplication::platformName().toStdString();
    // Each wtype brings a keyboard of its own and takes it away as it ends;
    // were it the only one, each run would enter the window with its first
    // key already down (which the window never sees pressed) and leave it,
    // deactivating the window, as it ends. A keyboard that stays keeps the
    // seat's keyboard, and the window's focus, for the whole test.
    QProcess KeepKeyboard;
    KeepKeyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("120000")});
    ASSERT_TRUE(KeepKeyboard.waitForStarted(5000));
    const auto EndKeepKeyboard = qScopeGuard([&] {
        KeepKeyboard.kill();
        KeepKeyboard.waitForFinished(3000);
    });
    Connect(120, 80);
    SendFrame(TestPattern(120, 80, 3));
    // The configuration keeps the log window out of the way and unfocused.
    Wnd().ShowLogWindow();
    Wnd().show();
    ASSERT_TRUE(WaitExposed(&Wnd()));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().isActiveWindow(); })) << "sway did not activate the window";

    // Full screen: the compositor is asked to leave its shortcuts alone.
    Wnd().cmdFullScreenClick();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().windowHandle()->windowStates() & Qt::WindowFullScreen; }));
    ASSERT_TRUE(WaitGrabbed(true));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Keyboard grabbed"))) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains(QStringLiteral("Keyboard not grabbed"))) << LogText().toStdString();

    // Super+K reaches the server, Super included, instead of firing sway's
    // binding.
    ASSERT_TRUE(SuperK());
    EXPECT_TRUE(WaitTypedOnce(XK::Super_L));
    EXPECT_TRUE(WaitTypedOnce(kKeysymK));
    EXPECT_FALSE(BindingFired());

    // Typed keys arrive as their keysyms, each pressed and released.
    ASSERT_TRUE(Wtype({QStringLiteral("wA1"), QStringLiteral("-k"), QStringLiteral("Return")}));
    for (const uint32_t iKeysym : {uint32_t('w'), uint32_t('A'), uint32_t('1'), uint32_t(XK::Return)})
        EXPECT_TRUE(WaitTypedOnce(iKeysym));
    // The binding's command would have run long since.
    EXPECT_FALSE(BindingFired());

    // Leaving full screen lets go, and the binding fires again.
    Wnd().cmdRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !Wnd().IsFullScreenMode(); }));
    EXPECT_TRUE(WaitGrabbed(false));
    EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Keyboard released")); }));
    ASSERT_TRUE(SuperK());
    EXPECT_TRUE(WaitUntil([&] { return BindingFired(); })) << "the binding never fired";
    EXPECT_EQ(KeyEvents(kKeysymK), (std::vector<bool>{true, false}))
        << "the binding's key went to the server";

    // The windowed hold, switched on with its real keys, ends when another
    // window takes the focus and comes back with it, shortcuts held again.
    ASSERT_TRUE(
        Wtype({QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-M"), QStringLiteral("alt"),
               QStringLiteral("-M"), QStringLiteral("shift"), QStringLiteral("-k"), QStringLiteral("g"),
               QStringLiteral("-m"), QStringLiteral("shift"), QStringLiteral("-m"), QStringLiteral("alt"),
               QStringLiteral("-m"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(WaitGrabbed(true));
    EXPECT_TRUE(Wnd().mnuGrabKeyboard->isChecked());
    EXPECT_TRUE(KeyEvents('g').empty() && KeyEvents('G').empty()) << "the toggle's key went to the server";
    const qsizetype iReleasedBefore = LogText().count(QStringLiteral("Keyboard released"));
    {
        QWidget Other;
        Other.resize(100, 100);
        Other.show();
        ASSERT_TRUE(WaitUntil([&] { return Other.isActiveWindow(); }))
            << "sway did not focus the other window";
        EXPECT_TRUE(WaitGrabbed(false));
        EXPECT_TRUE(WaitUntil(
            [&] { return LogText().count(QStringLiteral("Keyboard released")) == iReleasedBefore + 1; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return Wnd().isActiveWindow(); })) << "the focus did not come back";
    EXPECT_TRUE(WaitGrabbed(true));
    ASSERT_TRUE(QFile::remove(qEnvironmentVariable(kBoundFileVar)));
    ASSERT_TRUE(SuperK());
    EXPECT_TRUE(WaitUntil([&] { return KeyEvents(kKeysymK).size() == 4; }))
        << KeyEvents(kKeysymK).size() << " events of k";
    Wnd().SetWindowedGrab(false);
    EXPECT_TRUE(WaitGrabbed(false));

    // The clipboard both ways: what wl-copy offers reaches the server, and
    // the server's text is what wl-paste reads from the viewer.
    QProcess Copy;
    Copy.start(QStringLiteral("wl-copy"),
               {QStringLiteral("--foreground"), QStringLiteral("--"), QStringLiteral("from the desktop")});
    ASSERT_TRUE(Copy.waitForStarted(5000));
    const auto EndCopy = qScopeGuard([&] {
        Copy.kill();
        Copy.waitForFinished(3000);
    });
    EXPECT_TRUE(WaitUntil([&] {
        Wnd().tmrUglyPollClipboardTimer();
        return !CutTexts().empty() && CutText(CutTexts().back()) == QByteArray("from the desktop");
    })) << CutTexts().size()
        << " texts";

    // The compositor hands the selection over only for a request that comes
    // with an input event newer than the one that set it, and wl-copy's
    // came after the window's last key: a key typed in the window, as a
    // user's would, comes first.
    ASSERT_TRUE(Wtype({QStringLiteral("-k"), QStringLiteral("Shift_L")}));
    ASSERT_TRUE(WaitUntil([&] { return KeyEvents(XK::Shift_L).size() >= 2; }));
    ASSERT_TRUE(Srv->Send(TRfbStreamBuilder().ServerCutText("from the server").Take()));
    QByteArray sPasted;
    EXPECT_TRUE(WaitUntil([&] {
        return RunProgram(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, {}, &sPasted) &&
               sPasted == QByteArray("from the server");
    })) << sPasted.toStdString();
}

TEST(WaylandSwayTest, InhibitsTheShortcutsTakesTypedKeysAndSharesTheClipboard) {
    if (qEnvironmentVariableIsSet(kChildMarker))
        GTEST_SKIP() << "this is the Wayland client";
    for (const char* szTool : {"sway", "wtype", "wl-copy", "wl-paste"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(szTool)).isEmpty())
            GTEST_SKIP() << szTool << " is not installed";
    App();
    // sway refuses to run as root: under root it runs as nobody.
    TWaylandCompositor Sway(TWaylandCompositor::TUser::Unprivileged);
    const QString sBound = Sway.RuntimeDir() + QStringLiteral("/bound");
    const QString sConfig = Sway.RuntimeDir() + QStringLiteral("/config");
    {
        QFile Config(sConfig);
        ASSERT_TRUE(Config.open(QIODevice::WriteOnly));
        Config.write(QStringLiteral("xwayland disable\n"
                                    "output HEADLESS-1 resolution 1024x768\n"
                                    "no_focus [title=\"^VNC Log Window$\"]\n"
                                    "for_window [title=\"^VNC Log Window$\"] move scratchpad\n"
                                    "bindsym Mod4+k exec touch %1\n")
                         .arg(sBound)
                         .toUtf8());
        // Read by sway as another user when the tests run as root.
        Config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    QProcessEnvironment SwayEnv;
    SwayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    SwayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    SwayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    SwayEnv.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
    ASSERT_TRUE(Sway.Start(QStringLiteral("sway"), {QStringLiteral("-c"), sConfig}, SwayEnv));
    ASSERT_TRUE(Sway.WaitReady(QStringLiteral("wayland-*"))) << Sway.Output().toStdString();

    QProcessEnvironment Extra;
    Extra.insert(QString::fromLatin1(kBoundFileVar), sBound);
    RunSelfOnWayland(kChildMarker, QStringLiteral("WaylandSwayChild.*"), Sway, Extra);
}

} // namespace
