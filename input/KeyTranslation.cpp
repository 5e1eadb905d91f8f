#include "input/KeyTranslation.h"

#include <algorithm>

#include <QKeyEvent>
#include <QString>

#include "input/KeySymbols.h"
#include "input/UsKeyboardLayout.h"

namespace {

// The keys that only choose characters on the local layout.
bool IsLevelShiftKeysym(uint32_t iKeysym) {
    return iKeysym == XK::ISO_Level3_Shift || iKeysym == XK::ISO_Level5_Shift || iKeysym == XK::Mode_switch;
}

// Shift, Ctrl, Alt and the Windows keys, by the code the table sends.
bool IsModifierKey(uint16_t iKey) {
    return iKey == VK::SHIFT || iKey == VK::CONTROL || iKey == VK::MENU || iKey == VK::LWIN ||
           iKey == VK::RWIN || (iKey >= VK::LSHIFT && iKey <= VK::RMENU);
}

// The state-table entry a modifier keysym stands for, 0 for none.
uint16_t SideKeyFromKeysym(uint32_t iKeysym) {
    switch (iKeysym) {
    case XK::Shift_L:
        return VK::LSHIFT;
    case XK::Shift_R:
        return VK::RSHIFT;
    case XK::Control_L:
        return VK::LCONTROL;
    case XK::Control_R:
        return VK::RCONTROL;
    case XK::Alt_L:
    case XK::Meta_L:
        return VK::LMENU;
    case XK::Alt_R:
    case XK::Meta_R:
        return VK::RMENU;
    default:
        return 0;
    }
}

TShiftState ShiftStateFromModifiers(Qt::KeyboardModifiers Modifiers) {
    TShiftState Shift = 0;
    if (Modifiers & Qt::ShiftModifier)
        Shift |= ssShift;
    if (Modifiers & Qt::ControlModifier)
        Shift |= ssCtrl;
    if (Modifiers & Qt::AltModifier)
        Shift |= ssAlt;
    return Shift;
}

// The character of the event: its text when that is one character (one
// UTF-16 code unit of its own or one surrogate pair), else 0.
char32_t CharacterFromText(const QString& sText) {
    if (sText.size() == 1 && !sText.at(0).isSurrogate())
        return sText.at(0).unicode();
    if (sText.size() == 2 && sText.at(0).isHighSurrogate() && sText.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(sText.at(0), sText.at(1));
    return 0;
}

// The character a Unicode keysym (0x01000100 and up) stands for, else 0.
char32_t CharacterFromUnicodeKeysym(uint32_t iKeysym) {
    constexpr uint32_t kFirst = XK::UnicodeBase + 0x100, kLast = XK::UnicodeBase + 0x10FFFF;
    if (iKeysym < kFirst || iKeysym > kLast)
        return 0;
    const char32_t c = iKeysym - XK::UnicodeBase;
    return (c >= 0xD800 && c <= 0xDFFF) ? 0 : c;
}

// The identity of the physical key behind an event. Real key events carry
// the scan code; synthesised ones may not, and then the US-layout code
// (equal for both levels of a key: '1' and '!' give 49), the left or right
// modifier, or the character stands in for it.
uint64_t PhysicalKeyOf(uint32_t iNativeScanCode, uint16_t iSideKey, uint16_t iKey, char32_t KeyChar) {
    enum : uint64_t { kScanCode = 1, kVirtualKey = 2, kCharacter = 3 };
    if (iNativeScanCode != 0)
        return kScanCode << 32 | iNativeScanCode;
    if (iSideKey != 0)
        return kVirtualKey << 32 | iSideKey;
    if (iKey != 0)
        return kVirtualKey << 32 | iKey;
    return kCharacter << 32 | KeyChar;
}

bool IsPrintable(char32_t c) {
    return c >= 0x20 && c != 0x7F;
}

} // namespace

uint16_t TKeyTranslation::VirtualKeyFromKeysym(uint32_t iKeysym) {
    if (iKeysym >= 0x20 && iKeysym <= 0x7E)
        return UsVirtualKeyFromCharacter(iKeysym);
    if (iKeysym >= XK::F1 && iKeysym <= XK::F12)
        return uint16_t(VK::F1 + (iKeysym - XK::F1));
    if (iKeysym >= XK::KP_0 && iKeysym <= XK::KP_9)
        return uint16_t(VK::NUMPAD0 + (iKeysym - XK::KP_0));
    switch (iKeysym) {
    case XK::BackSpace:
        return VK::BACK;
    case XK::Tab:
    case XK::ISO_Left_Tab:
        return VK::TAB;
    case XK::Return:
    case XK::KP_Enter:
        return VK::RETURN;
    case XK::Pause:
    case XK::Break:
        return VK::PAUSE;
    case XK::Scroll_Lock:
        return VK::SCROLL;
    case XK::Escape:
        return VK::ESCAPE;
    case XK::Home:
    case XK::KP_Home:
        return VK::HOME;
    case XK::Left:
    case XK::KP_Left:
        return VK::LEFT;
    case XK::Up:
    case XK::KP_Up:
        return VK::UP;
    case XK::Right:
    case XK::KP_Right:
        return VK::RIGHT;
    case XK::Down:
    case XK::KP_Down:
        return VK::DOWN;
    case XK::Prior:
    case XK::KP_Prior:
        return VK::PRIOR;
    case XK::Next:
    case XK::KP_Next:
        return VK::NEXT;
    case XK::End:
    case XK::KP_End:
        return VK::END;
    case XK::Print:
    case XK::Sys_Req:
        return VK::PRINT;
    case XK::Insert:
    case XK::KP_Insert:
        return VK::INSERT;
    case XK::Delete:
    case XK::KP_Delete:
        return VK::DELETE_;
    case XK::Menu:
        return VK::APPS;
    case XK::Num_Lock:
        return VK::NUMLOCK;
    case XK::Caps_Lock:
        return VK::CAPITAL;
    case XK::KP_Multiply:
        return VK::MULTIPLY;
    case XK::KP_Add:
        return VK::ADD;
    case XK::KP_Separator:
        return VK::SEPARATOR;
    case XK::KP_Subtract:
        return VK::SUBTRACT;
    case XK::KP_Decimal:
        return VK::DECIMAL;
    case XK::KP_Divide:
        return VK::DIVIDE;
    case XK::Shift_L:
    case XK::Shift_R:
        return VK::SHIFT;
    case XK::Control_L:
    case XK::Control_R:
        return VK::CONTROL;
    case XK::Alt_L:
    case XK::Alt_R:
    case XK::Meta_L:
    case XK::Meta_R:
        return VK::MENU;
    case XK::Super_L:
        return VK::LWIN;
    case XK::Super_R:
        return VK::RWIN;
    default:
        return 0;
    }
}

uint32_t TKeyTranslation::KeysymFromQtKey(int iQtKey, Qt::KeyboardModifiers Modifiers) {
    if (Modifiers & Qt::KeypadModifier) {
        if (iQtKey >= Qt::Key_0 && iQtKey <= Qt::Key_9)
            return XK::KP_0 + uint32_t(iQtKey - Qt::Key_0);
        switch (iQtKey) {
        case Qt::Key_Asterisk:
            return XK::KP_Multiply;
        case Qt::Key_Plus:
            return XK::KP_Add;
        case Qt::Key_Comma:
            return XK::KP_Separator;
        case Qt::Key_Minus:
            return XK::KP_Subtract;
        case Qt::Key_Period:
            return XK::KP_Decimal;
        case Qt::Key_Slash:
            return XK::KP_Divide;
        default:
            break;
        }
    }
    // Qt's codes of the printable Latin-1 characters are their upper-case
    // code points.
    if (iQtKey >= 0x20 && iQtKey <= 0x7E)
        return uint32_t(iQtKey);
    if (iQtKey >= Qt::Key_F1 && iQtKey <= Qt::Key_F12)
        return XK::F1 + uint32_t(iQtKey - Qt::Key_F1);
    switch (iQtKey) {
    case Qt::Key_Backspace:
        return XK::BackSpace;
    case Qt::Key_Tab:
        return XK::Tab;
    case Qt::Key_Backtab:
        return XK::ISO_Left_Tab;
    case Qt::Key_Return:
        return XK::Return;
    case Qt::Key_Enter:
        return XK::KP_Enter;
    case Qt::Key_Pause:
        return XK::Pause;
    case Qt::Key_ScrollLock:
        return XK::Scroll_Lock;
    case Qt::Key_Escape:
        return XK::Escape;
    case Qt::Key_Home:
        return XK::Home;
    case Qt::Key_Left:
        return XK::Left;
    case Qt::Key_Up:
        return XK::Up;
    case Qt::Key_Right:
        return XK::Right;
    case Qt::Key_Down:
        return XK::Down;
    case Qt::Key_PageUp:
        return XK::Prior;
    case Qt::Key_PageDown:
        return XK::Next;
    case Qt::Key_End:
        return XK::End;
    case Qt::Key_Print:
        return XK::Print;
    case Qt::Key_Insert:
        return XK::Insert;
    case Qt::Key_Delete:
        return XK::Delete;
    case Qt::Key_Menu:
        return XK::Menu;
    case Qt::Key_NumLock:
        return XK::Num_Lock;
    case Qt::Key_CapsLock:
        return XK::Caps_Lock;
    // Without a keysym the side is unknown: take the left key.
    case Qt::Key_Shift:
        return XK::Shift_L;
    case Qt::Key_Control:
        return XK::Control_L;
    case Qt::Key_Alt:
        return XK::Alt_L;
    case Qt::Key_Meta:
        return XK::Meta_L;
    case Qt::Key_Super_L:
        return XK::Super_L;
    case Qt::Key_Super_R:
        return XK::Super_R;
    case Qt::Key_AltGr:
        return XK::ISO_Level3_Shift;
    case Qt::Key_Mode_switch:
        return XK::Mode_switch;
    default:
        return 0;
    }
}

TKeyNotification TKeyTranslation::Translate(const QKeyEvent& Event) {
    return Translate(Event.type() == QEvent::KeyPress, Event.key(), Event.modifiers(), Event.text(),
                     Event.nativeVirtualKey(), Event.nativeScanCode());
}

TKeyNotification TKeyTranslation::Translate(bool bDown, int iQtKey, Qt::KeyboardModifiers Modifiers,
                                            const QString& sText, uint32_t iNativeKeysym,
                                            uint32_t iNativeScanCode) {
    const uint32_t iKeysym = iNativeKeysym != 0 ? iNativeKeysym : KeysymFromQtKey(iQtKey, Modifiers);

    // The state table must show a modifier down before KeyEvent asks at its
    // press, and up after its release.
    const uint16_t iSideKey = SideKeyFromKeysym(iKeysym);
    if (iSideKey != 0)
        FKeyboardState.SetKeyDown(iSideKey, bDown);
    if (IsLevelShiftKeysym(iKeysym)) {
        FLevel3Down = bDown;
        return TKeyNotification{0, 0, ShiftStateFromModifiers(Modifiers), bDown};
    }

    TKeyNotification Result;
    Result.bDown = bDown;
    Result.Shift = ShiftStateFromModifiers(Modifiers);

    // A release names what its press named.
    if (!bDown && iNativeScanCode != 0) {
        const auto it = FHeldKeys.find(iNativeScanCode);
        if (it != FHeldKeys.end()) {
            Result = it->second;
            Result.bDown = false;
            FHeldKeys.erase(it);
            return Result;
        }
    }

    Result.Key = VirtualKeyFromKeysym(iKeysym);
    Result.KeyChar = CharacterFromText(sText);
    // An event without text whose keysym is a Latin-1 character or a Unicode
    // keysym still has that character. Under Ctrl the table works from the
    // key code, and a missing character must stay 0 there.
    if (Result.KeyChar == 0 && iNativeKeysym != 0 && !(Result.Shift & ssCtrl)) {
        if ((iKeysym >= 0x20 && iKeysym <= 0x7E) || (iKeysym >= 0xA0 && iKeysym <= 0xFF))
            Result.KeyChar = char32_t(iKeysym);
        else
            Result.KeyChar = CharacterFromUnicodeKeysym(iKeysym);
    }

    // A character chosen with AltGr goes out as itself, not through the Ctrl
    // rule of the key table.
    if ((FLevel3Down || (Modifiers & Qt::GroupSwitchModifier)) && IsPrintable(Result.KeyChar))
        Result.Shift &= ~TShiftState(ssCtrl | ssAlt);
    Result.iPhysicalKey = PhysicalKeyOf(iNativeScanCode, iSideKey, Result.Key, Result.KeyChar);

    if (bDown && iNativeScanCode != 0 && Result.HasKey() && iSideKey == 0) {
        if (FHeldKeys.size() >= kMaxHeldKeys && !FHeldKeys.contains(iNativeScanCode))
            FHeldKeys.clear(); // releases were lost; start over rather than grow
        FHeldKeys[iNativeScanCode] = Result;
    }
    return Result;
}

void TKeyTranslation::Reset() {
    FKeyboardState.Clear();
    FLevel3Down = false;
    FHeldKeys.clear();
}

void TKeyTranslation::NotePressForwarded(const TKeyNotification& Press) {
    if (FForwardedPresses.size() >= kMaxHeldKeys && !FForwardedPresses.contains(Press.iPhysicalKey))
        FForwardedPresses.clear(); // releases were lost; start over rather than grow
    FForwardedPresses[Press.iPhysicalKey] = Press;
}

bool TKeyTranslation::TakePressForwarded(const TKeyNotification& Release) {
    return FForwardedPresses.erase(Release.iPhysicalKey) != 0;
}

std::vector<TKeyNotification> TKeyTranslation::TakeAllPressesForwarded() {
    std::vector<TKeyNotification> vReleases;
    vReleases.reserve(FForwardedPresses.size());
    for (const auto& [iPhysicalKey, Press] : FForwardedPresses) {
        TKeyNotification Release = Press;
        Release.bDown = false;
        vReleases.push_back(Release);
    }
    FForwardedPresses.clear();
    // The modifiers go up last, so that no other key's release reaches the
    // server as a shortcut with fewer modifiers than its press had.
    std::stable_partition(vReleases.begin(), vReleases.end(),
                          [](const TKeyNotification& Note) { return !IsModifierKey(Note.Key); });
    return vReleases;
}
