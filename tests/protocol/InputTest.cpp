// KeyEvent, PointerEvent and ClientCutText: the exact bytes that reach a
// scripted server, the byte counter, and what happens without a connection;
// the back and forward buttons with ExtendedMouseButtons off, announced,
// confirmed, and confirmed then switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "input/KeyTranslation.h"
#include "protocol/VNCProto.h"
#include "support/RfbStreamBuilder.h"
#include "support/ScriptedRfbServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");
// SetEncodings with every switch off: type 2, one encoding (Raw).
constexpr size_t kSetEncodingsSize = 8;

TRfbBytes KeyMessage(bool bDown, uint32_t iKeysym) {
    return {4,
            uint8_t(bDown ? 1 : 0),
            0,
            0,
            uint8_t(iKeysym >> 24),
            uint8_t(iKeysym >> 16),
            uint8_t(iKeysym >> 8),
            uint8_t(iKeysym & 0xFF)};
}

// A ready connection (handshake done, encodings sent) to a scripted server,
// with a keyboard state table the test sets.
class Input : public testing::Test {
  protected:
    void SetUp() override { Open(true); }

    void Open(bool bSendEncodings) {
        Server = std::make_unique<TScriptedRfbServer>();
        ASSERT_TRUE(vnc.Connect(kLocalHost, Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        vnc.SetKeyStateFunc([this](uint16_t iVirtualKey) { return HeldKeys.contains(iVirtualKey); });
        if (bSendEncodings) {
            ASSERT_TRUE(vnc.SetEncodings());
            ASSERT_TRUE(vnc.Connected());
            iOffset = kSetEncodingsSize;
        }
    }

    // The bytes after what the test has already looked at, once iCount are there.
    TRfbBytes Next(size_t iCount) {
        TRfbBytes vNext = Server->NextReceivedAfterHandshake(iOffset, iCount);
        EXPECT_GE(vNext.size(), iCount) << "the client's bytes did not come";
        return vNext;
    }

    // Sends a marker key and checks that it is the very next thing the
    // server got: proof that nothing was sent before it.
    void ExpectNothingSentSinceLastLook() {
        ASSERT_TRUE(vnc.KeyEvent(0xFF1B, 0, 0, false));
        EXPECT_EQ(Next(8), KeyMessage(false, 0xFF1B));
    }

    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto vnc;
    std::set<uint16_t> HeldKeys;
    size_t iOffset = 0;
};

// ---------------------------------------------------------------------------
// The key table, row by row

struct TKeyRow {
    const char* sWhat;
    uint16_t Key;
    TShiftState Shift;
    char32_t KeyChar;
    bool bDown;
    uint16_t iHeld; // a left/right modifier the state table shows down, or 0
    uint32_t iExpectedKeysym;
};

// In order: every row of the table, then the Ctrl rule and the character rule.
const TKeyRow kKeyRows[] = {
    {"Caps_Lock press", 20, 0, 0, true, 0, 0xFFE5},
    {"Caps_Lock release", 20, 0, 0, false, 0, 0xFFE5},
    {"left Shift press", 16, ssShift, 0, true, VK::LSHIFT, 0xFFE1},
    {"Shift release names the press, whatever is held now", 16, 0, 0, false, VK::RSHIFT, 0xFFE1},
    {"left Ctrl press", 17, ssCtrl, 0, true, VK::LCONTROL, 0xFFE3},
    {"Ctrl release", 17, 0, 0, false, 0, 0xFFE3},
    {"right Ctrl press", 17, ssCtrl, 0, true, VK::RCONTROL, 0xFFE4},
    {"right Ctrl release", 17, 0, 0, false, VK::LCONTROL, 0xFFE4},
    {"left Alt press", 18, ssAlt, 0, true, VK::LMENU, 0xFFE9},
    {"Alt release", 18, 0, 0, false, 0, 0xFFE9},
    {"right Alt press", 18, ssAlt, 0, true, VK::RMENU, 0xFFEA},
    {"right Alt release", 18, 0, 0, false, 0, 0xFFEA},
    {"Return beats its character", 13, 0, 13, true, 0, 0xFF0D},
    {"BackSpace", 8, 0, 8, true, 0, 0xFF08},
    {"Tab", 9, 0, 9, false, 0, 0xFF09},
    {"Escape", 27, 0, 27, true, 0, 0xFF1B},
    {"Num_Lock", 144, 0, 0, true, 0, 0xFF7F},
    {"Prior", 33, 0, 0, true, 0, 0xFF55},
    {"Next", 34, 0, 0, true, 0, 0xFF56},
    {"Home", 36, 0, 0, true, 0, 0xFF50},
    {"End", 35, 0, 0, true, 0, 0xFF57},
    {"Insert", 45, 0, 0, true, 0, 0xFF63},
    {"Delete", 46, 0, 0x7F, true, 0, 0xFFFF},
    {"Left", 37, 0, 0, true, 0, 0xFF51},
    {"Up", 38, 0, 0, true, 0, 0xFF52},
    {"Right", 39, 0, 0, true, 0, 0xFF53},
    {"Down", 40, 0, 0, false, 0, 0xFF54},
    {"F1", 112, 0, 0, true, 0, 0xFFBE},
    {"F5", 116, 0, 0, true, 0, 0xFFC2},
    {"F12", 123, 0, 0, true, 0, 0xFFC9},
    {"Scroll_Lock", 145, 0, 0, true, 0, 0xFF14},
    {"Pause", 19, 0, 0, true, 0, 0xFF13},
    {"Super_L", 91, 0, 0, true, 0, 0xFFEB},
    {"Super_R", 92, 0, 0, true, 0, 0xFFEC},
    {"Menu", 93, 0, 0, true, 0, 0xFF67},
    {"Print", 42, 0, 0, true, 0, 0xFF61},
    {"Ctrl+Return is still Return", 13, ssCtrl, 10, true, 0, 0xFF0D},
    {"Ctrl+F5 is still F5", 116, ssCtrl, 0, true, 0, 0xFFC2},
    // Ctrl: control characters back to their letters
    {"Ctrl+A", 65, ssCtrl, 1, true, 0, 0x61},
    {"Ctrl+A release", 65, ssCtrl, 1, false, 0, 0x61},
    {"Ctrl+Shift+Z", 90, ssCtrl | ssShift, 26, true, 0, 0x7A},
    // Ctrl with a key that gave no character: the key itself, not 0x60
    {"Ctrl+1 without character", 49, ssCtrl, 0, true, 0, 0x31},
    {"Ctrl+A without character", 65, ssCtrl, 0, true, 0, 0x61},
    {"Ctrl+Space with NUL", 32, ssCtrl, 0, true, 0, 0x20},
    // Ctrl with the bracket and backslash keys (characters 27 to 29)
    {"Ctrl+[", 219, ssCtrl, 27, true, 0, 0x5B},
    {"Ctrl+\\", 220, ssCtrl, 28, true, 0, 0x5C},
    {"Ctrl+]", 221, ssCtrl, 29, true, 0, 0x5D},
    // Ctrl with the other punctuation keys: the character printed on them
    {"Ctrl+minus", 189, ssCtrl, u'-', true, 0, 0x2D},
    {"Ctrl+equal without character", 187, ssCtrl, 0, true, 0, 0x3D},
    {"Ctrl+slash with US", 191, ssCtrl, 31, true, 0, 0x2F},
    {"Ctrl+semicolon", 186, ssCtrl, u';', true, 0, 0x3B},
    {"Ctrl+comma", 188, ssCtrl, u',', true, 0, 0x2C},
    {"Ctrl+period", 190, ssCtrl, u'.', true, 0, 0x2E},
    {"Ctrl+grave", 192, ssCtrl, 0, true, 0, 0x60},
    {"Ctrl+apostrophe", 222, ssCtrl, u'\'', true, 0, 0x27},
    // Ctrl with keypad keys: their characters, not letters
    {"Ctrl+keypad plus", 107, ssCtrl, u'+', true, 0, 0x2B},
    {"Ctrl+keypad 0", 96, ssCtrl, u'0', true, 0, 0x30},
    {"Ctrl+keypad divide", 111, ssCtrl, 0, true, 0, 0x2F},
    // Ctrl with a character that came without a key code
    {"Ctrl+eacute without code", 0, ssCtrl, 0xE9, true, 0, 0xE9},
    // Ctrl with other codes: above 122 the low seven bits, else the code
    {"Ctrl+F13", 124, ssCtrl, 0, true, 0, 0x7C},
    {"Ctrl+Clear", 12, ssCtrl, 0, true, 0, 0x0C},
    // Without Ctrl: the character, else the code
    {"a", 65, 0, u'a', true, 0, 0x61},
    {"a release", 65, 0, u'a', false, 0, 0x61},
    {"Shift+a", 65, ssShift, u'A', true, 0, 0x41},
    {"keypad Enter", 13, 0, 13, true, 0, 0xFF0D},
    {"keypad 5", 101, 0, u'5', true, 0, 0x35},
    {"eacute without code", 0, 0, 0xE9, true, 0, 0xE9},
    {"AltGr+Q: at sign", 81, 0, u'@', true, 0, 0x40},
    // Beyond Latin-1: the Unicode keysym, never the bare code point
    {"euro sign", 0, 0, 0x20AC, true, 0, 0x010020AC},
    {"Cyrillic zhe", 0, 0, 0x0436, true, 0, 0x01000436},
    {"Cyrillic zhe release", 0, 0, 0x0436, false, 0, 0x01000436},
    {"Shift+Cyrillic ZHE", 0, ssShift, 0x0416, true, 0, 0x01000416},
    {"CJK zhong", 0, 0, 0x4E2D, true, 0, 0x01004E2D},
    {"Latin-1 ydiaeresis stays", 0, 0, 0xFF, true, 0, 0xFF},
    {"Latin Extended-A first (A macron)", 0, 0, 0x100, true, 0, 0x01000100},
    {"beyond the BMP (grinning face)", 0, 0, 0x1F600, true, 0, 0x0101F600},
    {"Ctrl+Cyrillic without code", 0, ssCtrl, 0x0436, true, 0, 0x01000436},
    {"Alt+f keeps its character", 70, ssAlt, u'f', true, 0, 0x66},
    {"F13 without character", 124, 0, 0, true, 0, 124},
    {"direct keysym Alt_L release", 0xFFE9, 0, 0, false, 0, 0xFFE9},
    {"direct keysym Shift_R release", 0xFFE2, 0, 0, false, 0, 0xFFE2},
};

TEST_F(Input, KeyTableRows) {
    int64_t iBytesSent = vnc.BytesSent();
    for (const TKeyRow& Row : kKeyRows) {
        HeldKeys.clear();
        if (Row.iHeld != 0)
            HeldKeys.insert(Row.iHeld);
        ASSERT_TRUE(vnc.KeyEvent(Row.Key, Row.Shift, Row.KeyChar, Row.bDown)) << Row.sWhat;
        iBytesSent += 8;
        EXPECT_EQ(vnc.BytesSent(), iBytesSent) << Row.sWhat;
    }
    const TRfbBytes vSent = Next(8 * std::size(kKeyRows));
    ASSERT_EQ(vSent.size(), 8 * std::size(kKeyRows));
    for (size_t i = 0; i < std::size(kKeyRows); ++i) {
        const TRfbBytes vMessage(vSent.begin() + long(8 * i), vSent.begin() + long(8 * i + 8));
        EXPECT_EQ(vMessage, KeyMessage(kKeyRows[i].bDown, kKeyRows[i].iExpectedKeysym)) << kKeyRows[i].sWhat;
    }
}

TEST_F(Input, RightShiftPressAndReleaseNameTheRightKey) {
    HeldKeys = {VK::RSHIFT};
    ASSERT_TRUE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, true));
    EXPECT_EQ(Next(8), (TRfbBytes{0x04, 0x01, 0, 0, 0, 0, 0xFF, 0xE2}));
    // The left key went down meanwhile and the right one is up: the release
    // still names the right key, because that is what the server holds.
    HeldKeys = {VK::LSHIFT};
    ASSERT_TRUE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, false));
    EXPECT_EQ(Next(8), (TRfbBytes{0x04, 0x00, 0, 0, 0, 0, 0xFF, 0xE2}));
    // When both are down, the left one is reported.
    HeldKeys = {VK::LSHIFT, VK::RSHIFT};
    ASSERT_TRUE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, true));
    EXPECT_EQ(Next(8), KeyMessage(true, 0xFFE1));
}

