// The US layout table in both directions, the modifier pairs, and how the
// Ctrl rule of the key function takes its character from the layout. The
// rows of the key table itself are pinned on the wire by the protocol's
// input tests.
#include <gtest/gtest.h>

#include <set>

#include "input/KeySymbols.h"
#include "input/UsKeyboardLayout.h"

TEST(UsKeyboardLayout, EveryPrintableAsciiCharacterHasAKeyThatCarriesIt) {
    std::set<uint16_t> vKeys;
    for (uint32_t c = 0x20; c <= 0x7E; ++c) {
        const uint16_t iKey = UsVirtualKeyFromCharacter(c);
        ASSERT_NE(iKey, 0) << char(c);
        // The key's own character leads back to the same key.
        EXPECT_EQ(UsVirtualKeyFromCharacter(UsKeyCharacter(iKey)), iKey) << char(c);
        vKeys.insert(iKey);
    }
    // 26 letters, 10 digits, space and 11 punctuation keys.
    EXPECT_EQ(vKeys.size(), 48u);
    for (uint32_t c : {0u, 0x1Fu, 0x7Fu, 0xE9u, 0x20ACu})
        EXPECT_EQ(UsVirtualKeyFromCharacter(c), 0) << c;
}

TEST(UsKeyboardLayout, KeyCharacters) {
    const std::pair<uint16_t, char16_t> kRows[] = {
        {'A', u'a'},
        {'Z', u'z'},
        {'0', u'0'},
        {VK::SPACE, u' '},
        {186, u';'},
        {222, u'\''},
        {VK::NUMPAD0, u'0'},
        {VK::NUMPAD0 + 9, u'9'},
        {VK::MULTIPLY, u'*'},
        {VK::SEPARATOR, u','},
        {VK::DIVIDE, u'/'},
        {VK::F1, 0},
        {VK::SHIFT, 0},
        {0, 0},
        {223, 0},
    };
    for (auto [iKey, c] : kRows)
        EXPECT_EQ(UsKeyCharacter(iKey), c) << iKey;
    // A keypad character is found on the main keyboard.
    EXPECT_EQ(UsVirtualKeyFromCharacter('*'), '8');
    EXPECT_EQ(UsVirtualKeyFromCharacter('+'), 187);
}

TEST(KeySymbols, ModifierPairs) {
    const auto Shift = ModifierSides(VK::SHIFT);
    ASSERT_TRUE(Shift);
    EXPECT_EQ(Shift->iLeftKey, VK::LSHIFT);
    EXPECT_EQ(Shift->iLeftKeysym, 0xFFE1);
    EXPECT_EQ(Shift->iRightKey, VK::RSHIFT);
    EXPECT_EQ(Shift->iRightKeysym, 0xFFE2);
    const auto Ctrl = ModifierSides(VK::CONTROL);
    ASSERT_TRUE(Ctrl);
    EXPECT_EQ(Ctrl->iLeftKey, VK::LCONTROL);
    EXPECT_EQ(Ctrl->iRightKeysym, 0xFFE4);
    const auto Alt = ModifierSides(VK::MENU);
    ASSERT_TRUE(Alt);
    EXPECT_EQ(Alt->iLeftKeysym, 0xFFE9);
    EXPECT_EQ(Alt->iRightKey, VK::RMENU);
    for (uint16_t iKey : {uint16_t(0), VK::CAPITAL, VK::LSHIFT, VK::LWIN, uint16_t(0xFFE1)})
        EXPECT_FALSE(ModifierSides(iKey)) << iKey;
}

// Under Ctrl, a key without a control character sends the character the US
// layout prints on it, for every key outside the fixed table.
TEST(KeySymbols, CtrlTakesTheLayoutCharacterOfEveryKeyThatHasOne) {
    int iKeys = 0;
    for (uint32_t iKey = 1; iKey <= 254; ++iKey) {
        const char16_t c = UsKeyCharacter(uint16_t(iKey));
        if (c == 0)
            continue;
        EXPECT_EQ(KeysymFromKey(uint16_t(iKey), ssCtrl, 0), c) << iKey;
        ++iKeys;
    }
    EXPECT_EQ(iKeys, 48 + 16); // the main keyboard and the keypad
}
