// The RSA-AES login with nettle (RSA, PKCS#1 v1.5 padding, SHA-1/SHA-256)
// and GMP; the AES-EAX channel itself is the transport's
// (TTCPClient::StartAesEax), so that the session goes on in it.
#include "protocol/SecurityRsaAes.h"

#include <array>
#include <cstring>
#include <vector>

#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/nettle-meta.h>
#include <nettle/rsa.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include "crypto/SecretBytes.h"
#include "protocol/RfbWire.h"
#include "transport/ByteOrder.h"

namespace {

constexpr uint32_t kMinServerKeyBits = 1024;
constexpr uint32_t kMaxServerKeyBits = 8192;
constexpr unsigned kClientKeyBits = 2048;
constexpr unsigned long kClientExponent = 65537;
constexpr uint8_t kSubtypeUserAndPassword = 1;
constexpr uint8_t kSubtypePasswordOnly = 2;
// Each credential goes with a one-byte length.
constexpr qsizetype kMaxCredential = 255;
constexpr size_t kMaxDigest = SHA256_DIGEST_SIZE;

// nettle's source of randomness for padding, blinding and key generation.
// A failing kernel source raises through nettle; nothing of the attempt is
// used after that.
void NettleRandom(void*, size_t iLength, uint8_t* pDest) {
    FillRandom(pDest, iLength);
}

// Zeroes every limb of a number that held a secret: mpz_clear frees them as
// they are.
void WipeNumber(mpz_t x) {
    const mp_size_t iLimbs = x->_mp_alloc;
    if (iLimbs == 0)
        return;
    WipeSecret(mpz_limbs_modify(x, iLimbs), size_t(iLimbs) * sizeof(mp_limb_t));
    mpz_limbs_finish(x, 0);
}

// A public key as the wire carries it: U32 bits, then the modulus and the
// exponent, each in ceil(bits / 8) bytes, big-endian.
std::vector<uint8_t> EncodeKey(uint32_t iBits, const mpz_t n, const mpz_t e) {
    const size_t iBytes = (iBits + 7) / 8;
    std::vector<uint8_t> v(4 + 2 * iBytes);
    RfbBytes::StoreBE32(v.data(), iBits);
    nettle_mpz_get_str_256(iBytes, v.data() + 4, n);
    nettle_mpz_get_str_256(iBytes, v.data() + 4 + iBytes, e);
    return v;
}

// The server's key, as it came and as nettle uses it.
struct TServerKey {
    rsa_public_key Key;
    std::vector<uint8_t> vWire;
    uint32_t iBits = 0;
    TServerKey() { rsa_public_key_init(&Key); }
    ~TServerKey() { rsa_public_key_clear(&Key); }
    TServerKey(const TServerKey&) = delete;
    TServerKey& operator=(const TServerKey&) = delete;
};

// Our key pair, made for this attempt alone; the private half is wiped
// with it.
struct TClientKey {
    rsa_public_key Public;
    rsa_private_key Private;
    std::vector<uint8_t> vWire;
    TClientKey() {
        rsa_public_key_init(&Public);
        rsa_private_key_init(&Private);
        mpz_set_ui(Public.e, kClientExponent);
        if (!rsa_generate_keypair(&Public, &Private, nullptr, NettleRandom, nullptr, nullptr, kClientKeyBits,
                                  0))
            throw ETCPError("No RSA key could be made for the login");
        vWire = EncodeKey(kClientKeyBits, Public.n, Public.e);
    }
    ~TClientKey() {
        for (mpz_ptr x : {Private.d, Private.p, Private.q, Private.a, Private.b, Private.c})
            WipeNumber(x);
        rsa_private_key_clear(&Private);
        rsa_public_key_clear(&Public);
    }
    TClientKey(const TClientKey&) = delete;
    TClientKey& operator=(const TClientKey&) = delete;
};

// SHA-1 (bWide false) or SHA-256 of the two byte strings one after the
// other; returns the digest's size.
size_t DigestOfTwo(bool bWide, const uint8_t* pFirst, size_t iFirst, const uint8_t* pSecond, size_t iSecond,
                   uint8_t* pDigest) {
    const nettle_hash& Hash = bWide ? nettle_sha256 : nettle_sha1;
    union {
        sha1_ctx Sha1;
        sha256_ctx Sha256;
    } Context;
    Hash.init(&Context);
    Hash.update(&Context, iFirst, pFirst);
    Hash.update(&Context, iSecond, pSecond);
    Hash.digest(&Context, Hash.digest_size, pDigest);
    WipeSecret(&Context, sizeof Context);
    return Hash.digest_size;
}

size_t DigestOfTwo(bool bWide, const std::vector<uint8_t>& vFirst, const std::vector<uint8_t>& vSecond,
                   uint8_t* pDigest) {
    return DigestOfTwo(bWide, vFirst.data(), vFirst.size(), vSecond.data(), vSecond.size(), pDigest);
}

void ReadServerKey(TTCPClient& Transport, TServerKey& Server) {
    const uint32_t iBits = Transport.ReadUInt32();
    if (iBits < kMinServerKeyBits || iBits > kMaxServerKeyBits)
        throw ETCPProtocolError("The server's RSA key is " + std::to_string(iBits) + " bits long; " +
                                std::to_string(kMinServerKeyBits) + " to " +
                                std::to_string(kMaxServerKeyBits) + " are accepted");
    const size_t iBytes = (iBits + 7) / 8;
    Server.iBits = iBits;
    Server.vWire.resize(4 + 2 * iBytes);
    RfbBytes::StoreBE32(Server.vWire.data(), iBits);
    Transport.ReadBytes(Server.vWire.data() + 4, 2 * iBytes);
    nettle_mpz_set_str_256_u(Server.Key.n, iBytes, Server.vWire.data() + 4);
    nettle_mpz_set_str_256_u(Server.Key.e, iBytes, Server.vWire.data() + 4 + iBytes);
    // An exponent of 1 would send our random as good as in the clear.
    const bool bExponentUsable = mpz_odd_p(Server.Key.e) && mpz_cmp_ui(Server.Key.e, 3) >= 0 &&
                                 mpz_cmp(Server.Key.e, Server.Key.n) < 0;
    if (!rsa_public_key_prepare(&Server.Key) || Server.Key.size != iBytes || !bExponentUsable)
        throw ETCPProtocolError("The server's RSA key is unusable (its modulus does not have the announced "
                                "length, or its exponent is not valid)");
}

// Reads the server's random, encrypted with our key, into Random.
void ReadServerRandom(TTCPClient& Transport, const TClientKey& Client, size_t iRandomSize,
                      TSecretBytes<kMaxDigest>& Random) {
    const uint16_t iLength = Transport.ReadUInt16();
    if (iLength != Client.Public.size)
        throw ETCPProtocolError("The server's encrypted random is " + std::to_string(iLength) +
                                " bytes long; our key takes " + std::to_string(Client.Public.size));
    std::vector<uint8_t> vCipher(iLength);
    Transport.ReadBytes(vCipher.data(), vCipher.size());
    mpz_t Cipher;
    mpz_init(Cipher);
    nettle_mpz_set_str_256_u(Cipher, vCipher.size(), vCipher.data());
    TSecretBytes<kClientKeyBits / 8> Plain;
    size_t iPlain = Plain.size();
    const bool bDecrypted = mpz_cmp(Cipher, Client.Public.n) < 0 &&
                            rsa_decrypt_tr(&Client.Public, &Client.Private, nullptr, NettleRandom, &iPlain,
                                           Plain.data(), Cipher) != 0;
    mpz_clear(Cipher);
    if (!bDecrypted)
        throw ETCPProtocolError("The server's random cannot be decrypted with our key");
    if (iPlain != iRandomSize)
        throw ETCPProtocolError("The server's random is " + std::to_string(iPlain) + " bytes long; " +
                                std::to_string(iRandomSize) + " are expected");
    std::memcpy(Random.data(), Plain.data(), iRandomSize);
}

std::string HexFingerprint(const std::vector<uint8_t>& vKey) {
    uint8_t Digest[SHA256_DIGEST_SIZE];
    DigestOfTwo(true, vKey.data(), vKey.size(), vKey.data(), 0, Digest);
    return FingerprintText(Digest, sizeof Digest);
}

} // namespace

