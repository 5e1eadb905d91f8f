// Single-block DES (FIPS 46-3).
//
// The block, the key and every intermediate value are held in the low bits of
// a 64-bit word, most significant bit first, so that "bit n" of the standard's
// tables is bit (width - n) of the word. Each permutation is then one loop
// over its table exactly as printed in the standard, which keeps the tables
// easy to check against the document; speed does not matter here (two blocks
// per login).
#include "crypto/IcsDES.h"

#include <cstddef>

namespace {

// The tables keep the row layout of the standard that defines them.
// clang-format off
// Initial permutation IP.
constexpr uint8_t InitialPerm[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

// Inverse initial permutation IP^-1.
constexpr uint8_t FinalPerm[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
};

// Expansion E: 32 bits of R to 48.
constexpr uint8_t Expansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,
    8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

// Permutation P applied to the S-box outputs.
constexpr uint8_t RoundPerm[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// Permuted choice 1: the 56 key bits that matter; the parity bits 8, 16, ...,
// 64 appear nowhere in it, which is what makes them irrelevant.
constexpr uint8_t KeyChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// Permuted choice 2: 48 of the 56 bits of C followed by D.
constexpr uint8_t KeyChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// Left rotations of C and D before each round.
constexpr uint8_t KeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1..S8, each as printed: 4 rows of 16 columns.
constexpr uint8_t SBoxes[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};
// clang-format on

constexpr uint64_t LowBits28 = (uint64_t{1} << 28) - 1;
constexpr uint64_t LowBits32 = (uint64_t{1} << 32) - 1;

// Output bit n (1-based, from the top of an OutWidth-bit value) is input bit
// Table[n-1] (1-based, from the top of an InWidth-bit value).
template <std::size_t OutWidth>
uint64_t Permute(uint64_t iInput, unsigned iInWidth, const uint8_t (&Table)[OutWidth]) {
    uint64_t iOutput = 0;
    for (std::size_t i = 0; i < OutWidth; ++i)
        iOutput = (iOutput << 1) | ((iInput >> (iInWidth - Table[i])) & 1);
    return iOutput;
}

uint64_t Rotate28(uint64_t iHalf, unsigned iCount) {
    return ((iHalf << iCount) | (iHalf >> (28 - iCount))) & LowBits28;
}

// The cipher function f(R, K) = P(S(E(R) xor K)).
uint64_t RoundFunction(uint64_t iRight, uint64_t iRoundKey) {
    const uint64_t iMixed = Permute(iRight, 32, Expansion) ^ iRoundKey;
    uint64_t iSubstituted = 0;
    for (unsigned iBox = 0; iBox < 8; ++iBox) {
        const unsigned iGroup = static_cast<unsigned>(iMixed >> (42 - 6 * iBox)) & 0x3F;
        const unsigned iRow = ((iGroup >> 4) & 0x2) | (iGroup & 0x1); // b1 b6
        const unsigned iColumn = (iGroup >> 1) & 0xF;                 // b2 b3 b4 b5
        iSubstituted = (iSubstituted << 4) | SBoxes[iBox][iRow * 16 + iColumn];
    }
    return Permute(iSubstituted, 32, RoundPerm);
}

uint64_t LoadBigEndian(const TDESBlock& Block) {
    uint64_t iValue = 0;
    for (uint8_t iByte : Block)
        iValue = (iValue << 8) | iByte;
    return iValue;
}

} // namespace

void DESCryptBlock(TDESBlock Input, TDESBlock& Output, TDESBlock Key, bool bEncrypt) {
    // Key schedule K1..K16.
    const uint64_t iKeyBits = Permute(LoadBigEndian(Key), 64, KeyChoice1);
    uint64_t iC = iKeyBits >> 28;
    uint64_t iD = iKeyBits & LowBits28;
    uint64_t RoundKeys[16];
    for (unsigned iRound = 0; iRound < 16; ++iRound) {
        iC = Rotate28(iC, KeyShifts[iRound]);
        iD = Rotate28(iD, KeyShifts[iRound]);
        RoundKeys[iRound] = Permute((iC << 28) | iD, 56, KeyChoice2);
    }

    const uint64_t iPermuted = Permute(LoadBigEndian(Input), 64, InitialPerm);
    uint64_t iLeft = iPermuted >> 32;
    uint64_t iRight = iPermuted & LowBits32;
    for (unsigned iRound = 0; iRound < 16; ++iRound) {
        const uint64_t iRoundKey = RoundKeys[bEncrypt ? iRound : 15 - iRound];
        const uint64_t iNewRight = iLeft ^ RoundFunction(iRight, iRoundKey);
        iLeft = iRight;
        iRight = iNewRight;
    }

    // The halves are swapped once more before the final permutation.
    const uint64_t iResult = Permute((iRight << 32) | iLeft, 64, FinalPerm);
    for (unsigned i = 0; i < 8; ++i)
        Output[i] = static_cast<uint8_t>(iResult >> (56 - 8 * i));
}
