/*
 * Plays the server side of RFB's RSA-AES security types over a loopback socket, with options that
 * make chosen steps go wrong. Both sides swap public keys and then RSA-encrypted randoms, from
 * which the two session keys are hashed; from there on messages pass through an EAX channel that
 * counts them, so neither side may skip or repeat one. Hashes over both public keys, the login and
 * a small RFB session follow. TSession runs these steps for a connection and records them in the
 * owner's log under FLock, where the test reads them.
 */
#include "support/RsaAesTestServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gmp.h>
#include <nettle/aes.h>
#include <nettle/bignum.h>
#include <nettle/eax.h>
#include <nettle/rsa.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <sys/socket.h>

#include "crypto/SecretBytes.h"
#include "support/TlsTestServer.h"
#include "transport/TlsByteSource.h"

namespace {

// Length of the EAX tag in bytes. A sealed message is 2 + n + 16 bytes long, so one byte of
// plaintext takes 19.
constexpr size_t kTag = 16;

// Adapts FillRandom to nettle's random callback. The context pointer is unused, hence the nullptr
// passed before it in the calls.
void RandomForNettle(void*, size_t iLength, uint8_t* pDest) {
    FillRandom(pDest, iLength);
}

// The casts come before the shifts because a uint8_t is promoted to int, where a top byte of 0x80
// or more would reach the sign bit.
uint32_t BE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The server's key pair, made once: 2048-bit keys take a while.
struct TServerKeyPair {
    rsa_public_key Public;
    rsa_private_key Private;
    // The public key as sent: the size in bits, then modulus and exponent, each padded to 256
    // bytes, 516 bytes in all.
    TRfbBytes vWire;
    TServerKeyPair() {
        rsa_public_key_init(&Public);
        rsa_private_key_init(&Private);
        // The exponent must be in place before the key is generated: the final 0 below tells
        // nettle to use the one already stored.
        mpz_set_ui(Public.e, 65537);
        rsa_generate_keypair(&Public, &Private, nullptr, RandomForNettle, nullptr, nullptr, 2048, 0);
        AppendU32BE(vWire, 2048);
        vWire.resize(4 + 2 * 256);
        nettle_mpz_get_str_256(256, vWire.data() + 4, Public.n);
        nettle_mpz_get_str_256(256, vWire.data() + 4 + 256, Public.e);
    }
    ~TServerKeyPair() {
        rsa_private_key_clear(&Private);
        rsa_public_key_clear(&Public);
    }
};

const TServerKeyPair& ServerKeyPair() {
    // Built on the first call and then shared by all servers of the process; the language makes
    // this initialisation thread-safe.
    static const TServerKeyPair Pair;
    return Pair;
}

// Digest of vA followed by vB, 32 bytes with SHA-256 or 20 with SHA-1. Swapping the arguments
// gives another digest, which the key exchange uses to tell the two directions apart.
TRfbBytes Hash(bool bWide, const TRfbBytes& vA, const TRfbBytes& vB) {
    TRfbBytes v(bWide ? SHA256_DIGEST_SIZE : SHA1_DIGEST_SIZE);
    if (bWide) {
        sha256_ctx c;
        sha256_init(&c);
        sha256_update(&c, vA.size(), vA.data());
        sha256_update(&c, vB.size(), vB.data());
        sha256_digest(&c, v.size(), v.data());
    } else {
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, vA.size(), vA.data());
        sha1_update(&c, vB.size(), vB.data());
        sha1_digest(&c, v.size(), v.data());
    }
    return v;
}

// Nettle has ready-made EAX functions for AES-128, but AES-256 has to go through its generic
// macros and a context type declared here.
struct TEaxAes256 EAX_CTX(struct aes256_ctx);

