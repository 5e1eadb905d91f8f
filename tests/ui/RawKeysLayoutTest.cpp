// Raw key codes from a real keyboard layout: the viewer runs on an Xvfb of
// its own whose layout setxkbmap sets to us, de or fr; xdotool presses keys
// by X11 key code (letters, a digit, the keypad, an arrow, an F-key, the ISO
// key <LSGT>, keypad Enter, AltGr with Q); a scripted server that confirms
// the QEMU Extended Key Event records the messages. Whatever the layout, each
// key arrives as the XT scan code of the physical key, with the keysym the
// layout gave it. With the lock keys kept in step, a server whose Caps Lock
// is off while the local one is on gets Caps Lock pressed.
//
// As in MainWindowRealDisplayTest, the test runs itself again as a child
// with QT_QPA_PLATFORM=xcb on that display.
#include <algorithm>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "MainWindowClientMessages.h"
#include "MainWindowFixture.h"
#include "RawKeysTestSupport.h"
#include "RealDisplaySupport.h"
#include "settings/MoreSettings.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

constexpr const char* kChildFlag = "VELK_RAWKEYS_CHILD";
constexpr const char* kLayoutVar = "VELK_RAWKEYS_LAYOUT";

// The keys pressed, by X11 key code, and the scan codes they must arrive as.
struct TPhysicalKey {
    const char* sName;
    int iKeycode;
    uint32_t iXt;
};
const TPhysicalKey kKeys[] = {
    {"A", 38, 0x1E},
    {"Q", 24, 0x10},
    {"Z", 52, 0x2C},
    {"2", 11, 0x03},
    {"KP_7", 79, 0x47},
    {"Left", 113, 0xCB},
    {"F5", 71, 0x3F},
    {"<LSGT>", 94, 0x56},
    {"KP_Enter", 104, 0x9C},
    {"AltGr", 108, 0xB8},
    {"Q with AltGr", 24, 0x10},
};

// The keysym each layout gives to a few of them (by index into kKeys).
struct TLayoutKeysym {
    size_t iKey;
    uint32_t iKeysym;
};

std::vector<TLayoutKeysym> KeysymsOf(const QString& sLayout) {
    if (sLayout == u"de")
        return {{0, 'a'}, {1, 'q'}, {2, 'y'}, {3, '2'}, {9, 0xFE03}, {10, '@'}};
    if (sLayout == u"fr")
        return {{0, 'q'}, {1, 'a'}, {2, 'w'}, {3, 0xE9}, {9, 0xFE03}};
    return {{0, 'a'}, {1, 'q'}, {2, 'z'}, {3, '2'}};
}

