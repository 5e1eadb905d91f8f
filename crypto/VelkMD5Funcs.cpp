// MD5 message digest (RFC 1321).
#include "crypto/VelkMD5Funcs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace {

// 0x80 then zeros: appended until the length is 56 modulo 64.
constexpr uint8_t Padding[64] = {0x80};

// floor(2^32 * |sin(i + 1)|) for i = 0..63.
constexpr uint32_t SineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts: four per round, repeated four times within the round.
constexpr int RoundShifts[4][4] = {
    {7, 12, 17, 22},
    {5, 9, 14, 20},
    {4, 11, 16, 23},
    {6, 10, 15, 21},
};

uint32_t ReadLittleEndian32(const uint8_t* pBytes) {
    return uint32_t{pBytes[0]} | (uint32_t{pBytes[1]} << 8) | (uint32_t{pBytes[2]} << 16) |
           (uint32_t{pBytes[3]} << 24);
}

void WriteLittleEndian32(uint32_t iValue, uint8_t* pBytes) {
    for (int i = 0; i < 4; ++i)
        pBytes[i] = static_cast<uint8_t>(iValue >> (8 * i));
}

// Processes one 64-byte block into State.
void MD5Transform(uint32_t (&State)[4], const uint8_t* pBlock) {
    uint32_t Words[16];
    for (int i = 0; i < 16; ++i)
        Words[i] = ReadLittleEndian32(pBlock + 4 * i);

    uint32_t iA = State[0], iB = State[1], iC = State[2], iD = State[3];
    for (int iStep = 0; iStep < 64; ++iStep) {
        const int iRound = iStep / 16;
        uint32_t iMix;
        int iWord;
        switch (iRound) {
        case 0: // F
            iMix = (iB & iC) | (~iB & iD);
            iWord = iStep;
            break;
        case 1: // G
            iMix = (iB & iD) | (iC & ~iD);
            iWord = (5 * iStep + 1) % 16;
            break;
        case 2: // H
            iMix = iB ^ iC ^ iD;
            iWord = (3 * iStep + 5) % 16;
            break;
        default: // I
            iMix = iC ^ (iB | ~iD);
            iWord = (7 * iStep) % 16;
            break;
        }
        const uint32_t iSum = iA + iMix + SineTable[iStep] + Words[iWord];
        iA = iD;
        iD = iC;
        iC = iB;
        iB = iB + std::rotl(iSum, RoundShifts[iRound][iStep % 4]);
    }
    State[0] += iA;
    State[1] += iB;
    State[2] += iC;
    State[3] += iD;
}

} // namespace

void MD5Init(TMD5Context& Context) {
    Context.State[0] = 0x67452301;
    Context.State[1] = 0xefcdab89;
    Context.State[2] = 0x98badcfe;
    Context.State[3] = 0x10325476;
    Context.Count[0] = 0;
    Context.Count[1] = 0;
    std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Update(TMD5Context& Context, const uint8_t* pInput, uint32_t iLength) {
    if (iLength == 0)
        return; // nothing to do, and pInput may then be null

    const uint32_t iIndex = (Context.Count[0] >> 3) & 0x3F;

    // Bit count modulo 2^64: 8 * iLength is up to 35 bits wide, so its low 32
    // bits go into the low word (carrying on wrap) and its top 3 bits into the
    // high word. Unsigned arithmetic, so the wrap is well defined.
    const uint32_t iLowBits = iLength << 3;
    Context.Count[0] += iLowBits;
    if (Context.Count[0] < iLowBits)
        ++Context.Count[1];
    Context.Count[1] += iLength >> 29;

    const uint32_t iPartLen = 64 - iIndex;
    uint32_t iDone = 0;
    uint32_t iBufferPos = iIndex;
    if (iLength >= iPartLen) {
        std::memcpy(Context.Buffer + iIndex, pInput, iPartLen);
        MD5Transform(Context.State, Context.Buffer);
        iDone = iPartLen;
        // iLength - iDone cannot underflow, and the loop bound avoids the
        // overflow that "iDone + 63 < iLength" would risk near 2^32.
        while (iLength - iDone >= 64) {
            MD5Transform(Context.State, pInput + iDone);
            iDone += 64;
        }
        iBufferPos = 0;
    }
    std::memcpy(Context.Buffer + iBufferPos, pInput + iDone, iLength - iDone);
}

void MD5Final(TMD5Context& Context, TMD5Digest& Digest) {
    uint8_t CountBytes[8];
    WriteLittleEndian32(Context.Count[0], CountBytes);
    WriteLittleEndian32(Context.Count[1], CountBytes + 4);

    const uint32_t iIndex = (Context.Count[0] >> 3) & 0x3F;
    const uint32_t iPadLen = iIndex < 56 ? 56 - iIndex : 120 - iIndex;
    MD5Update(Context, Padding, iPadLen);
    MD5Update(Context, CountBytes, sizeof CountBytes);

    for (int i = 0; i < 4; ++i)
        WriteLittleEndian32(Context.State[i], Digest.data() + 4 * i);

    std::memset(&Context, 0, sizeof Context);
}

TMD5Digest MD5String(std::string_view sText) {
    TMD5Context Context;
    MD5Init(Context);
    // MD5Update takes a 32-bit length; feed longer texts in pieces.
    const auto* pBytes = reinterpret_cast<const uint8_t*>(sText.data());
    std::size_t iRemaining = sText.size();
    while (iRemaining > 0) {
        const auto iPiece =
            static_cast<uint32_t>(std::min<std::size_t>(iRemaining, std::numeric_limits<uint32_t>::max()));
        MD5Update(Context, pBytes, iPiece);
        pBytes += iPiece;
        iRemaining -= iPiece;
    }
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    return Digest;
}