// One direction of the channel: nettle's EAX with AES-128 or AES-256 and
// the message counter as nonce.
class TServerEax {
  public:
    // With AES-128 the key is a 20-byte SHA-1 digest, of which the cipher takes the first 16
    // bytes.
    TServerEax(const TRfbBytes& vKey, size_t iKeySize) : FWide(iKeySize == 32) {
        if (FWide)
            EAX_SET_KEY(&F256, aes256_set_encrypt_key, aes256_encrypt, vKey.data());
        else
            eax_aes128_set_key(&F128, vKey.data());
    }
    // The next message: length, ciphertext, tag.
    TRfbBytes Seal(const TRfbBytes& vPlain) {
        TRfbBytes v;
        // The length counts the plaintext without the tag and has 16 bits, so vPlain may hold at
        // most 65535 bytes.
        AppendU16BE(v, uint16_t(vPlain.size()));
        v.resize(2 + vPlain.size() + kTag);
        // The length bytes must already be written, since Start feeds them to the tag as
        // associated data.
        Start(v.data());
        if (FWide) {
            EAX_ENCRYPT(&F256, aes256_encrypt, vPlain.size(), v.data() + 2, vPlain.data());
            EAX_DIGEST(&F256, aes256_encrypt, kTag, v.data() + 2 + vPlain.size());
        } else {
            eax_aes128_encrypt(&F128, vPlain.size(), v.data() + 2, vPlain.data());
            eax_aes128_digest(&F128, kTag, v.data() + 2 + vPlain.size());
        }
        return v;
    }
    // Opens the next message (pHeader: its two length bytes); false when
    // the tag does not match.
    bool Open(const uint8_t* pHeader, const TRfbBytes& vBody, TRfbBytes& vPlain) {
        // vBody must hold at least the tag, or this subtraction wraps around. Receive meets that
        // by appending the 16 tag bytes itself.
        const size_t n = vBody.size() - kTag;
        vPlain.resize(n);
        uint8_t Tag[kTag];
        Start(pHeader);
        if (FWide) {
            EAX_DECRYPT(&F256, aes256_encrypt, n, vPlain.data(), vBody.data());
            EAX_DIGEST(&F256, aes256_encrypt, kTag, Tag);
        } else {
            eax_aes128_decrypt(&F128, n, vPlain.data(), vBody.data());
            eax_aes128_digest(&F128, kTag, Tag);
        }
        // The plaintext is already in vPlain at this point, so the caller has to discard it on
        // false. The nonce has moved on either way.
        return std::memcmp(Tag, vBody.data() + n, kTag) == 0;
    }

  private:
    void Start(const uint8_t* pHeader) {
        if (FWide) {
            EAX_SET_NONCE(&F256, aes256_encrypt, sizeof FNonce, FNonce);
            EAX_UPDATE(&F256, aes256_encrypt, 2, pHeader);
        } else {
            eax_aes128_set_nonce(&F128, sizeof FNonce, FNonce);
            eax_aes128_update(&F128, 2, pHeader);
        }
        // Little-endian increment for the next message: a byte that wraps to 0 carries into the
        // one after it. The first message uses nonce 0; after 256 messages byte 0 is 0 again and
        // byte 1 is 1.
        for (size_t i = 0; i < sizeof FNonce && ++FNonce[i] == 0; ++i) {
        }
    }
    bool FWide;
    eax_aes128_ctx F128{};
    TEaxAes256 F256{};
    uint8_t FNonce[16] = {};
};

} // namespace

// State of one connection. It refers to the owner and its options without copying them, so both
// must outlive it.
struct TRsaAesTestServer::TSession {
    TSession(TRsaAesTestServer& Server, const TRsaAesServerOptions& Options, int iSock)
        : Owner(Server), O(Options), iSocket(iSock) {}

    TRsaAesTestServer& Owner;
    const TRsaAesServerOptions& O;
    const int iSocket;
    // Selects SHA-256, AES-256 and 32-byte randoms together; otherwise SHA-1, AES-128 and 16-byte
    // randoms.
    const bool bWide =
        O.iType == TRsaAesServerOptions::kRA2_256 || O.iType == TRsaAesServerOptions::kRA2ne_256;
    // False for the types that protect only the login: Login then turns framing off once it has
    // the credentials.
    const bool bEncryptsSession =
        O.iType == TRsaAesServerOptions::kRA2 || O.iType == TRsaAesServerOptions::kRA2_256;
    // Starts the count for iCutAfter, which leaves out the version line and the list of types.
    bool bCounting = false;
    size_t iSent = 0;
    std::unique_ptr<TServerEax> SendEax;
    std::unique_ptr<TServerEax> ReceiveEax;
    bool bFramed = false;
    bool bAfterLogin = false;
    // Decrypted bytes not yet asked for. Message borders need not match the sizes Receive is
    // called with.
    TRfbBytes vPlainIn;

    void Fail(const std::string& s) {
        std::lock_guard Guard(Owner.FLock);
        // The first error stays, as later ones are often just its consequences.
        if (Owner.FLog.sError.empty())
            Owner.FLog.sError = s;
    }
    template <typename F> void Note(F Change) {
        std::lock_guard Guard(Owner.FLock);
        Change(Owner.FLog);
    }

