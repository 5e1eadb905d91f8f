#include "protocol/SecurityArd.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <nettle/aes.h>

#include "crypto/DiffieHellman.h"
#include "crypto/SecretBytes.h"
#include "crypto/VelkMD5Funcs.h"
#include "protocol/LoginField.h"

namespace {

// Bounds of the key length (bytes of the prime and of each public key).
// macOS sends 128; below 64 bytes the exchange would not hide the password,
// and beyond 1024 (8192 bits) no server goes: a hostile length is refused
// before anything is read or allocated for it.
constexpr uint16_t kMinKeyLength = 64;
constexpr uint16_t kMaxKeyLength = 1024;
constexpr unsigned kMinModulusBits = 8 * kMinKeyLength;

// The user name and the password each take half of the encrypted block.
constexpr size_t kFieldSize = 64;

} // namespace

void AuthenticateArd(TTCPClient& Transport, const QString& sUser, const QString& sPassword) {
    uint8_t vGenerator[2];
    Transport.ReadBytes(vGenerator, sizeof vGenerator);
    const uint16_t iKeyLength = Transport.ReadUInt16();
    if (iKeyLength < kMinKeyLength || iKeyLength > kMaxKeyLength)
        throw ETCPProtocolError("The server's Apple Remote Desktop key length is " +
                                std::to_string(iKeyLength) + " bytes; this viewer takes " +
                                std::to_string(kMinKeyLength) + " to " + std::to_string(kMaxKeyLength));
    std::vector<uint8_t> vModulus, vServerKey;
    Transport.ReadBytes(vModulus, iKeyLength);
    Transport.ReadBytes(vServerKey, iKeyLength);
    const TDhParameters Parameters{vGenerator, vModulus, vServerKey};
    const std::string sProblem = DhParameterProblem(Parameters, kMinModulusBits);
    if (!sProblem.empty())
        throw ETCPProtocolError("Unusable Apple Remote Desktop parameters: " + sProblem);

    TSecretBytes<2 * kFieldSize> Login;
    FillLoginField(Login.data(), kFieldSize, sUser, "user name");
    FillLoginField(Login.data() + kFieldSize, kFieldSize, sPassword, "password");

    const TDhAgreement Agreement = DhAgree(Parameters);
    TMD5Context Context;
    MD5Init(Context);
    MD5Update(Context, Agreement.vSharedSecret.data(), uint32_t(Agreement.vSharedSecret.size()));
    TMD5Digest Key;
    MD5Final(Context, Key);

    // ECB: nettle encrypts each 16-byte block on its own.
    aes128_ctx Cipher;
    aes128_set_encrypt_key(&Cipher, Key.data());
    WipeSecret(Key.data(), Key.size());
    std::vector<uint8_t> vMessage(Login.size() + iKeyLength);
    aes128_encrypt(&Cipher, Login.size(), vMessage.data(), Login.data());
    WipeSecret(&Cipher, sizeof Cipher);
    std::copy(Agreement.vPublicKey.begin(), Agreement.vPublicKey.end(), vMessage.begin() + Login.size());
    Transport.Write(vMessage);
}
