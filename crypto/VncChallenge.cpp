/*
 * Makes a DES key from a password and answers a 16-byte challenge with it. The two halves are
 * encrypted independently, so equal halves give equal responses.
 */
#include "crypto/VncChallenge.h"

#include <algorithm>

uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i: in 0x61, bits 0, 5 and 6 become 0x80, 0x04 and 0x02, together
    // 0x86.
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = uint8_t(r | (0x80u >> i));
    return r;
}

void EncryptChallengeHalf(const uint8_t* pInput, const uint8_t* pKey, uint8_t* pOutput) {
    TDESBlock Input, Key, Output;
    std::copy(pInput, pInput + 8, Input.begin());
    std::copy(pKey, pKey + 8, Key.begin());
    DESCryptBlock(Input, Output, Key, true);
    std::copy(Output.begin(), Output.end(), pOutput);
}

TDESBlock VncChallengeKey(std::u16string_view sPassword) {
    TDESBlock Key{};
    for (size_t i = 0; i < Key.size() && i < sPassword.size(); ++i)
        Key[i] = ReverseBits(uint8_t(sPassword[i] & 0xFFu));
    return Key;
}

TVncChallenge VncChallengeResponse(const TVncChallenge& Challenge, const TDESBlock& Key) {
    TVncChallenge Response;
    EncryptChallengeHalf(Challenge.data(), Key.data(), Response.data());
    EncryptChallengeHalf(Challenge.data() + 8, Key.data(), Response.data() + 8);
    return Response;
}
