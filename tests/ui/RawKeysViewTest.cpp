// The view's side of raw key codes and lock keys, offscreen: with "Send raw
// key codes" on and the server's confirmation, each key event goes out as a
// QEMU key message with the XT scan code of its native key code and its
// keysym, a release repeating its press's keysym and code; before the
// confirmation, with the switch off or for a key without a scan code, the
// keysym path as before; nothing in view-only mode. The server's lock keys
// show in the status bar, and a mismatch with the local keyboard (unknown
// offscreen) presses nothing.
#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

#include "RawKeysTestSupport.h"
#include "settings/MoreSettings.h"
#include "ui/Viewport.h"

namespace {

using namespace uitest;

class RawKeysViewTest : public TStatusTest {
  protected:
    TMoreSettings& More() { return *VelkVNCWnd->moreSettings; }

    // A key event as the xcb platform delivers it: the X11 key code as the
    // native scan code, the keysym as the native virtual key.
    void Key(QEvent::Type Type, int iQtKey, uint32_t iKeycode, uint32_t iKeysym, const QString& sText = {},
             Qt::KeyboardModifiers Modifiers = {}) {
        QKeyEvent Event(Type, iQtKey, Modifiers, iKeycode, iKeysym, 0, sText);
        QApplication::sendEvent(&Wnd(), &Event);
    }

    void Confirm() { ConfirmRawKeys(*Srv, Wnd()); }

    std::vector<TClientMsg> Messages(uint8_t iType) {
        return MessagesOfType(Srv->ReceivedAfterHandshake(), iType);
    }
};

TEST_F(RawKeysViewTest, ConfirmedKeysGoOutWithTheirScanCodesAndReleasesRepeatThePress) {
    More().RawKeyCodes = true;
    Connect();
    const std::vector<TClientMsg> vSet = Messages(2);
    ASSERT_EQ(vSet.size(), 1u);
    const TRfbBytes vMinus258 = {0xFF, 0xFF, 0xFE, 0xFE};
    EXPECT_NE(std::search(vSet[0].vBytes.begin(), vSet[0].vBytes.end(), vMinus258.begin(), vMinus258.end()),
              vSet[0].vBytes.end());

    // Before the confirmation: keysyms, as always.
    const size_t iKeys = Messages(4).size();
    Key(QEvent::KeyPress, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    Key(QEvent::KeyRelease, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return Messages(4).size() >= iKeys + 2; }));
    EXPECT_EQ(Messages(4)[iKeys].Keysym(), 'a');
    EXPECT_TRUE(Messages(255).empty());

