#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Diffie-Hellman key agreement over the integers modulo a prime, as the
// Apple Remote Desktop and MS-Logon II logins use it. Numbers travel as
// unsigned big-endian byte strings; results are as long as the modulus,
// left-padded with zeros.

struct TDhParameters {
    std::span<const uint8_t> Generator;
    std::span<const uint8_t> Modulus;
    std::span<const uint8_t> PeerPublicKey;
};

// Why the parameters cannot be used, in plain words; empty when they can.
// Refused: a modulus that is even or shorter than iMinModulusBits bits, a
// generator below 2 or above p-2, a peer public key outside 2..p-2 (0, 1
// and p-1 would force the shared secret to a value anyone can guess).
std::string DhParameterProblem(const TDhParameters& Parameters, unsigned iMinModulusBits);

// Base^Exponent mod Modulus, as Modulus.size() bytes. The modulus must be
// odd and the exponent above 0 (std::invalid_argument otherwise); the power
// takes the same time whatever the exponent's bits.
std::vector<uint8_t> DhPower(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                             std::span<const uint8_t> Modulus);

// One side of an agreement: a fresh random private exponent x in 2..p-2
// (from FillRandom), its public key g^x mod p and the shared secret
// peer^x mod p. The shared secret is zeroed when the object goes; the
// private exponent never leaves DhAgree.
struct TDhAgreement {
    std::vector<uint8_t> vPublicKey;
    std::vector<uint8_t> vSharedSecret;

    TDhAgreement() = default;
    TDhAgreement(const TDhAgreement&) = delete;
    TDhAgreement& operator=(const TDhAgreement&) = delete;
    TDhAgreement(TDhAgreement&&) = default;
    ~TDhAgreement();
};

// Raises std::invalid_argument with DhParameterProblem's words when the
// parameters fail its checks (with iMinModulusBits 2).
TDhAgreement DhAgree(const TDhParameters& Parameters);