    // The wire: reads record every byte; writes stop at the cut.
    bool Read(size_t n, TRfbBytes& v) {
        v = ReadExactly(iSocket, n, O.iStepTimeoutMS);
        // Logged before the size check, so the bytes of a read that came up short are kept too.
        Note([&](TRsaAesServerLog& L) { AppendBytes(L.vWire, v); });
        return v.size() == n;
    }
    bool Write(const TRfbBytes& v) {
        size_t n = v.size();
        // The inner min keeps the remainder from going below zero. With a cut at 600 and 516 bytes
        // sent, a 258-byte write is trimmed to 84.
        if (bCounting && O.iCutAfter)
            n = std::min(n, *O.iCutAfter - std::min(*O.iCutAfter, iSent));
        WriteAll(iSocket, TRfbBytes(v.begin(), v.begin() + long(n)));
        if (bCounting)
            iSent += n;
        // A write that ends exactly at the cut still succeeds; the next non-empty one sends
        // nothing and fails. Only the sending half is then closed, so the client sees the end of
        // the stream.
        if (n == v.size())
            return true;
        ::shutdown(iSocket, SHUT_WR);
        Fail("cut after " + std::to_string(*O.iCutAfter) + " bytes");
        return false;
    }

    // Messages: framed while the channel is on, in the clear otherwise.
    TRfbBytes Frame(const TRfbBytes& vPlain) { return bFramed ? SendEax->Seal(vPlain) : vPlain; }
    bool Send(const TRfbBytes& vPlain) { return Write(Frame(vPlain)); }
    bool Receive(size_t n, TRfbBytes& v) {
        // Reads whole messages until n bytes are buffered. The header 01 04 announces 260 bytes of
        // ciphertext, with the tag following on top of that.
        while (bFramed && vPlainIn.size() < n) {
            TRfbBytes vHeader, vBody, vPlain;
            if (!Read(2, vHeader) || !Read(size_t(vHeader[0]) << 8 | vHeader[1], vBody) || !Read(kTag, v))
                return false;
            // v served as scratch space for the tag, which Open expects right behind the
            // ciphertext.
            AppendBytes(vBody, v);
            if (!ReceiveEax->Open(vHeader.data(), vBody, vPlain)) {
                Fail("a message of the client failed its tag");
                return false;
            }
            AppendBytes(vPlainIn, vPlain);
        }
        if (bFramed) {
            v.assign(vPlainIn.begin(), vPlainIn.begin() + long(n));
            vPlainIn.erase(vPlainIn.begin(), vPlainIn.begin() + long(n));
        } else if (!Read(n, v)) {
            return false;
        }
        // This log gets the bytes after decryption, whereas vWire holds them as they crossed the
        // socket.
        if (bAfterLogin)
            Note([&](TRsaAesServerLog& L) { AppendBytes(L.vAfterLogin, v); });
        return true;
    }

    void Serve();
    bool ExchangeKeys(TRfbBytes& vClientWire);
    bool Login();
    void AfterLogin();
};

// The results of the writes are ignored here because Write cannot report a cut before bCounting is
// set; a client that has gone shows up in the read that follows.
void TRsaAesTestServer::TSession::Serve() {
    TRfbBytes v;
    Write(ToBytes(O.sVersionLine));
    if (!Read(12, v))
        return Fail("no version reply");
    TRfbBytes vTypes = O.vOfferedTypes.empty() ? TRfbBytes{O.iType} : O.vOfferedTypes;
    // The list goes out behind its count. It may leave out iType, but the session goes on only if
    // the client picks iType.
    vTypes.insert(vTypes.begin(), uint8_t(vTypes.size()));
    Write(vTypes);
    if (!Read(1, v))
        return Fail("no security type chosen");
    Note([&](TRsaAesServerLog& L) { L.iChosenType = v[0]; });
    if (v[0] != O.iType)
        return Fail("client chose type " + std::to_string(v[0]));
    bCounting = true;
    TRfbBytes vClientWire;
    if (!ExchangeKeys(vClientWire) || !Login())
        return;
    AfterLogin();
}