    Confirm();
    // A German layout: AltGr, then Q giving '@'; the release of Q comes
    // after AltGr's and with another keysym, and still repeats the press.
    Key(QEvent::KeyPress, Qt::Key_AltGr, 108, 0xFE03);
    Key(QEvent::KeyPress, Qt::Key_At, 24, '@', QStringLiteral("@"));
    Key(QEvent::KeyRelease, Qt::Key_AltGr, 108, 0xFE03);
    Key(QEvent::KeyRelease, Qt::Key_Q, 24, 'q', QStringLiteral("q"));
    // Keypad 7, Left, F5, <LSGT>, a dead key (no keysym path would send it).
    for (const auto& [iKeycode, iKeysym] :
         {std::pair<uint32_t, uint32_t>{79, 0xFFB7}, {113, 0xFF51}, {71, 0xFFC2}, {94, '<'}, {21, 0xFE51}}) {
        Key(QEvent::KeyPress, Qt::Key_unknown, iKeycode, iKeysym);
        Key(QEvent::KeyRelease, Qt::Key_unknown, iKeycode, iKeysym);
    }
    ASSERT_TRUE(WaitUntil([&] { return Messages(255).size() >= 14; }));
    const std::vector<TClientMsg> v = Messages(255);
    const struct {
        bool bDown;
        uint32_t iKeysym, iCode;
    } vExpected[] = {
        {true, 0xFE03, 0xB8}, {true, '@', 0x10},     {false, 0xFE03, 0xB8}, {false, '@', 0x10},
        {true, 0xFFB7, 0x47}, {false, 0xFFB7, 0x47}, {true, 0xFF51, 0xCB},  {false, 0xFF51, 0xCB},
        {true, 0xFFC2, 0x3F}, {false, 0xFFC2, 0x3F}, {true, '<', 0x56},     {false, '<', 0x56},
        {true, 0xFE51, 0x0D}, {false, 0xFE51, 0x0D},
    };
    ASSERT_EQ(v.size(), std::size(vExpected));
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].QemuDown(), vExpected[i].bDown);
        EXPECT_EQ(v[i].Keysym(), vExpected[i].iKeysym);
        EXPECT_EQ(v[i].Keycode(), vExpected[i].iCode);
    }
    EXPECT_EQ(Messages(4).size(), iKeys + 2) << "no keysym message besides the QEMU ones";

    // A key without a native code still goes as a keysym.
    Key(QEvent::KeyPress, Qt::Key_B, 0, 0, QStringLiteral("b"));
    Key(QEvent::KeyRelease, Qt::Key_B, 0, 0, QStringLiteral("b"));
    ASSERT_TRUE(WaitUntil([&] { return Messages(4).size() >= iKeys + 4; }));
    EXPECT_EQ(Messages(4)[iKeys + 2].Keysym(), 'b');
    Wnd().cmdDisconnectClick();
}

TEST_F(RawKeysViewTest, SwitchedOffTheConfirmationChangesNothing) {
    Connect();
    const std::vector<TClientMsg> vSet = Messages(2);
    ASSERT_EQ(vSet.size(), 1u);
    const TRfbBytes vMinus258 = {0xFF, 0xFF, 0xFE, 0xFE};
    EXPECT_EQ(std::search(vSet[0].vBytes.begin(), vSet[0].vBytes.end(), vMinus258.begin(), vMinus258.end()),
              vSet[0].vBytes.end());
    const size_t iKeys = Messages(4).size();
    Key(QEvent::KeyPress, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    Key(QEvent::KeyRelease, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return Messages(4).size() >= iKeys + 2; }));
    EXPECT_TRUE(Messages(255).empty());
    Wnd().cmdDisconnectClick();
}

TEST_F(RawKeysViewTest, ViewOnlySendsNoRawKey) {
    More().RawKeyCodes = true;
    Connect();
    Confirm();
    Wnd().pnlClient->SetViewOnly(true);
    const size_t iKeys = Messages(4).size();
    Key(QEvent::KeyPress, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    Key(QEvent::KeyRelease, Qt::Key_A, 38, 'a', QStringLiteral("a"));
    Spin(200);
    EXPECT_TRUE(Messages(255).empty());
    EXPECT_EQ(Messages(4).size(), iKeys);
    Wnd().pnlClient->SetViewOnly(false);
    Wnd().cmdDisconnectClick();
}

TEST_F(RawKeysViewTest, TheServersLockKeysShowInTheStatusBar) {
    More().LockKeyLeds = true;
    Connect();
    const size_t iKeys = Messages(4).size();
    const int64_t iFrames = Wnd().vncCli->FramesReceived();
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kQemuLedState).U8(0x04);
    ASSERT_TRUE(Srv->Send(b.Take()));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().vncCli->FramesReceived() > iFrames; }));
    QLabel* Label = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        Label = Wnd().findChild<QLabel*>(QStringLiteral("lblLockKeys"));
        return Label != nullptr && Label->isVisibleTo(&Wnd());
    }));
    EXPECT_EQ(Label->text(), QStringLiteral("Server: Caps Lock on, Num Lock off, Scroll Lock off"));
    // Offscreen the local lock keys are unknown: nothing is pressed.
    Spin(100);
    EXPECT_EQ(Messages(4).size(), iKeys);
    Wnd().cmdDisconnectClick();
}

} // namespace
