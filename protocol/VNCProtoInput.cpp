// Key, pointer and clipboard messages: KeyEvent (type 4), PointerEvent
// (type 5) and ClientCutText (type 6).
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "protocol/VNCProto.h"

namespace {

constexpr uint8_t kKeyEventType = 4;
constexpr uint8_t kPointerEventType = 5;
constexpr uint8_t kClientCutTextType = 6;

// Keysyms of the left and right modifier keys.
constexpr uint16_t kShiftL = 0xFFE1, kShiftR = 0xFFE2, kControlL = 0xFFE3, kControlR = 0xFFE4, kAltL = 0xFFE9,
                   kAltR = 0xFFEA;

// The character printed on the key with this virtual-key code on a US
// keyboard (letters in lower case), 0 for keys without one.
uint16_t UsKeyCharacter(uint16_t Key) {
    if ((Key >= '0' && Key <= '9') || Key == ' ')
        return Key;
    if (Key >= 'A' && Key <= 'Z')
        return uint16_t(Key + 0x20);
    if (Key >= VK::NUMPAD0 && Key <= VK::NUMPAD0 + 9)
        return uint16_t('0' + (Key - VK::NUMPAD0));
    switch (Key) {
    case VK::MULTIPLY: return '*';
    case VK::ADD: return '+';
    case VK::SEPARATOR: return ',';
    case VK::SUBTRACT: return '-';
    case VK::DECIMAL: return '.';
    case VK::DIVIDE: return '/';
    case 186: return ';';
    case 187: return '=';
    case 188: return ',';
    case 189: return '-';
    case 190: return '.';
    case 191: return '/';
    case 192: return '`';
    case 219: return '[';
    case 220: return '\\';
    case 221: return ']';
    case 222: return '\'';
    default: return 0;
    }
}

// The keysym of a key pressed with Ctrl. The character is useless there: Ctrl
// turns letters into the control characters 1 to 26 and most other keys into
// other control characters or none, so the key itself decides.
uint16_t CtrlKeysym(uint16_t Key, char16_t KeyChar) {
    if (KeyChar >= 1 && KeyChar <= 26)
        return uint16_t(KeyChar + 0x60);  // Ctrl+A (1) is 'a'
    if (const uint16_t iChar = UsKeyCharacter(Key))
        return iChar;
    if (Key == 0)
        return KeyChar;  // a character that came without a key
    if (Key > 122)
        return Key & 0x7F;
    return Key;
}

}  // namespace

bool TVNCProto::KeyEvent(uint16_t Key, TShiftState Shift, char16_t KeyChar, bool bDown) {
    if (!Connected())
        return false;

    // At a press, the left or right key of a modifier pair, as the keyboard
    // state table tells; the release repeats what the press sent, so the
    // server releases the key it was told about.
    const auto SideKeysym = [this, Key](uint16_t iLeftVK, uint16_t iLeftSym, uint16_t iRightVK,
                                        uint16_t iRightSym) -> uint16_t {
        if (FKeyStateFunc && FKeyStateFunc(iLeftVK))
            return iLeftSym;
        if (FKeyStateFunc && FKeyStateFunc(iRightVK))
            return iRightSym;
        return Key;
    };

    uint16_t iKeysym;
    switch (Key) {
    case VK::CAPITAL: iKeysym = 0xFFE5; break;
    case VK::SHIFT:
        if (bDown)
            FLastShift = SideKeysym(VK::LSHIFT, kShiftL, VK::RSHIFT, kShiftR);
        iKeysym = FLastShift;
        break;
    case VK::CONTROL:
        if (bDown)
            FLastCtrl = SideKeysym(VK::LCONTROL, kControlL, VK::RCONTROL, kControlR);
        iKeysym = FLastCtrl;
        break;
    case VK::MENU:
        if (bDown)
            FLastAlt = SideKeysym(VK::LMENU, kAltL, VK::RMENU, kAltR);
        iKeysym = FLastAlt;
        break;
    case VK::RETURN: case VK::BACK: case VK::TAB: case VK::ESCAPE: iKeysym = uint16_t(0xFF00 | Key); break;
    case VK::NUMLOCK: iKeysym = 0xFF7F; break;
    case VK::PRIOR: iKeysym = 0xFF55; break;
    case VK::NEXT: iKeysym = 0xFF56; break;
    case VK::HOME: iKeysym = 0xFF50; break;
    case VK::END: iKeysym = 0xFF57; break;
    case VK::INSERT: iKeysym = 0xFF63; break;
    case VK::DELETE_: iKeysym = 0xFFFF; break;
    case VK::LEFT: case VK::UP: case VK::RIGHT: case VK::DOWN: iKeysym = uint16_t(Key + 0xFF2C); break;
    case VK::SCROLL: iKeysym = 0xFF14; break;
    case VK::PAUSE: iKeysym = 0xFF13; break;
    case VK::LWIN: iKeysym = 0xFFEB; break;
    case VK::RWIN: iKeysym = 0xFFEC; break;
    case VK::APPS: iKeysym = 0xFF67; break;
    case VK::PRINT: iKeysym = 0xFF61; break;
    default:
        if (Key >= VK::F1 && Key <= VK::F12)
            iKeysym = uint16_t(Key + 0xFF4E);
        else if (Shift & ssCtrl)
            iKeysym = CtrlKeysym(Key, KeyChar);
        else
            iKeysym = KeyChar != 0 ? uint16_t(KeyChar) : Key;  // also a keysym passed directly
        break;
    }

    const std::array<uint8_t, 8> vMessage = {
        kKeyEventType, uint8_t(bDown ? 1 : 0), 0, 0, 0, 0, uint8_t(iKeysym >> 8), uint8_t(iKeysym & 0xFF)};
    wskCli->Write(vMessage.data(), vMessage.size());
    FBytesSent += int64_t(vMessage.size());
    return true;
}

bool TVNCProto::PointerEvent(uint8_t Button, int x, int y) {
    if (!Connected())
        return false;
    // The coordinates go out as their low 16 bits, unclamped.
    const uint16_t iX = uint16_t(x), iY = uint16_t(y);
    const std::array<uint8_t, 6> vMessage = {kPointerEventType, Button, uint8_t(iX >> 8), uint8_t(iX & 0xFF),
                                             uint8_t(iY >> 8), uint8_t(iY & 0xFF)};
    wskCli->Write(vMessage.data(), vMessage.size());
    FBytesSent += int64_t(vMessage.size());
    return true;
}

void TVNCProto::SetCopyBuffer(const QString& Value) {
    FCopyBuffer = Value;
    // The transport's own test, not Connected(): the text may go out as soon
    // as the TCP connection is open.
    if (!wskCli->Connected() || !FSharedCopyBuffer)
        return;

    // One byte per UTF-16 code unit: Latin-1, the encoding of RFB cut text,
    // for every character up to U+00FF; above that, the unit's low byte.
    const size_t iLength = size_t(FCopyBuffer.size());
    if (iLength > UINT32_MAX - 8)
        throw std::length_error("Clipboard text too long for ClientCutText");
    std::vector<uint8_t> vMessage(8 + iLength);
    vMessage[0] = kClientCutTextType;
    StoreUInt32BE(4, vMessage, uint32_t(iLength));
    const char16_t* pText = reinterpret_cast<const char16_t*>(FCopyBuffer.utf16());
    for (size_t i = 0; i < iLength; ++i)
        vMessage[8 + i] = uint8_t(pText[i] & 0xFF);
    wskCli->Write(vMessage);
    FBytesSent += int64_t(vMessage.size());
}
