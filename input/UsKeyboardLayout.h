#pragma once

#include <cstdint>

// The US keyboard layout, as far as the key mapping needs it: which
// character each key carries. Letters are on the keys 'A' to 'Z' (65 to 90)
// in both cases, space on VK::SPACE; every other key is a row of one table.

// The character the key with this Windows virtual-key code produces without
// Shift on a US keyboard (letters in lower case; keypad keys their digit or
// operator), 0 for a key without one.
char16_t UsKeyCharacter(uint16_t iVirtualKey);

// The virtual-key code of the main-keyboard key that carries the printable
// ASCII character c on a US layout, shifted or not ('a' and 'A' give 65, '!'
// gives '1', ':' gives 186), 0 for none. Keypad keys never answer: their
// characters are on the main keyboard too.
uint16_t UsVirtualKeyFromCharacter(uint32_t c);
