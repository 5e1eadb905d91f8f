#include "input/UsKeyboardLayout.h"

#include "input/KeyTypes.h"

namespace {

struct TUsKey {
    uint16_t iVirtualKey;
    char16_t cPlain;
    char16_t cShifted; // 0: Shift gives no other character on this key
};

// Every key but the letters. The main keyboard comes first, then the
// keypad: looking a character up takes the first row that carries it, which
// is always the main-keyboard key.
constexpr TUsKey kUsKeys[] = {
    {VK::SPACE, u' ', 0},       {'0', u'0', u')'},          {'1', u'1', u'!'},
    {'2', u'2', u'@'},          {'3', u'3', u'#'},          {'4', u'4', u'$'},
    {'5', u'5', u'%'},          {'6', u'6', u'^'},          {'7', u'7', u'&'},
    {'8', u'8', u'*'},          {'9', u'9', u'('},          {186, u';', u':'},
    {187, u'=', u'+'},          {188, u',', u'<'},          {189, u'-', u'_'},
    {190, u'.', u'>'},          {191, u'/', u'?'},          {192, u'`', u'~'},
    {219, u'[', u'{'},          {220, u'\\', u'|'},         {221, u']', u'}'},
    {222, u'\'', u'"'},         {VK::NUMPAD0 + 0, u'0', 0}, {VK::NUMPAD0 + 1, u'1', 0},
    {VK::NUMPAD0 + 2, u'2', 0}, {VK::NUMPAD0 + 3, u'3', 0}, {VK::NUMPAD0 + 4, u'4', 0},
    {VK::NUMPAD0 + 5, u'5', 0}, {VK::NUMPAD0 + 6, u'6', 0}, {VK::NUMPAD0 + 7, u'7', 0},
    {VK::NUMPAD0 + 8, u'8', 0}, {VK::NUMPAD0 + 9, u'9', 0}, {VK::MULTIPLY, u'*', 0},
    {VK::ADD, u'+', 0},         {VK::SEPARATOR, u',', 0},   {VK::SUBTRACT, u'-', 0},
    {VK::DECIMAL, u'.', 0},     {VK::DIVIDE, u'/', 0},
};

} // namespace

char16_t UsKeyCharacter(uint16_t iVirtualKey) {
    if (iVirtualKey >= 'A' && iVirtualKey <= 'Z')
        return char16_t(iVirtualKey - 'A' + u'a');
    for (const TUsKey& k : kUsKeys)
        if (k.iVirtualKey == iVirtualKey)
            return k.cPlain;
    return 0;
}

uint16_t UsVirtualKeyFromCharacter(uint32_t c) {
    if (c >= 'a' && c <= 'z')
        return uint16_t(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return uint16_t(c);
    if (c == 0)
        return 0;
    for (const TUsKey& k : kUsKeys)
        if (k.cPlain == c || k.cShifted == c)
            return k.iVirtualKey;
    return 0;
}
