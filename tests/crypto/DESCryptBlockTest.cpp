// Known-answer and property tests of single-block DES.
#include "crypto/IcsDES.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

namespace {

TDESBlock BlockFromHex(const std::string& sHex) {
    TDESBlock Block{};
    for (std::size_t i = 0; i < Block.size(); ++i)
        Block[i] = static_cast<uint8_t>(std::stoul(sHex.substr(2 * i, 2), nullptr, 16));
    return Block;
}

std::string HexFromBlock(const TDESBlock& Block) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string sHex;
    for (uint8_t iByte : Block) {
        sHex += Digits[iByte >> 4];
        sHex += Digits[iByte & 0xF];
    }
    return sHex;
}

TDESBlock Crypt(const TDESBlock& Input, const TDESBlock& Key, bool bEncrypt) {
    TDESBlock Output;
    Output.fill(0xA5); // every output bit must be overwritten
    DESCryptBlock(Input, Output, Key, bEncrypt);
    return Output;
}

struct TKnownAnswer {
    const char* sKey;
    const char* sPlain;
    const char* sCipher;
};

void PrintTo(const TKnownAnswer& Case, std::ostream* pOut) {
    *pOut << "key " << Case.sKey << ", plain " << Case.sPlain;
}

// Published vectors: the worked example of the classic DES walkthrough, NBS
// Special Publication 500-20 (variable plaintext, variable key, permutation
// and substitution tests), the "Now is the time for all " FIPS 81 sample and
// the all-zero/all-one weak-key cases.
const TKnownAnswer KnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},
    {"FEFEFEFEFEFEFEFE", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
};

class DESKnownAnswer : public testing::TestWithParam<TKnownAnswer> {};

TEST_P(DESKnownAnswer, EncryptsAndDecrypts) {
    const TKnownAnswer& Case = GetParam();
    const TDESBlock Key = BlockFromHex(Case.sKey);
    EXPECT_EQ(HexFromBlock(Crypt(BlockFromHex(Case.sPlain), Key, true)), Case.sCipher);
    EXPECT_EQ(HexFromBlock(Crypt(BlockFromHex(Case.sCipher), Key, false)), Case.sPlain);
}

INSTANTIATE_TEST_SUITE_P(Published, DESKnownAnswer, testing::ValuesIn(KnownAnswers));

// Rivest's iterated test: X(i+1) is X(i) encrypted (even i) or decrypted (odd
// i) under the key X(i). Sixteen steps exercise both directions with keys and
// blocks that are not hand-picked.
TEST(DESCryptBlock, RivestIteratedChain) {
    TDESBlock Value = BlockFromHex("9474B8E8C73BCA7D");
    for (int i = 0; i < 16; ++i)
        Value = Crypt(Value, Value, i % 2 == 0);
    EXPECT_EQ(HexFromBlock(Value), "1B1A2DDB4C642438");
}

TEST(DESCryptBlock, DecryptInvertsEncrypt) {
    std::mt19937_64 Random(20240611);
    for (int i = 0; i < 200; ++i) {
        TDESBlock Key, Plain;
        for (auto& iByte : Key)
            iByte = static_cast<uint8_t>(Random());
        for (auto& iByte : Plain)
            iByte = static_cast<uint8_t>(Random());
        const TDESBlock Cipher = Crypt(Plain, Key, true);
        EXPECT_NE(Cipher, Plain);
        EXPECT_EQ(Crypt(Cipher, Key, false), Plain) << "key " << HexFromBlock(Key);
    }
}

TEST(DESCryptBlock, ParityBitsAreIgnored) {
    std::mt19937_64 Random(7);
    for (int i = 0; i < 50; ++i) {
        TDESBlock Key, Plain;
        for (auto& iByte : Key)
            iByte = static_cast<uint8_t>(Random());
        for (auto& iByte : Plain)
            iByte = static_cast<uint8_t>(Random());
        const TDESBlock Cipher = Crypt(Plain, Key, true);
        // Flip each parity bit alone, then all of them together.
        for (int iParity = 0; iParity <= 8; ++iParity) {
            TDESBlock OtherKey = Key;
            for (int iByte = 0; iByte < 8; ++iByte)
                if (iParity == 8 || iParity == iByte)
                    OtherKey[iByte] ^= 0x01;
            EXPECT_EQ(Crypt(Plain, OtherKey, true), Cipher);
            EXPECT_EQ(Crypt(Cipher, OtherKey, false), Plain);
        }
    }
}

TEST(DESCryptBlock, EveryNonParityKeyBitMatters) {
    const TDESBlock Plain = BlockFromHex("0123456789ABCDEF");
    const TDESBlock Key = BlockFromHex("133457799BBCDFF1");
    const TDESBlock Cipher = Crypt(Plain, Key, true);
    for (int iBit = 0; iBit < 64; ++iBit) {
        if (iBit % 8 == 7)
            continue; // parity bit
        TDESBlock OtherKey = Key;
        OtherKey[iBit / 8] ^= static_cast<uint8_t>(0x80 >> (iBit % 8));
        EXPECT_NE(Crypt(Plain, OtherKey, true), Cipher) << "key bit " << iBit + 1;
    }
}

// VNC Authentication (RFC 6143, 7.2.2) encrypts the two 8-byte halves of the
// 16-byte challenge with DES, the key being the password's bytes (at most 8,
// zero-padded) with the bit order of each byte reversed. The expected
// responses below were computed outside this code base: the key bytes by
// reversing the bits by hand (e.g. 'p' = 0x70 = 01110000 -> 00001110 = 0x0E),
// the ciphertext with OpenSSL's DES, as
//   printf <challenge> | xxd -r -p | openssl enc -des-ecb -K <key> -nopad
// (legacy provider), which encrypts each 8-byte half independently.
uint8_t ReverseBitOrder(uint8_t iByte) {
    uint8_t iReversed = 0;
    for (int i = 0; i < 8; ++i)
        iReversed = static_cast<uint8_t>(iReversed | (((iByte >> i) & 1) << (7 - i)));
    return iReversed;
}

struct TVNCAuthCase {
    const char* sPassword;
    const char* sKey;       // reversed password bytes, zero-padded
    const char* sChallenge; // 16 bytes
    const char* sResponse;  // 16 bytes
};

const TVNCAuthCase VNCAuthCases[] = {
    {"password", "0E86CECEEEF64E26", "000102030405060708090A0B0C0D0E0F", "B866924125C8EEBB9DEBC1DB61C538E2"},
    {"secret", "CEA6C64EA62E0000", "C7A1B8E0F3294D5E6A7B8C9D0E1F2031", "7DBC66A0C0791FBC2637338375EA9F22"},
};

TEST(DESCryptBlock, VNCAuthenticationResponse) {
    for (const TVNCAuthCase& Case : VNCAuthCases) {
        SCOPED_TRACE(Case.sPassword);
        TDESBlock Key{};
        const std::string sPassword = Case.sPassword;
        for (std::size_t i = 0; i < sPassword.size() && i < Key.size(); ++i)
            Key[i] = ReverseBitOrder(static_cast<uint8_t>(sPassword[i]));
        ASSERT_EQ(HexFromBlock(Key), Case.sKey);

        const std::string sChallenge = Case.sChallenge;
        const std::string sResponse = HexFromBlock(Crypt(BlockFromHex(sChallenge.substr(0, 16)), Key, true)) +
                                      HexFromBlock(Crypt(BlockFromHex(sChallenge.substr(16, 16)), Key, true));
        EXPECT_EQ(sResponse, Case.sResponse);
    }
}

} // namespace
