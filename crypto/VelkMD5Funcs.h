#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Running state of one MD5 digest (RFC 1321).
struct TMD5Context {
    uint32_t State[4];  // A, B, C, D
    uint32_t Count[2];  // bits fed so far modulo 2^64, low word first
    uint8_t Buffer[64]; // input not yet processed
};

// The 16 raw digest bytes: A, B, C, D, each little-endian.
using TMD5Digest = std::array<uint8_t, 16>;

void MD5Init(TMD5Context& Context);
// Feeds iLength bytes at pInput; any number of calls, any lengths, 0 included.
void MD5Update(TMD5Context& Context, const uint8_t* pInput, uint32_t iLength);
// Finishes the digest into Digest and then zeroes the whole context.
void MD5Final(TMD5Context& Context, TMD5Digest& Digest);
// The digest of the bytes of sText, taken as they stand (one byte per char).
TMD5Digest MD5String(std::string_view sText);