bool TRsaAesTestServer::TSession::ExchangeKeys(TRfbBytes& vClientWire) {
    const TServerKeyPair& Key = ServerKeyPair();
    // A copy, so that an altered size does not reach the key pair shared by other servers.
    TRfbBytes vServerWire = Key.vWire;
    if (O.iAnnouncedKeyBits) {
        TRfbBytes vBits;
        AppendU32BE(vBits, *O.iAnnouncedKeyBits);
        // Only the four size bytes change, and the key itself stays at 2048 bits. The altered
        // bytes also go into the proof hashes, which cover what was really sent.
        std::copy(vBits.begin(), vBits.end(), vServerWire.begin());
    }
    if (!Write(vServerWire))
        return false;

    TRfbBytes v;
    if (!Read(4, vClientWire))
        return false;
    const uint32_t iBits = BE32(vClientWire.data());
    // Checked before the size is used, which limits the next read to 2 x 1024 bytes.
    if (iBits < 1024 || iBits > 8192) {
        Fail("client key of " + std::to_string(iBits) + " bits");
        return false;
    }
    // Rounds up to whole bytes: 2048 bits give 256, 1025 bits give 129.
    const size_t iBytes = (iBits + 7) / 8;
    if (!Read(2 * iBytes, v))
        return false;
    AppendBytes(vClientWire, v);
    rsa_public_key Client;
    rsa_public_key_init(&Client);
    nettle_mpz_set_str_256_u(Client.n, iBytes, v.data());
    nettle_mpz_set_str_256_u(Client.e, iBytes, v.data() + iBytes);
    const size_t iSecret = bWide ? 32 : 16;
    // The option can ask for a length other than the one the type requires.
    TRfbBytes vServerRandom(O.iServerRandomSize.value_or(iSecret));
    FillRandom(vServerRandom.data(), vServerRandom.size());
    TRfbBytes vRandomOut;
    mpz_t x;
    mpz_init(x);
    // The prepare call has to come first: it checks the modulus and works out Client.size, which
    // the encryption and the code below need.
    const bool bEncrypted =
        rsa_public_key_prepare(&Client) &&
        rsa_encrypt(&Client, nullptr, RandomForNettle, vServerRandom.size(), vServerRandom.data(), x);
    if (bEncrypted) {
        AppendU16BE(vRandomOut, uint16_t(Client.size));
        vRandomOut.resize(2 + Client.size);
        nettle_mpz_get_str_256(Client.size, vRandomOut.data() + 2, x);
    }
    rsa_public_key_clear(&Client);
    if (!bEncrypted) {
        mpz_clear(x);
        Fail("cannot encrypt for the client's key");
        return false;
    }
    // With bRandomWithHash the random is held back and goes out below in one write with the proof,
    // so the client has to send its own random first.
    if (!O.bRandomWithHash && !Write(vRandomOut)) {
        mpz_clear(x);
        return false;
    }

    // The client's random, encrypted with our key.
    TRfbBytes vClientRandom(Key.Public.size);
    // Goes in as the room available and comes back as the length of the decrypted random.
    size_t iClientRandom = vClientRandom.size();
    // The length prefix must equal the size of our modulus, 256 bytes or 01 00 on the wire.
    const bool bRead =
        Read(2, v) && (size_t(v[0]) << 8 | v[1]) == Key.Public.size && Read(Key.Public.size, v);
    if (bRead)
        nettle_mpz_set_str_256_u(x, v.size(), v.data());
    const bool bDecrypted = bRead && rsa_decrypt_tr(&Key.Public, &Key.Private, nullptr, RandomForNettle,
                                                    &iClientRandom, vClientRandom.data(), x);
    mpz_clear(x);
    if (!bDecrypted || iClientRandom != iSecret) {
        Fail("bad client random");
        return false;
    }
    vClientRandom.resize(iClientRandom);

    // Each direction gets its own key through the order of the randoms. Both nonces start at 0, so
    // a shared key would use the same nonce twice.
    TRfbBytes vClientKey = Hash(bWide, vServerRandom, vClientRandom);
    TRfbBytes vServerKey = Hash(bWide, vClientRandom, vServerRandom);
    SendEax = std::make_unique<TServerEax>(vServerKey, iSecret);
    ReceiveEax = std::make_unique<TServerEax>(vClientKey, iSecret);
    // From here on Send and Receive use the channel; the randoms above went in the clear framing.
    bFramed = true;

    // Our proof hashes the server's key first, the client's the other way round, so sending our
    // own hash back does not pass the check below.
    TRfbBytes vProof = Hash(bWide, vServerWire, vClientWire);
    // Changed before sealing, so the message has a valid tag and only the hash inside is wrong.
    if (O.Hostile == TRsaAesServerOptions::THostile::WrongHash)
        vProof[0] ^= 1;
    TRfbBytes vOut = O.bRandomWithHash ? vRandomOut : TRfbBytes();
    TRfbBytes vFramed = Frame(vProof);
    // Changed after sealing: this byte belongs to the tag, so the client's check of the message
    // itself fails.
    if (O.Hostile == TRsaAesServerOptions::THostile::BadTag)
        vFramed.back() ^= 0x40;
    AppendBytes(vOut, vFramed);
    if (!Write(vOut))
        return false;
    if (!Receive(vProof.size(), v))
        return false;
    if (v != Hash(bWide, vClientWire, vServerWire)) {
        Fail("wrong client hash");
        return false;
    }
    Note([](TRsaAesServerLog& L) { L.bKeysProven = true; });
    return true;
}