TEST_F(Input, DirectKeysymRelease) {
    ASSERT_TRUE(vnc.KeyEvent(0xFFE9, 0, 0, false));
    EXPECT_EQ(Next(8), (TRfbBytes{0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xE9}));
}

TEST_F(Input, WithoutAKeyStateTableAModifierIsSentAsItsCode) {
    vnc.SetKeyStateFunc(nullptr);
    ASSERT_TRUE(vnc.KeyEvent(VK::CONTROL, ssCtrl, 0, true));
    ASSERT_TRUE(vnc.KeyEvent(VK::CONTROL, 0, 0, false));
    EXPECT_EQ(Next(16), (TRfbBytes{4, 1, 0, 0, 0, 0, 0x00, 0x11, 4, 0, 0, 0, 0, 0, 0x00, 0x11}));
}

// The translation layer feeding KeyEvent, as the window wires them.
TEST_F(Input, TranslatedLinuxKeysReachTheServerAsKeysyms) {
    TKeyTranslation Translation;
    vnc.SetKeyStateFunc(Translation.KeyStateFunc());
    const auto Send = [&](bool bDown, int iQtKey, Qt::KeyboardModifiers Modifiers, const QString& sText,
                          uint32_t iKeysym, uint32_t iScanCode) {
        const TKeyNotification n = Translation.Translate(bDown, iQtKey, Modifiers, sText, iKeysym, iScanCode);
        if (n.HasKey()) {
            ASSERT_TRUE(vnc.KeyEvent(n.Key, n.Shift, n.KeyChar, n.bDown));
        }
    };
    // Right Shift, Shift+a, release both.
    Send(true, Qt::Key_Shift, Qt::NoModifier, "", 0xFFE2, 62);
    Send(true, Qt::Key_A, Qt::ShiftModifier, "A", 0x41, 38);
    Send(false, Qt::Key_A, Qt::ShiftModifier, "A", 0x41, 38);
    Send(false, Qt::Key_Shift, Qt::ShiftModifier, "", 0xFFE2, 62);
    // Right Ctrl with a (control character 1), released in the other order.
    Send(true, Qt::Key_Control, Qt::NoModifier, "", 0xFFE4, 105);
    Send(true, Qt::Key_A, Qt::ControlModifier, "\x01", 0x61, 38);
    Send(false, Qt::Key_Control, Qt::ControlModifier, "", 0xFFE4, 105);
    Send(false, Qt::Key_A, Qt::NoModifier, "a", 0x61, 38);
    // German AltGr+Q: '@' alone, without AltGr and without Ctrl.
    Send(true, Qt::Key_AltGr, Qt::NoModifier, "", 0xFE03, 108);
    Send(true, Qt::Key_At, Qt::GroupSwitchModifier, "@", 0x40, 24);
    Send(false, Qt::Key_At, Qt::GroupSwitchModifier, "@", 0x40, 24);
    Send(false, Qt::Key_AltGr, Qt::GroupSwitchModifier, "", 0xFE03, 108);
    // Keypad Enter and F5.
    Send(true, Qt::Key_Enter, Qt::KeypadModifier, "\r", 0xFF8D, 104);
    Send(true, Qt::Key_F5, Qt::NoModifier, "", 0xFFC2, 71);

    TRfbBytes vExpected;
    for (const auto& [bDown, iKeysym] : std::initializer_list<std::pair<bool, uint16_t>>{{true, 0xFFE2},
                                                                                         {true, 0x41},
                                                                                         {false, 0x41},
                                                                                         {false, 0xFFE2},
                                                                                         {true, 0xFFE4},
                                                                                         {true, 0x61},
                                                                                         {false, 0xFFE4},
                                                                                         {false, 0x61},
                                                                                         {true, 0x40},
                                                                                         {false, 0x40},
                                                                                         {true, 0xFF0D},
                                                                                         {true, 0xFFC2}}) {
        const TRfbBytes vMessage = KeyMessage(bDown, iKeysym);
        vExpected.insert(vExpected.end(), vMessage.begin(), vMessage.end());
    }
    EXPECT_EQ(Next(vExpected.size()), vExpected);
}

