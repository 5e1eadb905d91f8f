// Diffie-Hellman over a prime field: the power, the checks of a server's
// parameters, and an agreement that meets the peer's.
#include "crypto/DiffieHellman.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/LoginTestServers.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes MinusOne(TBytes v) {
    for (size_t i = v.size(); i-- > 0;)
        if (v[i]-- != 0)
            break;
    return v;
}

TBytes OneAsLongAs(const TBytes& vModulus) {
    TBytes v(vModulus.size(), 0);
    v.back() = 1;
    return v;
}

} // namespace

TEST(DiffieHellmanPower, KnownAnswers) {
    // 5^6 mod 23 = 8, left-padded to the modulus' two bytes.
    EXPECT_EQ(DhPower(TBytes{5}, TBytes{6}, TBytes{0, 23}), (TBytes{0, 8}));
    // A base above the modulus is reduced first: 28 = 5 mod 23.
    EXPECT_EQ(DhPower(TBytes{28}, TBytes{6}, TBytes{23}), TBytes{8});
    // Fermat: 2^(p-1) = 1 mod p for the 1024-bit Oakley prime, and the
    // result keeps its 127 leading zero bytes.
    const TBytes vPrime = OakleyGroup2Prime();
    ASSERT_EQ(vPrime.size(), 128u);
    EXPECT_EQ(DhPower(TBytes{2}, MinusOne(vPrime), vPrime), OneAsLongAs(vPrime));
    // The largest 64-bit prime, 2^64 - 59.
    const TBytes vPrime64 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC5};
    EXPECT_EQ(DhPower(TBytes{5}, MinusOne(vPrime64), vPrime64), OneAsLongAs(vPrime64));
}

TEST(DiffieHellmanPower, RefusesWhatThePowerCannotTake) {
    EXPECT_THROW(DhPower(TBytes{5}, TBytes{6}, TBytes{22}), std::invalid_argument); // even modulus
    EXPECT_THROW(DhPower(TBytes{5}, TBytes{0}, TBytes{23}), std::invalid_argument); // exponent 0
    EXPECT_THROW(DhPower(TBytes{5}, TBytes{6}, TBytes{1}), std::invalid_argument);
}

TEST(DiffieHellmanParameters, ProblemsNamed) {
    const TBytes vPrime = {0, 0x01, 0x00, 0x01}; // 65537 with a leading zero byte
    const TBytes vTwo = {2};
    struct TRow {
        const char* sName;
        TBytes vGenerator, vModulus, vPeer;
        unsigned iMinBits;
        const char* sProblem; // a part of the words; empty: usable
    } const kRows[] = {
        {"usable", vTwo, vPrime, {0x12, 0x34}, 17, ""},
        {"usable at the edges", MinusOne(MinusOne(vPrime)), vPrime, MinusOne(MinusOne(vPrime)), 17, ""},
        {"modulus too short", vTwo, vPrime, {0x12, 0x34}, 18, "17 bits; at least 18"},
        {"modulus zero", vTwo, {0, 0, 0}, {3}, 2, "0 bits"},
        {"modulus even", vTwo, {0x01, 0x00, 0x00}, {3}, 2, "even"},
        {"generator 0", {0}, vPrime, {3}, 2, "generator"},
        {"generator 1", {0, 1}, vPrime, {3}, 2, "generator"},
        {"generator p - 1", MinusOne(vPrime), vPrime, {3}, 2, "generator"},
        {"generator p", vPrime, vPrime, {3}, 2, "generator"},
        {"peer key 0", vTwo, vPrime, {0}, 2, "public key"},
        {"peer key 1", vTwo, vPrime, {1}, 2, "public key"},
        {"peer key p - 1", vTwo, vPrime, MinusOne(vPrime), 2, "public key"},
        {"peer key above p", vTwo, vPrime, {0xFF, 0xFF, 0xFF}, 2, "public key"},
        {"peer key empty", vTwo, vPrime, {}, 2, "public key"},
    };
    for (const TRow& r : kRows) {
        const TDhParameters Parameters{r.vGenerator, r.vModulus, r.vPeer};
        const std::string sProblem = DhParameterProblem(Parameters, r.iMinBits);
        if (std::string(r.sProblem).empty()) {
            EXPECT_EQ(sProblem, "") << r.sName;
            continue;
        }
        EXPECT_NE(sProblem.find(r.sProblem), std::string::npos) << r.sName << ": " << sProblem;
        if (r.iMinBits == 2) {
            EXPECT_THROW(DhAgree(Parameters), std::invalid_argument) << r.sName;
        }
    }
}

// The peer's side with a private exponent of the test's choosing: both ends
// reach the same secret, whatever the client drew.
class DiffieHellmanAgreement : public ::testing::TestWithParam<std::pair<const char*, TBytes>> {};

TEST_P(DiffieHellmanAgreement, MeetsThePeer) {
    const TBytes& vModulus = GetParam().second;
    const TBytes vGenerator = {2};
    const TBytes vPeerPrivate = {0x5A, 0x17, 0x93, 0x0C, 0xE1};
    const TBytes vPeerPublic = DhPower(vGenerator, vPeerPrivate, vModulus);
    const TDhParameters Parameters{vGenerator, vModulus, vPeerPublic};
    const TDhAgreement First = DhAgree(Parameters);
    ASSERT_EQ(First.vPublicKey.size(), vModulus.size());
    ASSERT_EQ(First.vSharedSecret.size(), vModulus.size());
    EXPECT_EQ(DhPower(First.vPublicKey, vPeerPrivate, vModulus), First.vSharedSecret);
    EXPECT_EQ(DhParameterProblem({vGenerator, vModulus, First.vPublicKey}, 2), "");
    // A fresh exponent each time.
    const TDhAgreement Second = DhAgree(Parameters);
    EXPECT_NE(Second.vPublicKey, First.vPublicKey);
    EXPECT_EQ(DhPower(Second.vPublicKey, vPeerPrivate, vModulus), Second.vSharedSecret);
}

INSTANTIATE_TEST_SUITE_P(Groups, DiffieHellmanAgreement,
                         ::testing::Values(std::pair("Oakley2", OakleyGroup2Prime()),
                                           std::pair("Prime64",
                                                     TBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC5})),
                         [](const auto& Info) { return std::string(Info.param.first); });
