// Our evdev / X11 key code to XT scan code table: the keys of a PC keyboard
// by their Linux input event codes, the X11 offset of 8, 0xE0 codes with the
// high bit set, and 0 for what has no scan code.
#include <gtest/gtest.h>

#include <map>

#include "input/ScanCodes.h"

namespace {

// Checks the key code conversions in three passes. A table of sample keys is run through both the
// evdev and the X11 function, then inputs that must give 0 are tried, and last a sweep over evdev
// codes 1 to 255 looks for collisions the samples could miss.
struct TRow {
    const char* sKey;
    uint32_t iEvdev;
    uint16_t iXt;
};

// An extended key is its 0xE0-prefixed code with 0x80 added: KP_Enter is 0x1C + 0x80 = 0x9C, while
// Return stays 0x1C.
const TRow kRows[] = {
    {"Esc", 1, 0x01},
    {"1", 2, 0x02},
    {"0", 11, 0x0B},
    {"minus", 12, 0x0C},
    {"BackSpace", 14, 0x0E},
    {"Tab", 15, 0x0F},
    {"Q", 16, 0x10},
    {"P", 25, 0x19},
    {"Return", 28, 0x1C},
    {"left Ctrl", 29, 0x1D},
    {"A", 30, 0x1E},
    {"L", 38, 0x26},
    {"grave", 41, 0x29},
    {"left Shift", 42, 0x2A},
    {"backslash", 43, 0x2B},
    {"Z", 44, 0x2C},
    {"M", 50, 0x32},
    {"slash", 53, 0x35},
    {"right Shift", 54, 0x36},
    {"KP_Multiply", 55, 0x37},
    {"left Alt", 56, 0x38},
    {"space", 57, 0x39},
    {"Caps Lock", 58, 0x3A},
    {"F1", 59, 0x3B},
    {"F10", 68, 0x44},
    {"Num Lock", 69, 0x45},
    {"Scroll Lock", 70, 0x46},
    {"KP_7", 71, 0x47},
    {"KP_Subtract", 74, 0x4A},
    {"KP_Add", 78, 0x4E},
    {"KP_0", 82, 0x52},
    {"KP_Decimal", 83, 0x53},
    {"<LSGT>", 86, 0x56},
    {"F11", 87, 0x57},
    {"F12", 88, 0x58},
    {"KP_Enter", 96, 0x9C},
    {"right Ctrl", 97, 0x9D},
    {"KP_Divide", 98, 0xB5},
    {"Print", 99, 0xB7},
    {"AltGr", 100, 0xB8},
    {"Home", 102, 0xC7},
    {"Up", 103, 0xC8},
    {"Prior", 104, 0xC9},
    {"Left", 105, 0xCB},
    {"Right", 106, 0xCD},
    {"End", 107, 0xCF},
    {"Down", 108, 0xD0},
    {"Next", 109, 0xD1},
    {"Insert", 110, 0xD2},
    {"Delete", 111, 0xD3},
    {"Pause", 119, 0xC6},
    {"left Super", 125, 0xDB},
    {"right Super", 126, 0xDC},
    {"Menu", 127, 0xDD},
};

TEST(ScanCodes, EveryKeyOfThePcKeyboardHasItsXtCode) {
    for (const TRow& Row : kRows) {
        SCOPED_TRACE(Row.sKey);
        EXPECT_EQ(XtScanCodeFromEvdev(Row.iEvdev), Row.iXt);
        // Esc, evdev 1, arrives from X11 as 9.
        EXPECT_EQ(XtScanCodeFromX11Keycode(Row.iEvdev + 8), Row.iXt);
    }
}

TEST(ScanCodes, NoCodeForWhatIsNoKey) {
    EXPECT_EQ(XtScanCodeFromEvdev(0), 0);
    EXPECT_EQ(XtScanCodeFromEvdev(84), 0);  // unused
    EXPECT_EQ(XtScanCodeFromEvdev(240), 0); // KEY_UNKNOWN
    EXPECT_EQ(XtScanCodeFromEvdev(0x2FF), 0);
    // Below the offset: an unsigned 0 - 8 would wrap to 0xFFFFFFF8, which must not reach the table
    // as an index.
    EXPECT_EQ(XtScanCodeFromX11Keycode(0), 0);
    EXPECT_EQ(XtScanCodeFromX11Keycode(8), 0);
    EXPECT_EQ(XtScanCodeFromX11Keycode(0xFFFFFFFF), 0);
}

TEST(ScanCodes, EveryCodeIsOneByteAndNoTwoKeysShareOne) {
    std::map<uint16_t, uint32_t> Seen;
    for (uint32_t iEvdev = 1; iEvdev < 256; ++iEvdev) {
        const uint16_t iXt = XtScanCodeFromEvdev(iEvdev);
        // Codes without a key all give 0 and would otherwise count as sharing it.
        if (iXt == 0)
            continue;
        // Stands before the skip below, so code 210 is range-checked too.
        EXPECT_LT(iXt, 0x100) << iEvdev;
        // Print Screen has two evdev codes (KEY_SYSRQ, KEY_PRINT).
        if (iEvdev == 210)
            continue;
        // emplace keeps an existing entry, so on a clash it->second is the earlier key.
        const auto [it, bNew] = Seen.emplace(iXt, iEvdev);
        EXPECT_TRUE(bNew) << "evdev " << iEvdev << " and " << it->second << " share 0x" << std::hex << iXt;
    }
}

} // namespace
