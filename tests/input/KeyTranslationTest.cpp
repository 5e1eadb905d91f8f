// The Linux key translation layer: synthesised Qt key events in, the code,
// character and modifier set the key table consumes out.
#include <vector>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QString>

#include "input/KeyTranslation.h"

namespace {

// Key events belong to the keyboard device of a GUI application; without one
// Qt makes a device that is never freed. The suites here share one
// application while they run, unless the program already has one.
class KeyEventTest : public testing::Test {
  public:
    static void SetUpTestSuite() {
        if (QCoreApplication::instance() == nullptr) {
            static int iArgc = 1;
            static char sArg0[] = "velk_test_platform";
            static char* vArgv[] = {sArg0, nullptr};
            s_pApp = new QGuiApplication(iArgc, vArgv);
        }
    }
    static void TearDownTestSuite() {
        delete s_pApp;
        s_pApp = nullptr;
    }

  private:
    static inline QGuiApplication* s_pApp = nullptr;
};

struct TKeyCase {
    const char* sName;
    int iQtKey;
    Qt::KeyboardModifiers Modifiers;
    uint32_t iKeysym;
    QString sText;
    uint16_t iExpectedKey;
    char32_t iExpectedChar;
    TShiftState ExpectedShift;
};

QKeyEvent MakeEvent(bool bDown, int iQtKey, Qt::KeyboardModifiers Modifiers, uint32_t iKeysym,
                    const QString& sText, uint32_t iScanCode = 0) {
    return QKeyEvent(bDown ? QEvent::KeyPress : QEvent::KeyRelease, iQtKey, Modifiers, iScanCode, iKeysym, 0,
                     sText);
}

const Qt::KeyboardModifiers kNone = Qt::NoModifier;
const Qt::KeyboardModifiers kShift = Qt::ShiftModifier;
const Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

const TKeyCase kKeyCases[] = {
    // letters in both cases, digits, space
    {"a", Qt::Key_A, kNone, 0x61, "a", 65, u'a', 0},
    {"Shift+a", Qt::Key_A, kShift, 0x41, "A", 65, u'A', ssShift},
    {"z", Qt::Key_Z, kNone, 0x7A, "z", 90, u'z', 0},
    {"0", Qt::Key_0, kNone, 0x30, "0", 48, u'0', 0},
    {"9", Qt::Key_9, kNone, 0x39, "9", 57, u'9', 0},
    {"space", Qt::Key_Space, kNone, 0x20, " ", 32, u' ', 0},
    // the special keys of the table
    {"Return", Qt::Key_Return, kNone, 0xFF0D, "\r", 13, u'\r', 0},
    {"BackSpace", Qt::Key_Backspace, kNone, 0xFF08, "\b", 8, u'\b', 0},
    {"Tab", Qt::Key_Tab, kNone, 0xFF09, "\t", 9, u'\t', 0},
    {"Shift+Tab", Qt::Key_Backtab, kShift, 0xFE20, "", 9, 0, ssShift},
    {"Escape", Qt::Key_Escape, kNone, 0xFF1B, "\x1b", 27, 0x1B, 0},
    {"Left", Qt::Key_Left, kNone, 0xFF51, "", 37, 0, 0},
    {"Up", Qt::Key_Up, kNone, 0xFF52, "", 38, 0, 0},
    {"Right", Qt::Key_Right, kNone, 0xFF53, "", 39, 0, 0},
    {"Down", Qt::Key_Down, kNone, 0xFF54, "", 40, 0, 0},
    {"Home", Qt::Key_Home, kNone, 0xFF50, "", 36, 0, 0},
    {"End", Qt::Key_End, kNone, 0xFF57, "", 35, 0, 0},
    {"Prior", Qt::Key_PageUp, kNone, 0xFF55, "", 33, 0, 0},
    {"Next", Qt::Key_PageDown, kNone, 0xFF56, "", 34, 0, 0},
    {"Insert", Qt::Key_Insert, kNone, 0xFF63, "", 45, 0, 0},
    {"Delete", Qt::Key_Delete, kNone, 0xFFFF, "\x7f", 46, 0x7F, 0},
    {"F1", Qt::Key_F1, kNone, 0xFFBE, "", 112, 0, 0},
    {"F12", Qt::Key_F12, kNone, 0xFFC9, "", 123, 0, 0},
    {"Caps_Lock", Qt::Key_CapsLock, kNone, 0xFFE5, "", 20, 0, 0},
    {"Num_Lock", Qt::Key_NumLock, kNone, 0xFF7F, "", 144, 0, 0},
    {"Scroll_Lock", Qt::Key_ScrollLock, kNone, 0xFF14, "", 145, 0, 0},
    {"Pause", Qt::Key_Pause, kNone, 0xFF13, "", 19, 0, 0},
    {"Print", Qt::Key_Print, kNone, 0xFF61, "", 42, 0, 0},
    {"Super_L", Qt::Key_Super_L, kNone, 0xFFEB, "", 91, 0, 0},
    {"Super_R", Qt::Key_Super_R, kNone, 0xFFEC, "", 92, 0, 0},
    {"Menu", Qt::Key_Menu, kNone, 0xFF67, "", 93, 0, 0},
    // keypad
    {"KP_Enter", Qt::Key_Enter, kKeypad, 0xFF8D, "\r", 13, u'\r', 0},
    {"KP_0", Qt::Key_0, kKeypad, 0xFFB0, "0", 96, u'0', 0},
    {"KP_5", Qt::Key_5, kKeypad, 0xFFB5, "5", 101, u'5', 0},
    {"KP_Multiply", Qt::Key_Asterisk, kKeypad, 0xFFAA, "*", 106, u'*', 0},
    {"KP_Add", Qt::Key_Plus, kKeypad, 0xFFAB, "+", 107, u'+', 0},
    {"KP_Subtract", Qt::Key_Minus, kKeypad, 0xFFAD, "-", 109, u'-', 0},
    {"KP_Decimal", Qt::Key_Period, kKeypad, 0xFFAE, ".", 110, u'.', 0},
    {"KP_Divide", Qt::Key_Slash, kKeypad, 0xFFAF, "/", 111, u'/', 0},
    {"KP_Home (Num Lock off)", Qt::Key_Home, kKeypad, 0xFF95, "", 36, 0, 0},
    {"KP_Delete (Num Lock off)", Qt::Key_Delete, kKeypad, 0xFF9F, "", 46, 0, 0},
    // punctuation: the codes of a US layout
    {"semicolon", Qt::Key_Semicolon, kNone, 0x3B, ";", 186, u';', 0},
    {"equal", Qt::Key_Equal, kNone, 0x3D, "=", 187, u'=', 0},
    {"comma", Qt::Key_Comma, kNone, 0x2C, ",", 188, u',', 0},
    {"minus", Qt::Key_Minus, kNone, 0x2D, "-", 189, u'-', 0},
    {"period", Qt::Key_Period, kNone, 0x2E, ".", 190, u'.', 0},
    {"slash", Qt::Key_Slash, kNone, 0x2F, "/", 191, u'/', 0},
    {"grave", Qt::Key_QuoteLeft, kNone, 0x60, "`", 192, u'`', 0},
    {"bracketleft", Qt::Key_BracketLeft, kNone, 0x5B, "[", 219, u'[', 0},
    {"backslash", Qt::Key_Backslash, kNone, 0x5C, "\\", 220, u'\\', 0},
    {"bracketright", Qt::Key_BracketRight, kNone, 0x5D, "]", 221, u']', 0},
    {"apostrophe", Qt::Key_Apostrophe, kNone, 0x27, "'", 222, u'\'', 0},
    {"Shift+apostrophe", Qt::Key_QuoteDbl, kShift, 0x22, "\"", 222, u'"', ssShift},
    {"Shift+1", Qt::Key_Exclam, kShift, 0x21, "!", 49, u'!', ssShift},
    // a key that only produces a character
    {"eacute", Qt::Key_Eacute, kNone, 0xE9, QString(QChar(0xE9)), 0, 0xE9, 0},
    {"adiaeresis", Qt::Key_Adiaeresis, kNone, 0xE4, QString(QChar(0xE4)), 0, 0xE4, 0},
    // Ctrl: the control character passes for the table's Ctrl rule
    {"Ctrl+a", Qt::Key_A, kCtrl, 0x61, "\x01", 65, 1, ssCtrl},
    {"Ctrl+z", Qt::Key_Z, kCtrl, 0x7A, "\x1a", 90, 26, ssCtrl},
    {"Ctrl+1 (no text)", Qt::Key_1, kCtrl, 0x31, "", 49, 0, ssCtrl},
    {"Ctrl+bracketleft", Qt::Key_BracketLeft, kCtrl, 0x5B, "\x1b", 219, 0x1B, ssCtrl},
    {"Ctrl+Alt+Delete", Qt::Key_Delete, kCtrl | Qt::AltModifier, 0xFFFF, "", 46, 0, ssCtrl | ssAlt},
    // keys without anything to send
    {"dead_circumflex", Qt::Key_Dead_Circumflex, kNone, 0xFE52, "", 0, 0, 0},
    {"XF86AudioMute", Qt::Key_VolumeMute, kNone, 0x1008FF12, "", 0, 0, 0},
    // characters beyond Latin-1: the whole code point, also from a
    // surrogate pair, and from a Unicode keysym when the text is missing
    {"Cyrillic_zhe", 0, kNone, 0x06D6, QString::fromUtf16(u"\u0436"), 0, 0x0436, 0},
    {"Shift+Cyrillic_ZHE", 0, kShift, 0x06F6, QString::fromUtf16(u"\u0416"), 0, 0x0416, ssShift},
    {"Unicode keysym without text", 0, kNone, 0x01000436, "", 0, 0x0436, 0},
    {"emoji", 0, kNone, 0x0101F600, QString::fromUtf16(u"\U0001F600"), 0, 0x1F600, 0},
    {"emoji keysym without text", 0, kNone, 0x0101F600, "", 0, 0x1F600, 0},
    {"lone surrogate", 0, kNone, 0, QString(QChar(0xD83D)), 0, 0, 0},
    {"two characters", 0, kNone, 0, QStringLiteral("ab"), 0, 0, 0},
    {"surrogate keysym", 0, kNone, 0x0100D800, "", 0, 0, 0},
};

class KeyTranslationTable : public KeyEventTest, public testing::WithParamInterface<TKeyCase> {};

TEST_P(KeyTranslationTable, PressAndReleaseGiveTheCodeCharacterAndModifiers) {
    const TKeyCase& c = GetParam();
    TKeyTranslation Translation;
    for (const bool bDown : {true, false}) {
        SCOPED_TRACE(bDown ? "press" : "release");
        const TKeyNotification n =
            Translation.Translate(MakeEvent(bDown, c.iQtKey, c.Modifiers, c.iKeysym, c.sText));
        EXPECT_EQ(n.Key, c.iExpectedKey);
        EXPECT_EQ(uint32_t(n.KeyChar), uint32_t(c.iExpectedChar));
        EXPECT_EQ(n.Shift, c.ExpectedShift);
        EXPECT_EQ(n.bDown, bDown);
        EXPECT_EQ(n.HasKey(), c.iExpectedKey != 0 || c.iExpectedChar != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslationTable, testing::ValuesIn(kKeyCases),
                         [](const testing::TestParamInfo<TKeyCase>& Info) {
                             std::string sName;
                             for (const char* p = Info.param.sName; *p; ++p)
                                 sName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return sName;
                         });

// ---------------------------------------------------------------------------
// Left and right modifiers feed the state table

using KeyTranslationState = KeyEventTest;
using KeyTranslationAltGr = KeyEventTest;
using KeyTranslationRelease = KeyEventTest;

struct TModifierCase {
    const char* sName;
    int iQtKey;
    uint32_t iKeysym;
    uint16_t iExpectedKey;
    uint16_t iSideKey; // the state-table entry that must follow the key
};

const TModifierCase kModifierCases[] = {
    {"Shift_L", Qt::Key_Shift, 0xFFE1, VK::SHIFT, VK::LSHIFT},
    {"Shift_R", Qt::Key_Shift, 0xFFE2, VK::SHIFT, VK::RSHIFT},
    {"Control_L", Qt::Key_Control, 0xFFE3, VK::CONTROL, VK::LCONTROL},
    {"Control_R", Qt::Key_Control, 0xFFE4, VK::CONTROL, VK::RCONTROL},
    {"Alt_L", Qt::Key_Alt, 0xFFE9, VK::MENU, VK::LMENU},
    {"Alt_R", Qt::Key_Alt, 0xFFEA, VK::MENU, VK::RMENU},
    // the Alt keys give Meta while Shift is held on a PC layout
    {"Meta_L", Qt::Key_Meta, 0xFFE7, VK::MENU, VK::LMENU},
    {"Meta_R", Qt::Key_Meta, 0xFFE8, VK::MENU, VK::RMENU},
    // a synthesised event without keysym counts as the left key
    {"Shift without keysym", Qt::Key_Shift, 0, VK::SHIFT, VK::LSHIFT},
};

class KeyTranslationModifiers : public KeyEventTest, public testing::WithParamInterface<TModifierCase> {};

TEST_P(KeyTranslationModifiers, PressSetsAndReleaseClearsOnlyItsSide) {
    const TModifierCase& c = GetParam();
    TKeyTranslation Translation;
    const TKeyStateFunc IsDown = Translation.KeyStateFunc();

    const TKeyNotification Press = Translation.Translate(MakeEvent(true, c.iQtKey, kNone, c.iKeysym, ""));
    EXPECT_EQ(Press.Key, c.iExpectedKey);
    EXPECT_TRUE(Press.HasKey());
    for (uint16_t vk = VK::LSHIFT; vk <= VK::RMENU; ++vk)
        EXPECT_EQ(IsDown(vk), vk == c.iSideKey) << "virtual key " << vk;

    const TKeyNotification Release = Translation.Translate(MakeEvent(false, c.iQtKey, kNone, c.iKeysym, ""));
    EXPECT_EQ(Release.Key, c.iExpectedKey);
    EXPECT_FALSE(Release.bDown);
    for (uint16_t vk = VK::LSHIFT; vk <= VK::RMENU; ++vk)
        EXPECT_FALSE(IsDown(vk)) << "virtual key " << vk;
}

INSTANTIATE_TEST_SUITE_P(Sides, KeyTranslationModifiers, testing::ValuesIn(kModifierCases),
                         [](const testing::TestParamInfo<TModifierCase>& Info) {
                             std::string sName;
                             for (const char* p = Info.param.sName; *p; ++p)
                                 sName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return sName;
                         });

TEST_F(KeyTranslationState, BothSidesAreKeptApartAndResetForgetsThem) {
    TKeyTranslation Translation;
    const TKeyStateFunc IsDown = Translation.KeyStateFunc();
    Translation.Translate(MakeEvent(true, Qt::Key_Shift, kNone, 0xFFE1, ""));
    Translation.Translate(MakeEvent(true, Qt::Key_Shift, kShift, 0xFFE2, ""));
    Translation.Translate(MakeEvent(true, Qt::Key_Control, kShift, 0xFFE4, ""));
    EXPECT_TRUE(IsDown(VK::LSHIFT));
    EXPECT_TRUE(IsDown(VK::RSHIFT));
    EXPECT_TRUE(IsDown(VK::RCONTROL));

    Translation.Translate(MakeEvent(false, Qt::Key_Shift, kShift | kCtrl, 0xFFE1, ""));
    EXPECT_FALSE(IsDown(VK::LSHIFT));
    EXPECT_TRUE(IsDown(VK::RSHIFT));

    Translation.Reset();
    for (uint16_t vk = VK::LSHIFT; vk <= VK::RMENU; ++vk)
        EXPECT_FALSE(IsDown(vk)) << "virtual key " << vk;
    // Codes outside the modifier pairs are never reported down.
    EXPECT_FALSE(IsDown(VK::SHIFT));
    EXPECT_FALSE(IsDown(0xFFFF));
}

// ---------------------------------------------------------------------------
// AltGr

TEST_F(KeyTranslationAltGr, AltGrIsNotSentAndItsCharactersGoOutWithoutCtrlOrAlt) {
    TKeyTranslation Translation;
    // German layout: AltGr is ISO_Level3_Shift; AltGr+Q gives '@', AltGr+E the euro sign.
    const TKeyNotification AltGr =
        Translation.Translate(MakeEvent(true, Qt::Key_AltGr, kNone, 0xFE03, "", 108));
    EXPECT_FALSE(AltGr.HasKey());
    for (uint16_t vk = VK::LSHIFT; vk <= VK::RMENU; ++vk)
        EXPECT_FALSE(Translation.KeyboardState().IsKeyDown(vk));

    const TKeyNotification At =
        Translation.Translate(MakeEvent(true, Qt::Key_At, Qt::GroupSwitchModifier, 0x40, "@", 24));
    EXPECT_EQ(At.KeyChar, u'@');
    EXPECT_EQ(At.Shift & ssCtrl, 0u);

    // Even when the event reports Ctrl and Alt along with AltGr (as Windows
    // does), the character must not fall to the Ctrl rule.
    const TKeyNotification Euro = Translation.Translate(
        MakeEvent(true, Qt::Key_E, kCtrl | Qt::AltModifier, 0x20AC, QString(QChar(0x20AC)), 26));
    EXPECT_EQ(Euro.KeyChar, u'\u20AC');
    EXPECT_EQ(Euro.Shift & (ssCtrl | ssAlt), 0u);

    EXPECT_FALSE(Translation.Translate(MakeEvent(false, Qt::Key_AltGr, kNone, 0xFE03, "", 108)).HasKey());
    // Once AltGr is up, Ctrl counts again.
    const TKeyNotification CtrlA = Translation.Translate(MakeEvent(true, Qt::Key_A, kCtrl, 0x61, "\x01", 38));
    EXPECT_EQ(CtrlA.Shift & ssCtrl, unsigned(ssCtrl));
    // AltGr without a printable character (AltGr+Left) keeps the modifiers.
    Translation.Translate(MakeEvent(true, Qt::Key_AltGr, kNone, 0xFE03, "", 108));
    EXPECT_EQ(Translation.Translate(MakeEvent(true, Qt::Key_Left, kCtrl, 0xFF51, "", 113)).Shift,
              unsigned(ssCtrl));
}

// ---------------------------------------------------------------------------
// A release names what its press named

TEST_F(KeyTranslationRelease, ReleaseRepeatsItsPressWhenTheLevelChangedInBetween) {
    TKeyTranslation Translation;
    // 'a' pressed, then Shift, then 'a' released: still 'a'.
    const TKeyNotification Press = Translation.Translate(MakeEvent(true, Qt::Key_A, kNone, 0x61, "a", 38));
    Translation.Translate(MakeEvent(true, Qt::Key_Shift, kNone, 0xFFE1, "", 50));
    TKeyNotification Release = Translation.Translate(MakeEvent(false, Qt::Key_A, kShift, 0x41, "A", 38));
    EXPECT_FALSE(Release.bDown);
    EXPECT_EQ(Release.Key, Press.Key);
    EXPECT_EQ(Release.KeyChar, u'a');
    EXPECT_EQ(Release.Shift, Press.Shift);

    // Ctrl+A pressed, Ctrl released first: the release still goes through
    // the Ctrl rule, which turns it into the same 'a'.
    Translation.Translate(MakeEvent(true, Qt::Key_A, kCtrl, 0x61, "\x01", 38));
    Release = Translation.Translate(MakeEvent(false, Qt::Key_A, kNone, 0x61, "a", 38));
    EXPECT_EQ(Release.KeyChar, 1);
    EXPECT_EQ(Release.Shift, unsigned(ssCtrl));

    // AltGr+Q pressed, AltGr released, Q released: '@' is released.
    Translation.Translate(MakeEvent(true, Qt::Key_AltGr, kNone, 0xFE03, "", 108));
    Translation.Translate(MakeEvent(true, Qt::Key_At, kNone, 0x40, "@", 24));
    Translation.Translate(MakeEvent(false, Qt::Key_AltGr, kNone, 0xFE03, "", 108));
    Release = Translation.Translate(MakeEvent(false, Qt::Key_Q, kNone, 0x71, "q", 24));
    EXPECT_EQ(Release.KeyChar, u'@');

    // Once released, the key is translated afresh.
    Release = Translation.Translate(MakeEvent(false, Qt::Key_Q, kNone, 0x71, "q", 24));
    EXPECT_EQ(Release.KeyChar, u'q');
    // Reset forgets held keys.
    Translation.Translate(MakeEvent(true, Qt::Key_A, kNone, 0x61, "a", 38));
    Translation.Reset();
    EXPECT_EQ(Translation.Translate(MakeEvent(false, Qt::Key_A, kShift, 0x41, "A", 38)).KeyChar, u'A');
}

TEST_F(KeyTranslationRelease, ManyUnreleasedKeysDoNotGrowWithoutBound) {
    TKeyTranslation Translation;
    for (uint32_t iScan = 1; iScan <= 5000; ++iScan)
        Translation.Translate(MakeEvent(true, Qt::Key_A, kNone, 0x61, "a", iScan));
    // The latest presses are still matched to their releases.
    Translation.Translate(MakeEvent(true, Qt::Key_B, kNone, 0x62, "b", 9000));
    EXPECT_EQ(Translation.Translate(MakeEvent(false, Qt::Key_B, kShift, 0x42, "B", 9000)).KeyChar, u'b');
}

// A release without text still carries the character of its keysym, so its
// keysym matches the press.
TEST_F(KeyTranslationRelease, ReleaseWithoutTextTakesTheCharacterOfItsKeysym) {
    TKeyTranslation Translation;
    const TKeyNotification n = Translation.Translate(MakeEvent(false, Qt::Key_A, kNone, 0x61, ""));
    EXPECT_EQ(n.Key, 65);
    EXPECT_EQ(n.KeyChar, u'a');
    // Under Ctrl a missing character stays 0: the table works from the code.
    EXPECT_EQ(Translation.Translate(MakeEvent(true, Qt::Key_2, kCtrl, 0x32, "")).KeyChar, 0);
}

// ---------------------------------------------------------------------------
// Releases are matched with forwarded presses, per physical key

using KeyTranslationForwarded = KeyEventTest;

TEST_F(KeyTranslationForwarded, OnlyAReleaseWhosePressWasForwardedPasses) {
    // One step: an event, whether the window forwards it if it is a press,
    // and for a release whether its press is on record.
    struct TStep {
        const char* szWhat;
        bool bDown;
        int iQtKey;
        Qt::KeyboardModifiers Modifiers;
        uint32_t iKeysym;
        QString sText;
        uint32_t iScanCode;
        bool bExpectForwarded; // releases only
    };
    const TStep Steps[] = {
        {"lone release of Return", false, Qt::Key_Return, kNone, 0xFF0D, "\r", 36, false},
        {"lone release without scan code", false, Qt::Key_A, kNone, 0x61, "a", 0, false},
        {"lone release of Shift", false, Qt::Key_Shift, kNone, 0xFFE1, "", 50, false},
        {"press Return", true, Qt::Key_Return, kNone, 0xFF0D, "\r", 36, false},
        {"release Return", false, Qt::Key_Return, kNone, 0xFF0D, "\r", 36, true},
        {"second release of Return", false, Qt::Key_Return, kNone, 0xFF0D, "\r", 36, false},
        // auto-repeat: further presses, one release
        {"press a", true, Qt::Key_A, kNone, 0x61, "a", 38, false},
        {"repeat a", true, Qt::Key_A, kNone, 0x61, "a", 38, false},
        {"repeat a again", true, Qt::Key_A, kNone, 0x61, "a", 38, false},
        {"release of another key", false, Qt::Key_B, kNone, 0x62, "b", 56, false},
        {"release a", false, Qt::Key_A, kNone, 0x61, "a", 38, true},
        // left and right modifiers are separate keys
        {"press Shift_L", true, Qt::Key_Shift, kNone, 0xFFE1, "", 50, false},
        {"press Shift_R", true, Qt::Key_Shift, kShift, 0xFFE2, "", 62, false},
        {"release Shift_L", false, Qt::Key_Shift, kShift, 0xFFE1, "", 50, true},
        {"release Shift_R", false, Qt::Key_Shift, kShift, 0xFFE2, "", 62, true},
        // without scan codes (synthesised events): the US-layout code of the
        // key, also when Shift changed its character in between, and the side
        // of a modifier
        {"press Shift+1", true, Qt::Key_Exclam, kShift, 0x21, "!", 0, false},
        {"release 1", false, Qt::Key_1, kNone, 0x31, "1", 0, true},
        {"press Control_R", true, Qt::Key_Control, kNone, 0xFFE4, "", 0, false},
        {"release Control_L", false, Qt::Key_Control, kCtrl, 0xFFE3, "", 0, false},
        {"release Control_R", false, Qt::Key_Control, kNone, 0xFFE4, "", 0, true},
        {"press e-acute", true, Qt::Key_Eacute, kNone, 0xE9, QString(QChar(0xE9)), 0, false},
        {"release a-diaeresis", false, Qt::Key_Adiaeresis, kNone, 0xE4, QString(QChar(0xE4)), 0, false},
        {"release e-acute", false, Qt::Key_Eacute, kNone, 0xE9, QString(QChar(0xE9)), 0, true},
    };
    TKeyTranslation Translation;
    for (const TStep& s : Steps) {
        SCOPED_TRACE(s.szWhat);
        const TKeyNotification n =
            Translation.Translate(MakeEvent(s.bDown, s.iQtKey, s.Modifiers, s.iKeysym, s.sText, s.iScanCode));
        ASSERT_TRUE(n.HasKey());
        if (s.bDown)
            Translation.NotePressForwarded(n);
        else
            EXPECT_EQ(Translation.TakePressForwarded(n), s.bExpectForwarded);
    }
}

// Losing the focus forgets the left and right modifiers, but a key the
// server was told is down still has its release sent when the focus is back.
TEST_F(KeyTranslationForwarded, AForwardedPressOutlivesAFocusLoss) {
    TKeyTranslation Translation;
    const TKeyNotification Press = Translation.Translate(MakeEvent(true, Qt::Key_A, kNone, 0x61, "a", 38));
    Translation.NotePressForwarded(Press);
    Translation.Reset();
    const TKeyNotification Release = Translation.Translate(MakeEvent(false, Qt::Key_A, kNone, 0x61, "a", 38));
    EXPECT_TRUE(Translation.TakePressForwarded(Release));
    EXPECT_FALSE(Translation.TakePressForwarded(Release));
}

// Letting go of the keyboard with Ctrl+Shift+a held: the server gets the
// releases of what it was told, 'a' before its modifiers, each once; the
// keys' own releases later find nothing on record.
TEST_F(KeyTranslationForwarded, HeldKeysAreTakenAsReleasesModifiersLast) {
    TKeyTranslation Translation;
    const QKeyEvent Presses[] = {
        MakeEvent(true, Qt::Key_Control, kNone, 0xFFE3, "", 37),
        MakeEvent(true, Qt::Key_Shift, kCtrl, 0xFFE2, "", 62),
        MakeEvent(true, Qt::Key_A, kCtrl | kShift, 0x41, "\x01", 38),
    };
    std::vector<TKeyNotification> vPressed;
    for (const QKeyEvent& Event : Presses) {
        vPressed.push_back(Translation.Translate(Event));
        Translation.NotePressForwarded(vPressed.back());
    }

    const std::vector<TKeyNotification> vReleases = Translation.TakeAllPressesForwarded();
    ASSERT_EQ(vReleases.size(), 3u);
    EXPECT_EQ(vReleases[0].Key, vPressed[2].Key);
    EXPECT_EQ(vReleases[0].KeyChar, vPressed[2].KeyChar);
    EXPECT_EQ(vReleases[0].Shift, vPressed[2].Shift);
    for (const TKeyNotification& Release : vReleases)
        EXPECT_FALSE(Release.bDown);
    EXPECT_TRUE(Translation.TakeAllPressesForwarded().empty());
    for (const TKeyNotification& Press : vPressed)
        EXPECT_FALSE(Translation.TakePressForwarded(Press));
}

} // namespace
