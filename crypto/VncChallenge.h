#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/IcsDES.h"

// The DES side of VNC Authentication (RFB security type 2): the key made
// from the password and the response to the server's 16-byte challenge.

// The byte with its bit order reversed: 0x01 -> 0x80, 0x61 -> 0x86.
uint8_t ReverseBits(uint8_t b);

// DES-encrypts the 8 bytes at pInput under the 8-byte key into pOutput.
void EncryptChallengeHalf(const uint8_t* pInput, const uint8_t* pKey, uint8_t* pOutput);

// The DES key of a password: its first 8 UTF-16 code units, each the low
// byte of the unit with its bits mirrored (the VNC convention), padded with
// zero bytes. Later characters play no part; an empty password gives eight
// zero bytes.
TDESBlock VncChallengeKey(std::u16string_view sPassword);

using TVncChallenge = std::array<uint8_t, 16>;

// The response to a challenge: each 8-byte half encrypted under the key.
TVncChallenge VncChallengeResponse(const TVncChallenge& Challenge, const TDESBlock& Key);