// ---------------------------------------------------------------------------
// Pointer

TEST_F(Input, PointerEventBytes) {
    struct TCase {
        uint8_t iButtons;
        int x, y;
        TRfbBytes vExpected;
    };
    const TCase kCases[] = {
        {1, 300, 200, {0x05, 0x01, 0x01, 0x2C, 0x00, 0xC8}},         // left button held
        {5, 10, 20, {0x05, 0x05, 0x00, 0x0A, 0x00, 0x14}},           // left and right
        {0, 0, 0, {0x05, 0x00, 0x00, 0x00, 0x00, 0x00}},             // motion only
        {4, -1, -2, {0x05, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}},           // left of and above the frame
        {2, 65536 + 5, 70000, {0x05, 0x02, 0x00, 0x05, 0x11, 0x70}}, // beyond: the low 16 bits
        {0xFF, 65535, 65535, {0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const TCase& c : kCases) {
        const int64_t iBefore = vnc.BytesSent();
        ASSERT_TRUE(vnc.PointerEvent(c.iButtons, c.x, c.y));
        EXPECT_EQ(vnc.BytesSent(), iBefore + 6);
        EXPECT_EQ(Next(6), c.vExpected) << c.x << "," << c.y;
    }
}

// ---------------------------------------------------------------------------
// Back and forward: ExtendedMouseButtons

enum class TButtonsState { Off, Unconfirmed, Confirmed, ConfirmedThenOff };

// Raw, then ExtendedMouseButtons (-316) when on.
const TRfbBytes kEncodingsOff = {2, 0, 0, 1, 0, 0, 0, 0};
const TRfbBytes kEncodingsOn = {2, 0, 0, 2, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xC4};

class InputMouseButtons : public Input, public testing::WithParamInterface<TButtonsState> {
  protected:
    void SetUp() override {}

    void OpenIn(TButtonsState State) {
        Open(false);
        TProtocolExtensions Extensions;
        Extensions.bExtendedMouseButtons = State != TButtonsState::Off;
        vnc.SetExtensions(Extensions);
        ASSERT_TRUE(vnc.SetEncodings());
        const TRfbBytes& vEncodings = State == TButtonsState::Off ? kEncodingsOff : kEncodingsOn;
        EXPECT_EQ(Next(vEncodings.size()), vEncodings);
        if (State == TButtonsState::Confirmed || State == TButtonsState::ConfirmedThenOff)
            Confirm();
        if (State == TButtonsState::ConfirmedThenOff) {
            vnc.SetExtensions(TProtocolExtensions{});
            ASSERT_TRUE(vnc.SetEncodings());
            EXPECT_EQ(Next(kEncodingsOff.size()), kEncodingsOff);
        }
    }

    // The server's confirmation: an update of one empty rectangle of the
    // pseudo-encoding, read without a request.
    void Confirm() {
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kExtendedMouseButtons);
        ASSERT_TRUE(Server->Send(b.Take()));
        const int64_t iFrames = vnc.FramesReceived();
        for (int i = 0; i < 2000 && vnc.FramesReceived() == iFrames; ++i) {
            ASSERT_TRUE(vnc.ReadArrived()) << vnc.FailureReason().toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(vnc.FramesReceived(), iFrames + 1);
    }

    // Sends the events of kButtonEvents and expects their messages for State.
    void ExpectButtonEvents(TButtonsState State);
};

struct TButtonEvent {
    const char* sWhat;
    uint8_t iMask;
    uint8_t iExtra; // back 1, forward 2
    // The message while the server takes the buttons, and otherwise: the
    // message of the basic protocol, the extra buttons left out.
    TRfbBytes vConfirmed;
    TRfbBytes vBasic;
};

// In order, at (300, 200): back pressed and released, forward with the left
// button held, both at once, a wheel notch with back held, and the basic
// mask's own bit 7 (button 8).
const TButtonEvent kButtonEvents[] = {
    {"back pressed", 0, 1, {5, 0x80, 1, 0x2C, 0, 0xC8, 1}, {5, 0, 1, 0x2C, 0, 0xC8}},
    {"back released", 0, 0, {5, 0, 1, 0x2C, 0, 0xC8}, {5, 0, 1, 0x2C, 0, 0xC8}},
    {"left held, forward pressed", 1, 2, {5, 0x81, 1, 0x2C, 0, 0xC8, 2}, {5, 1, 1, 0x2C, 0, 0xC8}},
    {"forward released, left held", 1, 0, {5, 1, 1, 0x2C, 0, 0xC8}, {5, 1, 1, 0x2C, 0, 0xC8}},
    {"back and forward", 0, 3, {5, 0x80, 1, 0x2C, 0, 0xC8, 3}, {5, 0, 1, 0x2C, 0, 0xC8}},
    {"wheel up, back held", 8, 1, {5, 0x88, 1, 0x2C, 0, 0xC8, 1}, {5, 8, 1, 0x2C, 0, 0xC8}},
    {"button 8 in the mask", 0x80, 0, {5, 0x80, 1, 0x2C, 0, 0xC8, 1}, {5, 0x80, 1, 0x2C, 0, 0xC8}},
    {"all released", 0, 0, {5, 0, 1, 0x2C, 0, 0xC8}, {5, 0, 1, 0x2C, 0, 0xC8}},
};

void InputMouseButtons::ExpectButtonEvents(TButtonsState State) {
    for (const TButtonEvent& Event : kButtonEvents) {
        SCOPED_TRACE(Event.sWhat);
        const TRfbBytes& vExpected = State == TButtonsState::Confirmed ? Event.vConfirmed : Event.vBasic;
        const int64_t iBefore = vnc.BytesSent();
        ASSERT_TRUE(vnc.PointerEvent(Event.iMask, 300, 200, Event.iExtra));
        EXPECT_EQ(Next(vExpected.size()), vExpected);
        EXPECT_EQ(vnc.BytesSent(), iBefore + int64_t(vExpected.size()));
    }
}

TEST_P(InputMouseButtons, BackAndForwardGoOutOnlyWhileTheServerTakesThem) {
    OpenIn(GetParam());
    ExpectButtonEvents(GetParam());
}

std::string ButtonsStateName(const testing::TestParamInfo<TButtonsState>& Info) {
    static const char* const kNames[] = {"Off", "Unconfirmed", "Confirmed", "ConfirmedThenOff"};
    return kNames[int(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, InputMouseButtons,
                         testing::Values(TButtonsState::Off, TButtonsState::Unconfirmed,
                                         TButtonsState::Confirmed, TButtonsState::ConfirmedThenOff),
                         ButtonsStateName);

// The confirmation belongs to one connection: the next server has to give
// its own.
using InputMouseButtonsAgain = InputMouseButtons;

TEST_F(InputMouseButtonsAgain, TheConfirmationEndsWithTheConnection) {
    OpenIn(TButtonsState::Confirmed);
    vnc.Disconnect();
    ASSERT_TRUE(Server->WaitForClientClose());
    iOffset = 0;
    OpenIn(TButtonsState::Unconfirmed);
    ExpectButtonEvents(TButtonsState::Unconfirmed);
}

// ---------------------------------------------------------------------------
// Clipboard

TRfbBytes CutTextMessage(const TRfbBytes& vText) {
    TRfbBytes v = {6, 0, 0, 0};
    AppendU32BE(v, uint32_t(vText.size()));
    v.insert(v.end(), vText.begin(), vText.end());
    return v;
}

TEST_F(Input, ClientCutTextBytes) {
    struct TCase {
        const char* sWhat;
        QString sText;
        TRfbBytes vExpectedText;
    };
    const TCase kCases[] = {
        {"ASCII", QStringLiteral("abc"), {0x61, 0x62, 0x63}},
        {"empty", QString(), {}},
        {"Latin-1", QString::fromUtf16(u"\u00E9 \u00FF\r\n"), {0xE9, 0x20, 0xFF, 0x0D, 0x0A}},
        {"euro sign: its low byte", QString::fromUtf16(u"\u20AC5"), {0xAC, 0x35}},
        {"surrogate pair: one byte per code unit", QString::fromUtf16(u"\U0001F600"), {0x3D, 0x00}},
    };
    for (const TCase& c : kCases) {
        const int64_t iBefore = vnc.BytesSent();
        vnc.SetCopyBuffer(c.sText);
        EXPECT_EQ(vnc.CopyBuffer(), c.sText) << c.sWhat;
        const TRfbBytes vExpected = CutTextMessage(c.vExpectedText);
        EXPECT_EQ(vnc.BytesSent(), iBefore + int64_t(vExpected.size())) << c.sWhat;
        EXPECT_EQ(Next(vExpected.size()), vExpected) << c.sWhat;
    }
    // The first example of the protocol in full.
    vnc.SetCopyBuffer(QStringLiteral("abc"));
    EXPECT_EQ(Next(11), (TRfbBytes{0x06, 0, 0, 0, 0, 0, 0, 0x03, 0x61, 0x62, 0x63}));
}

// Servers built on libvncserver, and QEMU, drop a client whose cut text is
// longer than 1 MiB: a longer local clipboard stays here, the user is told
// once, and the session goes on.
TEST_F(Input, CutTextLongerThanServersTakeIsWithheldWithOneNotice) {
    struct TNoticeSink : TClipboardSink {
        std::vector<QString> vNotices;
        void SetClipboardText(const QString&) override {}
        void ClipboardNotice(const QString& s) override { vNotices.push_back(s); }
    } Sink;
    vnc.SetClipboardSink(&Sink);
    const qsizetype kLimit = TVNCProto::kMaxClientCutText;

    const QString sAtLimit(kLimit, u'a');
    vnc.SetCopyBuffer(sAtLimit);
    const TRfbBytes vSent = Next(8 + size_t(kLimit));
    ASSERT_EQ(vSent.size(), 8 + size_t(kLimit));
    EXPECT_EQ(TRfbBytes(vSent.begin(), vSent.begin() + 8), (TRfbBytes{6, 0, 0, 0, 0x00, 0x10, 0x00, 0x00}));
    EXPECT_TRUE(std::all_of(vSent.begin() + 8, vSent.end(), [](uint8_t b) { return b == 'a'; }));

    const int64_t iBefore = vnc.BytesSent();
    const QString sHuge(16 << 20, u'b');
    vnc.SetCopyBuffer(sHuge);
    vnc.SetCopyBuffer(sHuge); // the same text again: no second notice
    EXPECT_EQ(vnc.BytesSent(), iBefore);
    ExpectNothingSentSinceLastLook();
    EXPECT_EQ(vnc.CopyBuffer(), sHuge);
    ASSERT_EQ(Sink.vNotices.size(), 1u);
    EXPECT_EQ(Sink.vNotices[0],
              QStringLiteral("The clipboard (16777216 characters) was not sent: the server takes "
                             "at most 1048576 characters"));

    // A text that fits goes out as before; a later long one is told again.
    vnc.SetCopyBuffer(QStringLiteral("fits"));
    EXPECT_EQ(Next(12), CutTextMessage(ToBytes("fits")));
    vnc.SetCopyBuffer(QString(kLimit + 1, u'c'));
    EXPECT_EQ(Sink.vNotices.size(), 2u);
    ExpectNothingSentSinceLastLook();
    EXPECT_TRUE(vnc.Connected());
    vnc.SetClipboardSink(nullptr);
}

TEST_F(Input, CutTextWithSharingOffIsOnlyStored) {
    vnc.SetSharedCopyBuffer(false);
    const int64_t iBefore = vnc.BytesSent();
    vnc.SetCopyBuffer(QStringLiteral("secret"));
    EXPECT_EQ(vnc.CopyBuffer(), QStringLiteral("secret"));
    EXPECT_EQ(vnc.BytesSent(), iBefore);
    ExpectNothingSentSinceLastLook();
}

TEST_F(Input, NothingIsSentAfterDisconnect) {
    vnc.Disconnect();
    const int64_t iBefore = vnc.BytesSent();
    EXPECT_FALSE(vnc.KeyEvent(65, 0, u'a', true));
    EXPECT_FALSE(vnc.PointerEvent(1, 1, 1));
    vnc.SetCopyBuffer(QStringLiteral("kept"));
    EXPECT_EQ(vnc.CopyBuffer(), QStringLiteral("kept"));
    EXPECT_EQ(vnc.BytesSent(), iBefore);
    ASSERT_TRUE(Server->WaitForClientClose());
    EXPECT_EQ(Server->ReceivedAfterHandshake().size(), kSetEncodingsSize);
}

TEST(InputClosed, NothingIsSentWithoutEverConnecting) {
    TVNCProto vnc;
    EXPECT_FALSE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, true));
    EXPECT_FALSE(vnc.KeyEvent(0xFFE9, 0, 0, false));
    EXPECT_FALSE(vnc.PointerEvent(1, 300, 200));
    vnc.SetCopyBuffer(QStringLiteral("abc"));
    EXPECT_EQ(vnc.CopyBuffer(), QStringLiteral("abc"));
    EXPECT_EQ(vnc.BytesSent(), 0);
}

// Before SetEncodings the connection test fails: key and pointer events are
// refused and leave the modifier memory alone, but cut text goes out, since
// its setter asks only whether the TCP connection is open.
class InputBeforeEncodings : public Input {
  protected:
    void SetUp() override { Open(false); }
};

TEST_F(InputBeforeEncodings, KeysAndPointerWaitForTheEncodingsButCutTextDoesNot) {
    ASSERT_FALSE(vnc.Connected());
    HeldKeys = {VK::RSHIFT};
    EXPECT_FALSE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, true));
    EXPECT_FALSE(vnc.PointerEvent(1, 2, 3));
    EXPECT_EQ(vnc.BytesSent(), 12); // the version reply only

    vnc.SetCopyBuffer(QStringLiteral("hi"));
    EXPECT_EQ(vnc.BytesSent(), 12 + 10);
    EXPECT_EQ(Next(10), CutTextMessage({0x68, 0x69}));

    ASSERT_TRUE(vnc.SetEncodings());
    iOffset += kSetEncodingsSize;
    // The refused press stored nothing: the release names the initial value 0.
    ASSERT_TRUE(vnc.KeyEvent(VK::SHIFT, 0, 0, false));
    EXPECT_EQ(Next(8), KeyMessage(false, 0));
}