TRsaAesHandshake::TRsaAesHandshake(TTCPClient& Transport, uint8_t iType, const TEncryption& Encryption,
                                   std::string sHost, uint16_t iPort)
    : FTransport(Transport), FType(iType), FEncryption(Encryption), FHost(std::move(sHost)), FPort(iPort) {}

TRsaAesHandshake::~TRsaAesHandshake() = default;

bool TRsaAesHandshake::Run(const TCredentialsFunc& GetCredentials) {
    const bool bWide = FType == kRA2_256 || FType == kRA2ne_256;
    if (!bWide && FType != kRA2 && FType != kRA2ne)
        throw ETCPProtocolError("Security type " + std::to_string(FType) + " is not an RSA-AES type");
    // The randoms and the AES keys have the same size: 128 or 256 bits.
    const size_t iSecretSize = bWide ? 32 : 16;

    TServerKey Server;
    ReadServerKey(FTransport, Server);
    TCertificateInfo Info;
    Info.sHost = FHost;
    Info.iPort = FPort;
    Info.bRsaKey = true;
    Info.sProblems = "the server identifies itself with a bare RSA key that no authority vouches for";
    Info.sSubject = "RSA key, " + std::to_string(Server.iBits) + " bits";
    Info.sFingerprint = HexFingerprint(Server.vWire);
    FServerKey = Info;
    FDescription = std::string(bWide ? "RSA-AES-256" : "RSA-AES") +
                   (Encrypts(FType) ? " (EAX)" : " (EAX, login only)") + ", " + std::to_string(Server.iBits) +
                   "-bit server key";
    if (!FEncryption.CheckCertificate || !FEncryption.CheckCertificate(*FServerKey)) {
        FFailureCause = QStringLiteral("The server's RSA key was not accepted");
        return false;
    }
    FServerVerified = true;

    // Our key and our random go out together, before the server's random
    // is read.
    const TClientKey Client;
    TSecretBytes<kMaxDigest> ClientRandom;
    FillRandom(ClientRandom.data(), iSecretSize);
    std::vector<uint8_t> vOut = Client.vWire;
    {
        mpz_t Cipher;
        mpz_init(Cipher);
        const bool bEncrypted =
            rsa_encrypt(&Server.Key, nullptr, NettleRandom, iSecretSize, ClientRandom.data(), Cipher) != 0;
        const size_t iAt = vOut.size();
        if (bEncrypted) {
            vOut.resize(iAt + 2 + Server.Key.size);
            RfbBytes::StoreBE16(vOut.data() + iAt, uint16_t(Server.Key.size));
            nettle_mpz_get_str_256(Server.Key.size, vOut.data() + iAt + 2, Cipher);
        }
        mpz_clear(Cipher);
        if (!bEncrypted)
            throw ETCPProtocolError("Our random cannot be encrypted with the server's RSA key");
    }
    FTransport.Write(vOut);

    TSecretBytes<kMaxDigest> ServerRandom;
    ReadServerRandom(FTransport, Client, iSecretSize, ServerRandom);
    {
        TSecretBytes<kMaxDigest> ClientKey;
        TSecretBytes<kMaxDigest> ServerKey;
        DigestOfTwo(bWide, ServerRandom.data(), iSecretSize, ClientRandom.data(), iSecretSize,
                    ClientKey.data());
        DigestOfTwo(bWide, ClientRandom.data(), iSecretSize, ServerRandom.data(), iSecretSize,
                    ServerKey.data());
        FTransport.StartAesEax(ClientKey.data(), ServerKey.data(), iSecretSize);
    }

    // Each side proves it saw the same two keys: a key swapped on the way
    // shows here.
    uint8_t OurDigest[kMaxDigest];
    const size_t iDigestSize = DigestOfTwo(bWide, Client.vWire, Server.vWire, OurDigest);
    FTransport.Write(OurDigest, iDigestSize);
    uint8_t TheirDigest[kMaxDigest];
    FTransport.ReadBytes(TheirDigest, iDigestSize);
    uint8_t Expected[kMaxDigest];
    DigestOfTwo(bWide, Server.vWire, Client.vWire, Expected);
    if (std::memcmp(TheirDigest, Expected, iDigestSize) != 0)
        throw ETCPProtocolError(
            "The server failed to prove that it holds the RSA key it showed: someone may be "
            "in the middle of the connection");

    const uint8_t iSubtype = FTransport.ReadByte();
    if (iSubtype != kSubtypeUserAndPassword && iSubtype != kSubtypePasswordOnly)
        throw ETCPProtocolError("The server asks for a login of unknown kind " + std::to_string(iSubtype));
    if (!SendCredentials(GetCredentials, iSubtype == kSubtypeUserAndPassword))
        return false;

    if (!Encrypts(FType))
        FTransport.StopAesEax();
    return true;
}