// True only when the credentials were right and the result was sent. Subtype 1 asks for user name
// and password, 2 for the password alone; another value is still sent, and then the session ends
// without an error in the log.
bool TRsaAesTestServer::TSession::Login() {
    if (!Send({O.iSubtype}))
        return false;
    if (O.iSubtype != 1 && O.iSubtype != 2)
        return false;
    TRfbBytes v, vUser, vPassword;
    // Both fields are read for either subtype, each behind a one-byte length; a length of 0 gives
    // an empty string.
    if (!Receive(1, v) || !Receive(v[0], vUser) || !Receive(1, v) || !Receive(v[0], vPassword))
        return false;
    const std::string sUser(vUser.begin(), vUser.end());
    const std::string sPassword(vPassword.begin(), vPassword.end());
    Note([&](TRsaAesServerLog& L) {
        L.bCredentialsReceived = true;
        L.sUser = sUser;
        L.sPassword = sPassword;
    });
    // Has to stand between the credentials and the result: for these types the result is the first
    // message in the clear.
    if (!bEncryptsSession)
        bFramed = false;
    // With subtype 2 the user name is logged but does not count.
    const bool bRight = (O.iSubtype == 2 || sUser == O.sUser) && sPassword == O.sPassword;
    TRfbBytes vResult;
    // 0 means success. After 1 come the length of the reason and its text.
    AppendU32BE(vResult, bRight ? 0 : 1);
    if (!bRight) {
        AppendU32BE(vResult, uint32_t(O.sFailureReason.size()));
        AppendBytes(vResult, O.sFailureReason);
    }
    Note([&](TRsaAesServerLog& L) { L.iSecurityResult = bRight ? 0 : 1; });
    if (!Send(vResult) || !bRight)
        return false;
    return true;
}

