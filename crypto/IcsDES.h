#pragma once

#include <array>
#include <cstdint>

using TDESBlock = std::array<uint8_t, 8>;

// Single-block DES (FIPS 46-3): encrypts (bEncrypt true, round keys K1..K16)
// or decrypts (K16..K1) the 8-byte Input under the 8-byte Key into Output.
// Bits are numbered as in the standard (bit 1 is the top bit of byte 0); the
// key's parity bits are ignored. No state is kept between calls.
void DESCryptBlock(TDESBlock Input, TDESBlock& Output, TDESBlock Key, bool bEncrypt);