bool TRsaAesHandshake::SendCredentials(const TCredentialsFunc& GetCredentials, bool bUserNeeded) {
    std::optional<TVNCCredentials> Answer;
    if (GetCredentials)
        Answer = GetCredentials(bUserNeeded);
    // The callback may have closed the connection to abandon the attempt.
    if (!Answer || !FTransport.IsOpen()) {
        if (Answer)
            Answer->sPassword.fill(QChar(0));
        FFailureCause = QStringLiteral("Cancelled");
        return false;
    }
    QByteArray sUser = bUserNeeded ? Answer->sUser.toUtf8() : QByteArray();
    QByteArray sPassword = Answer->sPassword.toUtf8();
    Answer->sPassword.fill(QChar(0));
    if (sUser.size() > kMaxCredential || sPassword.size() > kMaxCredential) {
        WipeSecret(sPassword.data(), size_t(sPassword.size()));
        throw ETCPProtocolError(
            std::string(sUser.size() > kMaxCredential ? "The user name" : "The password") +
            " is longer than " + std::to_string(kMaxCredential) + " bytes, more than this login can carry");
    }
    // Reserved whole, so that no reallocation leaves a part of the password
    // in freed memory.
    std::vector<uint8_t> vMessage;
    vMessage.reserve(2 + size_t(sUser.size()) + size_t(sPassword.size()));
    vMessage.push_back(uint8_t(sUser.size()));
    vMessage.insert(vMessage.end(), sUser.begin(), sUser.end());
    vMessage.push_back(uint8_t(sPassword.size()));
    vMessage.insert(vMessage.end(), sPassword.begin(), sPassword.end());
    WipeSecret(sPassword.data(), size_t(sPassword.size()));
    WriteSecret(FTransport, vMessage);
    return true;
}
