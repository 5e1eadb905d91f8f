// Our table from the Linux input event codes (include/uapi/linux/input-event-
// codes.h) to the XT set 1 make codes of the same keys.
#include "input/ScanCodes.h"

#include <array>

namespace {

constexpr uint32_t kX11KeycodeOffset = 8;
// An 0xE0-prefixed code, as the QEMU message carries it.
constexpr uint16_t Extended(uint8_t iCode) {
    return uint16_t(0x80 | iCode);
}

struct TEntry {
    uint16_t iEvdev;
    uint16_t iXt;
};

// Codes 1 to 83 (Esc, the main block, F1 to F10, the lock keys and the
// keypad up to KP_Decimal) are laid out exactly like the XT codes 0x01 to
// 0x53 and need no entry.
constexpr uint32_t kLastIdentical = 83;

constexpr std::array kTable = {
    TEntry{85, 0x76},            // KEY_ZENKAKUHANKAKU
    TEntry{86, 0x56},            // KEY_102ND: the ISO key <LSGT> beside left Shift
    TEntry{87, 0x57},            // KEY_F11
    TEntry{88, 0x58},            // KEY_F12
    TEntry{89, 0x73},            // KEY_RO
    TEntry{90, 0x78},            // KEY_KATAKANA
    TEntry{91, 0x77},            // KEY_HIRAGANA
    TEntry{92, 0x79},            // KEY_HENKAN
    TEntry{93, 0x70},            // KEY_KATAKANAHIRAGANA
    TEntry{94, 0x7B},            // KEY_MUHENKAN
    TEntry{95, 0x5C},            // KEY_KPJPCOMMA
    TEntry{96, Extended(0x1C)},  // KEY_KPENTER
    TEntry{97, Extended(0x1D)},  // KEY_RIGHTCTRL
    TEntry{98, Extended(0x35)},  // KEY_KPSLASH
    TEntry{99, Extended(0x37)},  // KEY_SYSRQ: Print Screen
    TEntry{100, Extended(0x38)}, // KEY_RIGHTALT: AltGr on most layouts
    TEntry{102, Extended(0x47)}, // KEY_HOME
    TEntry{103, Extended(0x48)}, // KEY_UP
    TEntry{104, Extended(0x49)}, // KEY_PAGEUP
    TEntry{105, Extended(0x4B)}, // KEY_LEFT
    TEntry{106, Extended(0x4D)}, // KEY_RIGHT
    TEntry{107, Extended(0x4F)}, // KEY_END
    TEntry{108, Extended(0x50)}, // KEY_DOWN
    TEntry{109, Extended(0x51)}, // KEY_PAGEDOWN
    TEntry{110, Extended(0x52)}, // KEY_INSERT
    TEntry{111, Extended(0x53)}, // KEY_DELETE
    TEntry{113, Extended(0x20)}, // KEY_MUTE
    TEntry{114, Extended(0x2E)}, // KEY_VOLUMEDOWN
    TEntry{115, Extended(0x30)}, // KEY_VOLUMEUP
    TEntry{116, Extended(0x5E)}, // KEY_POWER
    TEntry{117, 0x59},           // KEY_KPEQUAL
    TEntry{119, Extended(0x46)}, // KEY_PAUSE: its Ctrl+Break form, E0 46
    TEntry{121, 0x7E},           // KEY_KPCOMMA
    TEntry{122, 0x72},           // KEY_HANGEUL
    TEntry{123, 0x71},           // KEY_HANJA
    TEntry{124, 0x7D},           // KEY_YEN
    TEntry{125, Extended(0x5B)}, // KEY_LEFTMETA
    TEntry{126, Extended(0x5C)}, // KEY_RIGHTMETA
    TEntry{127, Extended(0x5D)}, // KEY_COMPOSE: the Menu key
    TEntry{128, Extended(0x68)}, // KEY_STOP
    TEntry{140, Extended(0x21)}, // KEY_CALC
    TEntry{142, Extended(0x5F)}, // KEY_SLEEP
    TEntry{143, Extended(0x63)}, // KEY_WAKEUP
    TEntry{155, Extended(0x6C)}, // KEY_MAIL
    TEntry{156, Extended(0x66)}, // KEY_BOOKMARKS
    TEntry{158, Extended(0x6A)}, // KEY_BACK
    TEntry{159, Extended(0x69)}, // KEY_FORWARD
    TEntry{163, Extended(0x19)}, // KEY_NEXTSONG
    TEntry{164, Extended(0x22)}, // KEY_PLAYPAUSE
    TEntry{165, Extended(0x10)}, // KEY_PREVIOUSSONG
    TEntry{166, Extended(0x24)}, // KEY_STOPCD
    TEntry{172, Extended(0x32)}, // KEY_HOMEPAGE
    TEntry{173, Extended(0x67)}, // KEY_REFRESH
    TEntry{183, 0x64},           // KEY_F13
    TEntry{184, 0x65},           // KEY_F14
    TEntry{185, 0x66},           // KEY_F15
    TEntry{186, 0x67},           // KEY_F16
    TEntry{187, 0x68},           // KEY_F17
    TEntry{188, 0x69},           // KEY_F18
    TEntry{189, 0x6A},           // KEY_F19
    TEntry{190, 0x6B},           // KEY_F20
    TEntry{191, 0x6C},           // KEY_F21
    TEntry{192, 0x6D},           // KEY_F22
    TEntry{193, 0x6E},           // KEY_F23
    TEntry{210, Extended(0x37)}, // KEY_PRINT
    TEntry{217, Extended(0x65)}, // KEY_SEARCH
};

} // namespace

uint16_t XtScanCodeFromEvdev(uint32_t iEvdevCode) {
    if (iEvdevCode >= 1 && iEvdevCode <= kLastIdentical)
        return uint16_t(iEvdevCode);
    for (const TEntry& Entry : kTable)
        if (Entry.iEvdev == iEvdevCode)
            return Entry.iXt;
    return 0;
}

uint16_t XtScanCodeFromX11Keycode(uint32_t iKeycode) {
    if (iKeycode <= kX11KeycodeOffset)
        return 0;
    return XtScanCodeFromEvdev(iKeycode - kX11KeycodeOffset);
}
