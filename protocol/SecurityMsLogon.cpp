#include "protocol/SecurityMsLogon.h"

#include <string>
#include <vector>

#include "crypto/DiffieHellman.h"
#include "crypto/SecretBytes.h"
#include "crypto/VncChallenge.h"
#include "protocol/LoginField.h"

namespace {

constexpr size_t kNumberSize = 8;
constexpr size_t kUserFieldSize = 256;
constexpr size_t kPasswordFieldSize = 64;
// UltraVNC draws its numbers below 2^31; a modulus below 2^16 leaves a
// secret anyone can find by trying.
constexpr unsigned kMinModulusBits = 17;

// DES-CBC in place over iCount (a multiple of 8) bytes, the shared secret
// being both the key (in the VNC convention: each byte's bits mirrored) and
// the first block's IV.
void EncryptField(uint8_t* p, size_t iCount, const std::vector<uint8_t>& vShared) {
    TSecretBytes<kNumberSize> Key;
    for (size_t i = 0; i < kNumberSize; ++i)
        Key.data()[i] = ReverseBits(vShared[i]);
    const uint8_t* pPrevious = vShared.data();
    for (size_t iBlock = 0; iBlock < iCount; iBlock += kNumberSize) {
        uint8_t* pBlock = p + iBlock;
        for (size_t i = 0; i < kNumberSize; ++i)
            pBlock[i] ^= pPrevious[i];
        EncryptChallengeHalf(pBlock, Key.data(), pBlock);
        pPrevious = pBlock;
    }
}

} // namespace

void AuthenticateMsLogonII(TTCPClient& Transport, const QString& sUser, const QString& sPassword) {
    uint8_t vNumbers[3 * kNumberSize]; // generator, modulus, the server's public key
    Transport.ReadBytes(vNumbers, sizeof vNumbers);
    const std::span<const uint8_t> Numbers(vNumbers);
    const TDhParameters Parameters{Numbers.subspan(0, kNumberSize), Numbers.subspan(kNumberSize, kNumberSize),
                                   Numbers.subspan(2 * kNumberSize, kNumberSize)};
    const std::string sProblem = DhParameterProblem(Parameters, kMinModulusBits);
    if (!sProblem.empty())
        throw ETCPProtocolError("Unusable MS-Logon II parameters: " + sProblem);

    // The public key, then the two encrypted fields.
    TSecretBytes<kNumberSize + kUserFieldSize + kPasswordFieldSize> Message;
    uint8_t* pUser = Message.data() + kNumberSize;
    uint8_t* pPassword = pUser + kUserFieldSize;
    FillLoginField(pUser, kUserFieldSize, sUser, "user name");
    FillLoginField(pPassword, kPasswordFieldSize, sPassword, "password");

    const TDhAgreement Agreement = DhAgree(Parameters);
    std::copy(Agreement.vPublicKey.begin(), Agreement.vPublicKey.end(), Message.data());
    EncryptField(pUser, kUserFieldSize, Agreement.vSharedSecret);
    EncryptField(pPassword, kPasswordFieldSize, Agreement.vSharedSecret);
    Transport.Write(Message.data(), Message.size());
}