class RawKeysLayout : public TStatusTest, public testing::WithParamInterface<const char*> {
  protected:
    void DriveTheWindow(const QString& sLayout) {
        VelkVNCWnd->moreSettings->RawKeyCodes = true;
        VelkVNCWnd->moreSettings->LockKeyLeds = true;
        Wnd().show();
        ASSERT_TRUE(WaitExposed(&Wnd()));
        Wnd().activateWindow();
        ASSERT_TRUE(WaitActive(&Wnd()));
        Connect(320, 200);
        ConfirmRawKeys(*Srv, Wnd());
        if (!Wnd().isActiveWindow()) {
            Wnd().activateWindow();
            ASSERT_TRUE(WaitActive(&Wnd()));
        }

        const size_t iKeysyms = MessagesOfType(Srv->ReceivedAfterHandshake(), 4).size();
        QStringList vArgs = {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")};
        for (size_t i = 0; i + 2 < std::size(kKeys); ++i)
            vArgs << QString::number(kKeys[i].iKeycode);
        ASSERT_TRUE(RunProgram(QStringLiteral("xdotool"), vArgs));
        ASSERT_TRUE(RunProgram(QStringLiteral("xdotool"),
                               {QStringLiteral("keydown"), QStringLiteral("108"), QStringLiteral("key"),
                                QStringLiteral("24"), QStringLiteral("keyup"), QStringLiteral("108")}));
        auto Qemu = [&] { return MessagesOfType(Srv->ReceivedAfterHandshake(), 255); };
        ASSERT_TRUE(WaitUntil([&] { return Qemu().size() >= 2 * std::size(kKeys); }, 15000))
            << "QEMU key messages: " << Qemu().size();
        Spin(200);
        std::vector<TClientMsg> vPresses, vReleases;
        for (const TClientMsg& m : Qemu())
            (m.QemuDown() ? vPresses : vReleases).push_back(m);
        ASSERT_EQ(vPresses.size(), std::size(kKeys));
        ASSERT_EQ(vReleases.size(), std::size(kKeys));
        for (size_t i = 0; i < std::size(kKeys); ++i) {
            SCOPED_TRACE(kKeys[i].sName);
            EXPECT_EQ(vPresses[i].Keycode(), kKeys[i].iXt);
        }
        for (const TLayoutKeysym& k : KeysymsOf(sLayout)) {
            SCOPED_TRACE(kKeys[k.iKey].sName);
            EXPECT_EQ(vPresses[k.iKey].Keysym(), k.iKeysym) << std::hex << vPresses[k.iKey].Keysym();
        }
        // Each release names its press's keysym and code.
        for (const TClientMsg& r : vReleases) {
            const bool bPaired = std::any_of(vPresses.begin(), vPresses.end(), [&](const TClientMsg& p) {
                return p.Keycode() == r.Keycode() && p.Keysym() == r.Keysym();
            });
            EXPECT_TRUE(bPaired) << "release " << std::hex << r.Keycode() << " " << r.Keysym();
        }
        // Keysym messages only as the window's release of the modifiers
        // when it gets the keyboard back: the keys went out as QEMU messages.
        const std::vector<TClientMsg> vKeysyms = MessagesOfType(Srv->ReceivedAfterHandshake(), 4);
        for (size_t i = iKeysyms; i < vKeysyms.size(); ++i)
            EXPECT_TRUE(!vKeysyms[i].Down() && vKeysyms[i].Keysym() >= 0xFFE1 &&
                        vKeysyms[i].Keysym() <= 0xFFEA)
                << std::hex << vKeysyms[i].Keysym();

        // Caps Lock goes on here (and out as its key); then the server first
        // tells its lock keys, all off: the window presses Caps Lock there.
        ASSERT_TRUE(RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("66")}));
        auto CapsTaps = [&] {
            const std::vector<TClientMsg> v = Qemu();
            return std::count_if(v.begin(), v.end(), [](const TClientMsg& m) {
                return m.QemuDown() && m.Keycode() == 0x3A && m.Keysym() == 0xFFE5;
            });
        };
        ASSERT_TRUE(WaitUntil([&] { return CapsTaps() == 1; }));
        TRfbStreamBuilder Leds(4);
        Leds.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kQemuLedState).U8(0);
        ASSERT_TRUE(Srv->Send(Leds.Take()));
        EXPECT_TRUE(WaitUntil([&] { return CapsTaps() == 2; })) << "Caps Lock was not put in step";
        auto* Label = Wnd().findChild<QLabel*>(QStringLiteral("lblLockKeys"));
        ASSERT_NE(Label, nullptr);
        EXPECT_EQ(Label->text(), QStringLiteral("Server: Caps Lock off, Num Lock off, Scroll Lock off"));
        // Caps Lock off again locally, for the next test on this display.
        ASSERT_TRUE(RunProgram(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("66")}));
        Wnd().cmdDisconnectClick();
    }
};

TEST_P(RawKeysLayout, ThePhysicalKeysArriveAsTheirScanCodes) {
    const QString sLayout = QString::fromLatin1(GetParam());
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        if (qEnvironmentVariable(kLayoutVar) == sLayout)
            DriveTheWindow(sLayout);
        return;
    }
    for (const char* szProgram : {"Xvfb", "xdotool", "setxkbmap"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(szProgram)).isEmpty())
            GTEST_SKIP() << "not installed: " << szProgram;

    QTemporaryDir WorkDir(QStringLiteral("/tmp/velkrawkeys-XXXXXX"));
    ASSERT_TRUE(WorkDir.isValid());
    TChildProcess Xvfb;
    QString sDisplay;
    ASSERT_TRUE(StartXvfb(Xvfb, WorkDir.filePath(QStringLiteral("display")), sDisplay))
        << "Xvfb did not start";
    ASSERT_TRUE(RunProgram(
        QStringLiteral("setxkbmap"),
        {QStringLiteral("-model"), QStringLiteral("pc105"), QStringLiteral("-layout"), sLayout}, sDisplay))
        << "setxkbmap -layout " << sLayout.toStdString();

    TChildProcess Child;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("DISPLAY"), sDisplay);
    Env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    Env.insert(QString::fromLatin1(kLayoutVar), sLayout);
    Env.insert(QStringLiteral("ASAN_OPTIONS"), Env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    Child.Proc.setProcessEnvironment(Env);
    Child.Proc.setProcessChannelMode(QProcess::MergedChannels);
    Child.Proc.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=Layouts/RawKeysLayout.ThePhysicalKeysArriveAsTheirScanCodes/") +
         sLayout});
    ASSERT_TRUE(Child.Proc.waitForStarted(10000));
    const bool bEnded = Child.Proc.waitForFinished(120000);
    const QString sOutput = QString::fromLocal8Bit(Child.Proc.readAll());
    ASSERT_TRUE(bEnded) << sOutput.toStdString();
    EXPECT_EQ(Child.Proc.exitCode(), 0) << sOutput.toStdString();
    EXPECT_TRUE(sOutput.contains(QStringLiteral("[  PASSED  ] 1 test"))) << sOutput.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, RawKeysLayout, testing::Values("us", "de", "fr"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                             return std::string(Info.param);
                         });

} // namespace
