// RFC 1321 MD5: known answers, piecewise feeding, count carry and wiping.
#include "crypto/VelkMD5Funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string HexFromDigest(const TMD5Digest& Digest) {
    static const char Digits[] = "0123456789abcdef";
    std::string sHex;
    for (uint8_t iByte : Digest) {
        sHex += Digits[iByte >> 4];
        sHex += Digits[iByte & 0xF];
    }
    return sHex;
}

// A byte pattern without long runs, so misplaced or dropped bytes show.
std::vector<uint8_t> PatternBytes(std::size_t iLength) {
    std::vector<uint8_t> Bytes(iLength);
    for (std::size_t i = 0; i < iLength; ++i)
        Bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return Bytes;
}

TMD5Digest DigestInPieces(const std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& Pieces) {
    TMD5Context Context;
    MD5Init(Context);
    std::size_t iPos = 0;
    for (std::size_t i = 0; iPos < Bytes.size(); ++i) {
        const uint32_t iPiece =
            std::min<uint32_t>(Pieces[i % Pieces.size()], static_cast<uint32_t>(Bytes.size() - iPos));
        MD5Update(Context, Bytes.data() + iPos, iPiece);
        iPos += iPiece;
    }
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    return Digest;
}

struct TTextCase {
    std::string sText;
    const char* sDigest;
};

void PrintTo(const TTextCase& Case, std::ostream* pOut) {
    *pOut << '"' << Case.sText << '"';
}

// The test suite of RFC 1321, appendix A.5.
const TTextCase RFC1321Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // Bytes above 0x7F and an embedded NUL are taken as they stand.
    {std::string("\xff\x80\x00\x41\xe9", 5), "b772413fbb8b929144b1cd9605222466"},
};

class MD5StringSuite : public testing::TestWithParam<TTextCase> {};

TEST_P(MD5StringSuite, MatchesReference) {
    EXPECT_EQ(HexFromDigest(MD5String(GetParam().sText)), GetParam().sDigest);
}

INSTANTIATE_TEST_SUITE_P(RFC1321, MD5StringSuite, testing::ValuesIn(RFC1321Suite));

struct TLengthCase {
    std::size_t iLength;
    const char* sDigest; // of PatternBytes(iLength), from Python's hashlib
};

void PrintTo(const TLengthCase& Case, std::ostream* pOut) {
    *pOut << Case.iLength << " bytes";
}

// Lengths around the padding boundary (55 still fits the length field in the
// same block, 56 does not), at block ends, and over several blocks.
const TLengthCase LengthCases[] = {
    {55, "c9e512626618c9980ef21a96597af94c"},   {56, "ecde7caa08e9f5657c863df107cac60a"},
    {57, "b17b1a018dd6a4d1edda8aca15f17846"},   {63, "2f0301069e1c40af7f6c8f843b1b13f2"},
    {64, "b6bf87c24b1bc334e2541387a92b981b"},   {65, "f168246f08b6134d66bd2a10343fa9f1"},
    {119, "d5dc3d8264de3aa24dee105910ee27fe"},  {120, "bcc139b3848923904860d1eefd6e5923"},
    {127, "27670172396247fa5f68637f13f8933d"},  {128, "3e85b70ffc8df5c735ecf2a8f14f1bee"},
    {1000, "2b1e78d5765de9e10495a01412a1cf22"},
};

// Piece sizes fed in turn; zeros are empty updates.
const std::vector<std::vector<uint32_t>> PieceSchedules = {
    {1}, {0, 7, 0, 0, 13}, {63, 1, 64, 0, 65}, {55, 9, 120, 0}, {3, 128, 61, 0, 200},
};

class MD5ByLength : public testing::TestWithParam<TLengthCase> {};

TEST_P(MD5ByLength, OneCallAndPiecesAgree) {
    const std::vector<uint8_t> Bytes = PatternBytes(GetParam().iLength);
    EXPECT_EQ(HexFromDigest(DigestInPieces(Bytes, {static_cast<uint32_t>(Bytes.size())})),
              GetParam().sDigest);
    for (const auto& Pieces : PieceSchedules)
        EXPECT_EQ(HexFromDigest(DigestInPieces(Bytes, Pieces)), GetParam().sDigest)
            << "first piece " << Pieces.front() << ", " << Pieces.size() << " sizes";
}

INSTANTIATE_TEST_SUITE_P(Boundaries, MD5ByLength, testing::ValuesIn(LengthCases));

TEST(MD5Update, EmptyUpdatesWithNullInputChangeNothing) {
    TMD5Context Context;
    MD5Init(Context);
    MD5Update(Context, nullptr, 0);
    const uint8_t Bytes[] = {'a', 'b', 'c'};
    MD5Update(Context, Bytes, 3);
    MD5Update(Context, nullptr, 0);
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    EXPECT_EQ(HexFromDigest(Digest), "900150983cd24fb0d6963f7d28e17f72");
}

// The bit count is a 64-bit number kept in two 32-bit words; feeding must
// carry from the low word into the high one.
TEST(MD5Update, BitCountCarriesIntoHighWord) {
    TMD5Context Context;
    MD5Init(Context);
    Context.Count[0] = 0xFFFFFFF8u; // 2^29 - 1 bytes fed so far (buffer content irrelevant)
    Context.Count[1] = 5;
    const uint8_t Bytes[3] = {};
    MD5Update(Context, Bytes, 1);
    EXPECT_EQ(Context.Count[0], 0u);
    EXPECT_EQ(Context.Count[1], 6u);
    MD5Update(Context, Bytes, 2);
    EXPECT_EQ(Context.Count[0], 16u);
    EXPECT_EQ(Context.Count[1], 6u);
}

TEST(MD5Final, WipesTheWholeContext) {
    TMD5Context Context;
    MD5Init(Context);
    const std::vector<uint8_t> Bytes = PatternBytes(100); // leaves bytes in the buffer
    MD5Update(Context, Bytes.data(), static_cast<uint32_t>(Bytes.size()));
    TMD5Digest Digest;
    MD5Final(Context, Digest);

    const auto* pRaw = reinterpret_cast<const uint8_t*>(&Context);
    for (std::size_t i = 0; i < sizeof Context; ++i)
        ASSERT_EQ(pRaw[i], 0) << "context byte " << i;
}

TEST(MD5Init, ResetsAUsedContext) {
    TMD5Context Context;
    MD5Init(Context);
    const std::vector<uint8_t> Bytes = PatternBytes(70);
    MD5Update(Context, Bytes.data(), static_cast<uint32_t>(Bytes.size()));
    MD5Init(Context);
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    EXPECT_EQ(HexFromDigest(Digest), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