// A write that fails raises to the caller and is not counted. The server
// stops reading, so the socket buffers fill and a write times out; as the
// kernel may still grow its buffers, each kind of message is repeated until
// one fails, and every message that went out is counted.
TEST_F(Input, FailedWritesRaiseAndAreNotCounted) {
    Server->SetReading(false);
    vnc.TCPClient().WriteTimeoutMS = 200;
    const auto ExpectRaisedWithinBound = [this](const char* sWhat, int64_t iMessageSize, int iBound,
                                                const std::function<void()>& Send) {
        int64_t iExpected = vnc.BytesSent();
        bool bRaised = false;
        for (int i = 0; i < iBound && !bRaised; ++i) {
            try {
                Send();
                iExpected += iMessageSize;
            } catch (const ETCPError&) {
                bRaised = true;
            }
        }
        EXPECT_TRUE(bRaised) << sWhat;
        EXPECT_EQ(vnc.BytesSent(), iExpected) << sWhat;
    };
    const QString sMegabyte(1 << 20, QChar(u'x'));
    ExpectRaisedWithinBound("cut text", 8 + (1 << 20), 256, [&] { vnc.SetCopyBuffer(sMegabyte); });
    EXPECT_EQ(vnc.CopyBuffer(), sMegabyte);
    HeldKeys = {VK::LSHIFT};
    ExpectRaisedWithinBound("key", 8, 1 << 20,
                            [&] { ASSERT_TRUE(vnc.KeyEvent(VK::SHIFT, ssShift, 0, true)); });
    ExpectRaisedWithinBound("pointer", 6, 1 << 20, [&] { ASSERT_TRUE(vnc.PointerEvent(1, 1, 1)); });
}

} // namespace
