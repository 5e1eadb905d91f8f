/*
 * Big-endian byte strings are imported into GMP integers, checked, raised to powers modulo the
 * modulus and exported again at the modulus's length. DhAgree runs DhParameterProblem before any
 * arithmetic, because its range reduction and both powers rely on what that check guarantees.
 * DhPower takes raw operands and tests just what the exponentiation itself needs. Temporaries live
 * in TWipedInteger, so they are cleared on exceptions too.
 */
#include "crypto/DiffieHellman.h"

#include <algorithm>
#include <stdexcept>

#include <gmp.h>

#include "crypto/SecretBytes.h"

namespace {

// An mpz_t that zeroes its limbs before it frees them: the private exponent
// and the shared secret pass through these.
class TWipedInteger {
  public:
    TWipedInteger() { mpz_init(FValue); }
    explicit TWipedInteger(std::span<const uint8_t> Bytes) {
        mpz_init(FValue);
        mpz_import(FValue, Bytes.size(), 1, 1, 1, 0, Bytes.data());
    }
    ~TWipedInteger() {
        // mpz_size counts the limbs in use, so a value of zero has none and nothing is written.
        // The wipe has to precede mpz_clear, which gives the memory back.
        const size_t iLimbs = mpz_size(FValue);
        if (iLimbs > 0)
            WipeSecret(mpz_limbs_modify(FValue, mp_size_t(iLimbs)), iLimbs * sizeof(mp_limb_t));
        mpz_clear(FValue);
    }
    TWipedInteger(const TWipedInteger&) = delete;
    TWipedInteger& operator=(const TWipedInteger&) = delete;
    mpz_ptr Get() { return FValue; }
    mpz_srcptr Get() const { return FValue; }

  private:
    mpz_t FValue;
};

// Value as exactly iLength big-endian bytes (it must fit).
std::vector<uint8_t> ExportPadded(mpz_srcptr Value, size_t iLength) {
    std::vector<uint8_t> v(iLength, 0);
    // Rounds the bit length up to bytes to find where the number starts: 0x1234 has 13 bits, so 2
    // bytes, and with iLength 4 it lands at offset 2 as 00 00 12 34. A value longer than iLength
    // would make the offset wrap below zero.
    const size_t iBytes = (mpz_sizeinbase(Value, 2) + 7) / 8;
    if (mpz_sgn(Value) != 0) {
        size_t iWritten = 0;
        mpz_export(v.data() + (iLength - iBytes), &iWritten, 1, 1, 1, 0, Value);
    }
    return v;
}

// True when 2 <= Value <= Modulus - 2.
bool InOpenRange(mpz_srcptr Value, mpz_srcptr Modulus) {
    TWipedInteger Top;
    mpz_sub_ui(Top.Get(), Modulus, 2);
    return mpz_cmp_ui(Value, 2) >= 0 && mpz_cmp(Value, Top.Get()) <= 0;
}

} // namespace

TDhAgreement::~TDhAgreement() {
    WipeSecret(vSharedSecret.data(), vSharedSecret.size());
}

std::string DhParameterProblem(const TDhParameters& Parameters, unsigned iMinModulusBits) {
    const TWipedInteger Modulus(Parameters.Modulus);
    const TWipedInteger Generator(Parameters.Generator);
    const TWipedInteger Peer(Parameters.PeerPublicKey);
    // mpz_sizeinbase returns 1 for zero, hence the separate case. The floor of 3 bits holds
    // whatever the caller asks for; with the odd test below, the smallest modulus let through is
    // 5.
    const size_t iBits = mpz_sgn(Modulus.Get()) == 0 ? 0 : mpz_sizeinbase(Modulus.Get(), 2);
    if (iBits < iMinModulusBits || iBits < 3)
        return "the modulus has " + std::to_string(iBits) + " bits; at least " +
               std::to_string(std::max(iMinModulusBits, 3u)) + " are needed";
    if (mpz_even_p(Modulus.Get()))
        return "the modulus is even, so it is no prime";
    if (!InOpenRange(Generator.Get(), Modulus.Get()))
        return "the generator is outside 2 to modulus - 2";
    if (!InOpenRange(Peer.Get(), Modulus.Get()))
        return "the server's public key is outside 2 to modulus - 2";
    return {};
}

std::vector<uint8_t> DhPower(std::span<const uint8_t> Base, std::span<const uint8_t> Exponent,
                             std::span<const uint8_t> Modulus) {
    const TWipedInteger M(Modulus);
    TWipedInteger B(Base);
    const TWipedInteger E(Exponent);
    // mpz_powm_sec requires an odd modulus and a positive exponent. Zero counts as even, so an
    // empty or zero modulus is refused here before mpz_mod could divide by it.
    if (mpz_even_p(M.Get()) || mpz_cmp_ui(M.Get(), 1) <= 0 || mpz_sgn(E.Get()) <= 0)
        throw std::invalid_argument("DhPower needs an odd modulus above 1 and an exponent above 0");
    mpz_mod(B.Get(), B.Get(), M.Get());
    TWipedInteger Result;
    mpz_powm_sec(Result.Get(), B.Get(), E.Get(), M.Get());
    return ExportPadded(Result.Get(), Modulus.size());
}

TDhAgreement DhAgree(const TDhParameters& Parameters) {
    const std::string sProblem = DhParameterProblem(Parameters, 2);
    if (!sProblem.empty())
        throw std::invalid_argument(sProblem);
    const TWipedInteger Modulus(Parameters.Modulus);
    const TWipedInteger Generator(Parameters.Generator);
    const TWipedInteger Peer(Parameters.PeerPublicKey);

    // x = 2 + r mod (p - 3), r eight bytes longer than p so that the bias of
    // the reduction is below 2^-64.
    std::vector<uint8_t> vRandom(Parameters.Modulus.size() + 8);
    FillRandom(vRandom.data(), vRandom.size());
    TWipedInteger Private(vRandom);
    WipeSecret(vRandom.data(), vRandom.size());
    TWipedInteger Range;
    // The checked modulus is at least 5, so this divisor is never zero. For p = 5 it is 2, r mod 2
    // is 0 or 1, and x becomes 2 or 3, which is exactly 2..p-2.
    mpz_sub_ui(Range.Get(), Modulus.Get(), 3);
    mpz_mod(Private.Get(), Private.Get(), Range.Get());
    mpz_add_ui(Private.Get(), Private.Get(), 2);

    TDhAgreement Agreement;
    TWipedInteger Value;
    mpz_powm_sec(Value.Get(), Generator.Get(), Private.Get(), Modulus.Get());
    Agreement.vPublicKey = ExportPadded(Value.Get(), Parameters.Modulus.size());
    mpz_powm_sec(Value.Get(), Peer.Get(), Private.Get(), Modulus.Get());
    Agreement.vSharedSecret = ExportPadded(Value.Get(), Parameters.Modulus.size());
    return Agreement;
}