void TRsaAesTestServer::TSession::AfterLogin() {
    // Set before the first Receive, so the client's one-byte ClientInit opens vAfterLogin.
    bAfterLogin = true;
    TRfbBytes v;
    if (!Receive(1, v) || !Send(ServerInitBytes(O.ServerInit)))
        return;
    // The pixel format the client asked for (the server's own until then).
    TRfbServerInit Format = O.ServerInit;
    // Only the first request gets a picture; later ones are read and dropped.
    bool bAnswered = false;
    while (Receive(1, v)) {
        const uint8_t iType = v[0];
        if (iType == 0) { // SetPixelFormat
            if (!Receive(19, v))
                return;
            // Three padding bytes come before the format, so bits per pixel is at index 3. Depth
            // and the true-colour flag, at 4 and 6, are not used.
            Format.iBitsPerPixel = v[3];
            Format.iBigEndian = v[5];
            Format.iRedMax = uint16_t(v[7] << 8 | v[8]);
            Format.iGreenMax = uint16_t(v[9] << 8 | v[10]);
            Format.iBlueMax = uint16_t(v[11] << 8 | v[12]);
            Format.iRedShift = v[13];
            Format.iGreenShift = v[14];
            Format.iBlueShift = v[15];
        } else if (iType == 2) { // SetEncodings
            if (!Receive(3, v) || !Receive(4 * (size_t(v[1]) << 8 | v[2]), v))
                return;
        } else if (iType == 3) { // FramebufferUpdateRequest
            if (!Receive(9, v))
                return;
            if (bAnswered)
                continue;
            bAnswered = true;
            // Scales 0..255 to the client's range, rounding down: 200 with a maximum of 31 gives
            // 24.
            const uint32_t iPixel = uint32_t(O.iRed * Format.iRedMax / 255) << Format.iRedShift |
                                    uint32_t(O.iGreen * Format.iGreenMax / 255) << Format.iGreenShift |
                                    uint32_t(O.iBlue * Format.iBlueMax / 255) << Format.iBlueShift;
            const size_t iPixelBytes = Format.iBitsPerPixel / 8;
            TRfbBytes vPixel(iPixelBytes);
            // Byte i is the i-th lowest, placed from the front or from the back: the 16-bit value
            // 0x1234 becomes 34 12, or 12 34 in big-endian.
            for (size_t i = 0; i < iPixelBytes; ++i)
                vPixel[Format.iBigEndian ? iPixelBytes - 1 - i : i] = uint8_t(iPixel >> (8 * i));
            TRfbBytes vUpdate = {0, 0};
            AppendU16BE(vUpdate, 1);
            AppendBytes(vUpdate, {0, 0, 0, 0});
            AppendU16BE(vUpdate, O.ServerInit.iWidth);
            AppendU16BE(vUpdate, O.ServerInit.iHeight);
            AppendU32BE(vUpdate, 0); // Raw
            // The update goes out as one message, so on an encrypted session its 16-byte header
            // and the pixels must stay within 65535 bytes, at most 16379 pixels of 32 bits.
            for (size_t i = 0; i < size_t(O.ServerInit.iWidth) * O.ServerInit.iHeight; ++i)
                AppendBytes(vUpdate, vPixel);
            if (!Send(vUpdate))
                return;
            Note([](TRsaAesServerLog& L) { L.bUpdateSent = true; });
        } else if (iType == 4) { // KeyEvent
            if (!Receive(7, v))
                return;
        } else if (iType == 5) { // PointerEvent
            if (!Receive(5, v))
                return;
        } else if (iType == 6) { // ClientCutText (the extended form: a negative length)
            if (!Receive(7, v))
                return;
            const int32_t iLength = int32_t(BE32(v.data() + 3));
            // The magnitude is the byte count: FF FF FF F8 means 8. Negating in 64 bits keeps the
            // lowest 32-bit value from overflowing.
            const size_t iCount = iLength < 0 ? size_t(-int64_t(iLength)) : size_t(iLength);
            // Caps at 1 MiB what a length sent by the client can make the server read.
            if (iCount > (size_t(1) << 20) || !Receive(iCount, v))
                return;
        } else {
            // Not understood: read on without looking.
            while (Receive(1, v)) {
            }
            return;
        }
    }
}

TRsaAesTestServer::TRsaAesTestServer(TRsaAesServerOptions Options) : FOptions(std::move(Options)) {
    (void)ServerKeyPair(); // made before the client connects, not during its first read
    FServer = std::make_unique<TLoopbackServer>([this](int iSocket) {
        TSession Session(*this, FOptions, iSocket);
        Session.Serve();
        std::lock_guard Guard(FLock);
        // Set however the session ended, and under the lock, so a waiting test cannot miss the
        // change.
        FDone = true;
        FDoneChanged.notify_all();
    });
}

TRsaAesTestServer::~TRsaAesTestServer() {
    // The handler works on FOptions, FLog and FLock through this, so the server is destroyed while
    // they still exist.
    FServer.reset();
}

uint16_t TRsaAesTestServer::Port() const {
    return FServer->Port();
}

bool TRsaAesTestServer::WaitUntilDone(int iTimeoutMS) {
    std::unique_lock Lock(FLock);
    // Returns at once if the session has already ended, and false on a timeout. True does not mean
    // success; sError in the log tells that.
    return FDoneChanged.wait_for(Lock, std::chrono::milliseconds(iTimeoutMS), [this] { return FDone; });
}

TRsaAesServerLog TRsaAesTestServer::Log() const {
    // Returns a copy made under the lock, so a test may call this while the session is still
    // running.
    std::lock_guard Guard(FLock);
    return FLog;
}

TRfbBytes TRsaAesTestServer::PublicKeyWire() {
    return ServerKeyPair().vWire;
}

std::string TRsaAesTestServer::PublicKeyFingerprint() {
    // The digest covers the 4-byte size as well as modulus and exponent, using the real size even
    // when iAnnouncedKeyBits makes a session send another.
    const TRfbBytes vKey = PublicKeyWire();
    uint8_t Digest[SHA256_DIGEST_SIZE];
    sha256_ctx Context;
    sha256_init(&Context);
    sha256_update(&Context, vKey.size(), vKey.data());
    sha256_digest(&Context, sizeof Digest, Digest);
    return FingerprintText(Digest, sizeof Digest);
}
