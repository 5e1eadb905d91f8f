/*
 * Plays the server side of an RFB login over a loopback socket, for two login kinds that encrypt
 * the user name and password under a Diffie-Hellman secret. Serve takes a connection through
 * version, security type, key exchange, login, result and a small session, with TSession doing the
 * timed reads. What the client did goes into FRecord under FLock, where a test fetches it with
 * Record or waits for the end with WaitForEnd. The options replace single values or cut the
 * parameters short, to show the client a server that misbehaves. Serve leaves through End, which
 * is what releases WaitForEnd.
 */
#include "support/LoginTestServers.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <gmp.h>
#include <nettle/aes.h>
#include <nettle/des.h>
#include <nettle/md5.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "crypto/SecretBytes.h"
#include "crypto/VncChallenge.h"
#include "support/TlsTestServer.h"

namespace {

using TClock = std::chrono::steady_clock;

// Security type numbers as they go over the wire. Serve expects the client to choose the one that
// belongs to the configured kind.
constexpr uint8_t kArdType = 30;
constexpr uint8_t kMsLogonType = 113;
// The user name and the password take one such field each. Together they are 128 bytes, a whole
// number of AES blocks.
constexpr size_t kArdFieldSize = 64;
// Both MsLogon sizes must stay multiples of the 8-byte DES block, because DecryptMsLogonField
// works in whole blocks.
constexpr size_t kMsLogonUserSize = 256;
constexpr size_t kMsLogonPasswordSize = 64;

// Two digits make one byte and leading zero bytes are kept, so the length of the text fixes the
// length of the key. An odd last digit is dropped.
TRfbBytes FromHex(std::string_view sHex) {
    TRfbBytes v;
    for (size_t i = 0; i + 1 < sHex.size(); i += 2)
        v.push_back(uint8_t(std::stoul(std::string(sHex.substr(i, 2)), nullptr, 16)));
    return v;
}

// Value as exactly iLength big-endian bytes (the low ones when it is longer).
TRfbBytes Export(mpz_srcptr Value, size_t iLength) {
    // GMP reports one bit for zero, but mpz_export then writes no bytes. The minimum of 1 here and
    // at the resize below keeps one zero byte for that case.
    const size_t iBytes = (mpz_sizeinbase(Value, 2) + 7) / 8;
    TRfbBytes vAll(std::max<size_t>(iBytes, 1), 0);
    size_t iWritten = 0;
    mpz_export(vAll.data(), &iWritten, 1, 1, 1, 0, Value);
    vAll.resize(std::max<size_t>(iWritten, 1));
    // Filling from the low end pads on the left: 0x0102 in four bytes becomes 00 00 01 02, and in
    // one byte 02. The fixed width matters because these bytes are sent in fixed fields and also
    // hashed or used as a key.
    TRfbBytes v(iLength, 0);
    for (size_t i = 0; i < std::min(iLength, vAll.size()); ++i)
        v[iLength - 1 - i] = vAll[vAll.size() - 1 - i];
    return v;
}

// Base^Exponent mod Modulus into Result; 0 for a modulus below 2, which the
// hostile variants send.
void Power(mpz_ptr Result, mpz_srcptr Base, mpz_srcptr Exponent, mpz_srcptr Modulus) {
    // mpz_powm divides by the modulus, and zero would end the program. Result may be the same
    // variable as Base, as Serve uses it.
    if (mpz_cmp_ui(Modulus, 2) < 0)
        mpz_set_ui(Result, 0);
    else
        mpz_powm(Result, Base, Exponent, Modulus);
}

void Import(mpz_ptr Value, const TRfbBytes& v) {
    mpz_import(Value, v.size(), 1, 1, 1, 0, v.data());
}

// The text of a decrypted field: up to its first NUL.
std::string FieldText(const uint8_t* p, size_t iSize) {
    // A field without a NUL is taken whole, so the search stays within iSize.
    const uint8_t* pEnd = std::find(p, p + iSize, uint8_t(0));
    return std::string(p, pEnd);
}

// DES-CBC decryption in place, the 8-byte key (VNC convention: each byte
// mirrored before use) also being the IV.
void DecryptMsLogonField(uint8_t* p, size_t iCount, const TRfbBytes& vKey) {
    // Only the cipher key is mirrored; the chaining below starts from the bytes of vKey as they
    // are. vKey needs at least 8 bytes and iCount must be a multiple of 8.
    uint8_t vMirrored[DES_KEY_SIZE];
    for (size_t i = 0; i < DES_KEY_SIZE; ++i)
        vMirrored[i] = ReverseBits(vKey[i]);
    des_ctx Cipher;
    des_set_key(&Cipher, vMirrored); // weak keys decrypt all the same
    uint8_t vPrevious[DES_BLOCK_SIZE];
    std::copy(vKey.begin(), vKey.begin() + DES_BLOCK_SIZE, vPrevious);
    for (size_t iBlock = 0; iBlock < iCount; iBlock += DES_BLOCK_SIZE) {
        uint8_t vCipher[DES_BLOCK_SIZE];
        // Decryption overwrites the block in place, yet the next block is XORed with this
        // ciphertext, so a copy is kept first.
        std::copy(p + iBlock, p + iBlock + DES_BLOCK_SIZE, vCipher);
        des_decrypt(&Cipher, DES_BLOCK_SIZE, p + iBlock, vCipher);
        for (size_t i = 0; i < DES_BLOCK_SIZE; ++i)
            p[iBlock + i] ^= vPrevious[i];
        std::copy(vCipher, vCipher + DES_BLOCK_SIZE, vPrevious);
    }
}

// One pixel of iColour (0xRRGGBB) in the pixel format of a SetPixelFormat
// message (its 16 format bytes).
TRfbBytes Pixel(uint32_t iColour, const uint8_t* pFormat) {
    // Bytes used from the format: 0 is bits per pixel, 2 the byte order, 4 to 9 the three channel
    // maxima as big-endian pairs, 10 to 12 the shifts.
    const unsigned iBpp = pFormat[0];
    const bool bBigEndian = pFormat[2] != 0;
    const auto Max = [&](int i) { return unsigned(pFormat[4 + 2 * i] << 8 | pFormat[5 + 2 * i]); };
    // Scales 0 to 255 down to 0 to the channel maximum, rounding down: with a maximum of 31, 255
    // gives 31 and 128 gives 15.
    const auto Channel = [&](int i, unsigned iValue) {
        return uint32_t(iValue * Max(i) / 255) << pFormat[10 + i];
    };
    const uint32_t iPixel =
        Channel(0, (iColour >> 16) & 0xFF) | Channel(1, (iColour >> 8) & 0xFF) | Channel(2, iColour & 0xFF);
    // A format with fewer than 8 bits per pixel still yields one byte.
    const size_t iBytes = std::max(1u, iBpp / 8);
    TRfbBytes v(iBytes);
    // Takes the low byte first and places it last for big-endian: 0x1234 in 16 bits becomes 12 34,
    // or 34 12 for little-endian.
    for (size_t i = 0; i < iBytes; ++i)
        v[bBigEndian ? iBytes - 1 - i : i] = uint8_t(iPixel >> (8 * i));
    return v;
}

} // namespace

// The 256 digits make 128 bytes. As the default Ard modulus it thereby sets the key length to 128
// and the login message to 256 bytes.
TRfbBytes OakleyGroup2Prime() {
    return FromHex("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
                   "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                   "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
                   "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                   "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                   "FFFFFFFFFFFFFFFF");
}

// The blocking reads and writes of one connection, each bounded by the
// timeout and ended early by the server's stop.
class TLoginTestServer::TSession {
  public:
    // Neither the socket nor the flag is owned: the session does not close the socket, and Stop
    // must outlive it.
    TSession(int iSocket, const std::atomic<bool>& Stop, int iTimeoutMS)
        : FSocket(iSocket), FStop(Stop), FTimeoutMS(iTimeoutMS) {}

    // Up to iCount bytes; fewer when the client closes, time runs out or
    // the server stops.
    TRfbBytes Read(size_t iCount) {
        TRfbBytes v(iCount);
        size_t iDone = 0;
        // One deadline covers the whole read, so a client that sends single bytes cannot extend
        // it.
        const TClock::time_point tEnd = TClock::now() + std::chrono::milliseconds(FTimeoutMS);
        while (iDone < iCount && !FStop && TClock::now() < tEnd) {
            pollfd Poll{FSocket, POLLIN, 0};
            // Waiting in slices of 50 ms lets the loop notice the stop flag soon, even when the
            // client is silent.
            const int r = ::poll(&Poll, 1, 50);
            if (r < 0)
                break;
            if (r == 0)
                continue;
            const ssize_t iGot = ::recv(FSocket, v.data() + iDone, iCount - iDone, 0);
            // Zero means the client closed and a negative result is an error; both count as
            // closed. A timeout leaves bClosed false, so the two endings can be told apart.
            if (iGot <= 0) {
                bClosed = true;
                break;
            }
            iDone += size_t(iGot);
        }
        // A result shorter than iCount is the only sign of failure, so callers compare sizes.
        v.resize(iDone);
        return v;
    }
    bool Write(const TRfbBytes& v) {
        size_t iDone = 0;
        while (iDone < v.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error result instead of a SIGPIPE that would end the test
            // program.
            const ssize_t r = ::send(FSocket, v.data() + iDone, v.size() - iDone, MSG_NOSIGNAL);
            if (r <= 0)
                return false;
            iDone += size_t(r);
        }
        return true;
    }
    // Reads and drops bytes until the client closes (or time runs out).
    void DrainUntilClosed() {
        // An empty read means that the client has closed or stayed silent for the full timeout, so
        // a client that never closes cannot hold the loop by silence alone.
        while (!bClosed && !FStop && !Read(4096).empty()) {
        }
    }
    bool bClosed = false;

  private:
    const int FSocket;
    const std::atomic<bool>& FStop;
    const int FTimeoutMS;
};

// The callback reads FOptions through this, so the loopback server is created only after the
// options are stored.
TLoginTestServer::TLoginTestServer(TLoginServerOptions Options) : FOptions(std::move(Options)) {
    FLoopback = std::make_unique<TLoopbackServer>([this](int iSocket) { Serve(iSocket); });
}

TLoginTestServer::~TLoginTestServer() {
    // The flag goes first so that a session waiting in Read leaves its loop. The loopback server
    // is then destroyed while the lock and the record that Serve uses still exist.
    FStop = true;
    FLoopback.reset();
}

uint16_t TLoginTestServer::Port() const {
    return FLoopback->Port();
}

// Returns a copy made under the lock, which stays consistent while Serve goes on changing the
// record.
TLoginServerRecord TLoginTestServer::Record() const {
    std::lock_guard Guard(FLock);
    return FRecord;
}

bool TLoginTestServer::WaitForEnd(int iTimeoutMS) const {
    std::unique_lock Guard(FLock);
    // The condition is tested before waiting, so an end that came earlier returns at once. False
    // means that time ran out first.
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS), [this] { return FRecord.bEnded; });
}

void TLoginTestServer::Serve(int iSocket) {
    TSession Session(iSocket, FStop, FOptions.iTimeoutMS);
    const bool bArd = FOptions.Kind == TLoginKind::Ard;
    const uint8_t iType = bArd ? kArdType : kMsLogonType;
    // Changes to the record go through here, so that they are made under the lock and wake a
    // waiting WaitForEnd.
    const auto Update = [this](const auto& Change) {
        std::lock_guard Guard(FLock);
        Change(FRecord);
        FChanged.notify_all();
    };
    // Ends the connection's story with sError (empty: as planned), once the
    // client has gone.
    const auto End = [&](const std::string& sError) {
        // Draining comes before the update because it may set bClosed. The error, the closed flag
        // and bEnded then change under one lock, so a woken test sees them together.
        Session.DrainUntilClosed();
        Update([&](TLoginServerRecord& r) {
            r.sError = sError;
            r.bClientClosed = Session.bClosed;
            r.bEnded = true;
        });
    };
    Update([](TLoginServerRecord& r) { r.bConnected = true; });

    // Version.
    Session.Write(ToBytes(FOptions.sVersionLine));
    // A version line is 12 bytes, such as "RFB 003.008\n", with the minor number at positions 8 to
    // 10. A short or malformed reply leaves iMinor at 0, which the check below turns away.
    const TRfbBytes vReply = Session.Read(12);
    const std::string sReply(vReply.begin(), vReply.end());
    Update([&](TLoginServerRecord& r) { r.sClientVersion = sReply.substr(0, sReply.find('\n')); });
    int iMinor = 0;
    if (vReply.size() == 12 && sReply.starts_with("RFB 003.") && sReply[11] == '\n')
        iMinor = std::atoi(sReply.substr(8, 3).c_str());
    if (iMinor != 3 && iMinor != 7 && iMinor != 8 && iMinor != 889)
        return End("unexpected version reply \"" + sReply + "\"");
    // From minor version 8 a refused login is followed by a reason text; versions 3 and 7 get only
    // the result number.
    const bool bReasons = iMinor >= 8;

    // Security type.
    if (iMinor == 3) {
        // In version 3 the server dictates the type as a 32-bit number. The client sends no
        // choice, so iChosenType is not set on this path.
        TRfbBytes v;
        AppendU32BE(v, iType);
        Session.Write(v);
    } else {
        std::vector<uint8_t> vTypes = FOptions.vSecurityTypes;
        // The Ard default offers two further types, so the client has to pick type 30 out of a
        // list.
        if (vTypes.empty())
            vTypes = bArd ? std::vector<uint8_t>{kArdType, 33, 36} : std::vector<uint8_t>{kMsLogonType};
        TRfbBytes v = {uint8_t(vTypes.size())};
        AppendBytes(v, vTypes);
        Session.Write(v);
        const TRfbBytes vChoice = Session.Read(1);
        if (vChoice.empty())
            return End("no security type chosen");
        // Recorded before it is checked, so a test can also see a wrong choice.
        Update([&](TLoginServerRecord& r) { r.iChosenType = vChoice[0]; });
        if (vChoice[0] != iType)
            return End("client chose type " + std::to_string(vChoice[0]));
    }

    // Diffie-Hellman parameters.
    mpz_t Generator, Modulus, Private, Value;
    // The returns between here and the end of the login must call mpz_clears, as these numbers do
    // not free themselves.
    mpz_inits(Generator, Modulus, Private, Value, nullptr);
    TRfbBytes vModulus = FOptions.vModulus;
    if (vModulus.empty())
        vModulus = bArd ? OakleyGroup2Prime() : FromHex("FFFFFFFFFFFFFFC5");
    const uint64_t iGenerator = FOptions.iGenerator != 0 ? FOptions.iGenerator : (bArd ? 2 : 5);
    mpz_set_ui(Generator, iGenerator);
    Import(Modulus, vModulus);
    // For Ard the length comes from the modulus itself, not from iDeclaredKeyLength, so a false
    // declaration changes only what the client is told.
    const size_t iKeyLength = bArd ? vModulus.size() : 8;
    TRfbBytes vRandom(iKeyLength);
    FillRandom(vRandom.data(), vRandom.size());
    Import(Private, vRandom);
    // Sets the second highest bit. With an 8-byte key that is bit 62, which makes the exponent at
    // least 2^62 whatever the random bytes are.
    mpz_setbit(Private, 8 * iKeyLength - 2); // no trivially small exponent
    Power(Value, Generator, Private, Modulus);
    // A configured key replaces only what is sent; Private stays as drawn, so the two then no
    // longer belong together.
    const TRfbBytes vServerKey = FOptions.vServerPublicKey.value_or(Export(Value, iKeyLength));
    TRfbBytes vParameters;
    if (bArd) {
        // Ard sends generator, length, modulus and public key: 2 + 2 + 128 + 128 = 260 bytes by
        // default. The other kind sends three 8-byte numbers, 24 bytes.
        AppendU16BE(vParameters, uint16_t(iGenerator));
        AppendU16BE(vParameters, FOptions.iDeclaredKeyLength.value_or(uint16_t(iKeyLength)));
        AppendBytes(vParameters, vModulus);
    } else {
        AppendBytes(vParameters, Export(Generator, 8));
        AppendBytes(vParameters, Export(Modulus, 8));
    }
    AppendBytes(vParameters, vServerKey);
    bool bTruncated = false;
    // A cut at or beyond the full size changes nothing and does not count as truncated.
    if (FOptions.iCloseAfterParameterBytes && *FOptions.iCloseAfterParameterBytes < vParameters.size()) {
        vParameters.resize(*FOptions.iCloseAfterParameterBytes);
        bTruncated = true;
    }
    // After a cut only the sending half is shut down. The receiving half stays open, so that
    // whatever the client still sends can be recorded.
    Session.Write(vParameters);
    if (bTruncated)
        ::shutdown(iSocket, SHUT_WR);
    Update([](TLoginServerRecord& r) { r.bParametersSent = true; });

    // The login.
    const size_t iLoginSize =
        bArd ? 2 * kArdFieldSize + iKeyLength : 8 + kMsLogonUserSize + kMsLogonPasswordSize;
    // With the default modulus Ard expects 2 * 64 + 128 = 256 bytes; MsLogon expects 8 + 256 + 64
    // = 328.
    TRfbBytes vLogin = Session.Read(iLoginSize);
    // Copied before the decryption below overwrites vLogin in place, so the record keeps the bytes
    // as they were sent.
    Update([&](TLoginServerRecord& r) { r.vLoginBytes = vLogin; });
    if (vLogin.size() < iLoginSize) {
        mpz_clears(Generator, Modulus, Private, Value, nullptr);
        // Whatever else comes is the client's too: record it.
        for (TRfbBytes v = Session.Read(4096); !v.empty(); v = Session.Read(4096))
            Update([&](TLoginServerRecord& r) { AppendBytes(r.vLoginBytes, v); });
        // After a planned cut a missing login is the expected outcome and is reported without an
        // error.
        return End(bTruncated ? std::string() : "the login ended early");
    }
    TRfbBytes vClientKey;
    if (bArd) {
        // The encrypted fields come first and the client's public key after them; MsLogon has the
        // opposite order.
        vClientKey.assign(vLogin.begin() + 2 * kArdFieldSize, vLogin.end());
        Import(Value, vClientKey);
        Power(Value, Value, Private, Modulus);
        // The secret is hashed at the full key length. Dropping a leading zero byte would give
        // another digest and so a wrong AES key.
        TRfbBytes vShared = Export(Value, iKeyLength);
        md5_ctx Md5;
        md5_init(&Md5);
        md5_update(&Md5, vShared.size(), vShared.data());
        uint8_t vKey[MD5_DIGEST_SIZE];
        md5_digest(&Md5, sizeof vKey, vKey);
        aes128_ctx Aes;
        aes128_set_decrypt_key(&Aes, vKey);
        // Both fields are decrypted in one run. This nettle call treats the 16-byte blocks
        // independently, so no IV is needed.
        aes128_decrypt(&Aes, 2 * kArdFieldSize, vLogin.data(), vLogin.data());
        Update([&](TLoginServerRecord& r) {
            r.sUser = FieldText(vLogin.data(), kArdFieldSize);
            r.sPassword = FieldText(vLogin.data() + kArdFieldSize, kArdFieldSize);
        });
    } else {
        vClientKey.assign(vLogin.begin(), vLogin.begin() + 8);
        Import(Value, vClientKey);
        Power(Value, Value, Private, Modulus);
        const TRfbBytes vShared = Export(Value, 8);
        uint8_t* pUser = vLogin.data() + 8;
        uint8_t* pPassword = pUser + kMsLogonUserSize;
        // The two fields are separate chains, each starting again from the shared secret as IV, so
        // they need two calls.
        DecryptMsLogonField(pUser, kMsLogonUserSize, vShared);
        DecryptMsLogonField(pPassword, kMsLogonPasswordSize, vShared);
        Update([&](TLoginServerRecord& r) {
            r.sUser = FieldText(pUser, kMsLogonUserSize);
            r.sPassword = FieldText(pPassword, kMsLogonPasswordSize);
        });
    }
    mpz_clears(Generator, Modulus, Private, Value, nullptr);

    // The result.
    const TLoginServerRecord Seen = Record();
    const bool bAccepted = Seen.sUser == FOptions.sUser && Seen.sPassword == FOptions.sPassword;
    Update([&](TLoginServerRecord& r) {
        r.bLoginReceived = true;
        r.bLoginAccepted = bAccepted;
    });
    TRfbBytes vResult;
    // Zero reports success and 1 failure. Both user name and password must match the options
    // exactly.
    AppendU32BE(vResult, bAccepted ? 0 : 1);
    if (!bAccepted && bReasons) {
        AppendU32BE(vResult, uint32_t(FOptions.sFailureReason.size()));
        AppendBytes(vResult, FOptions.sFailureReason);
    }
    Session.Write(vResult);
    if (!bAccepted)
        return End({});

    // ClientInit, ServerInit, and one update when asked.
    if (Session.Read(1).size() != 1)
        return End("no ClientInit");
    // The single byte of ClientInit is taken but its value is not looked at.
    Update([](TLoginServerRecord& r) { r.bClientInit = true; });
    const TRfbServerInit& Init = FOptions.ServerInit;
    // Starts as the server's own format with the maxima in big-endian order. A later
    // SetPixelFormat overwrites it, so the update is drawn in the format the client asked for
    // last.
    uint8_t vFormat[16] = {Init.iBitsPerPixel,
                           Init.iDepth,
                           Init.iBigEndian,
                           Init.iTrueColor,
                           uint8_t(Init.iRedMax >> 8),
                           uint8_t(Init.iRedMax),
                           uint8_t(Init.iGreenMax >> 8),
                           uint8_t(Init.iGreenMax),
                           uint8_t(Init.iBlueMax >> 8),
                           uint8_t(Init.iBlueMax),
                           Init.iRedShift,
                           Init.iGreenShift,
                           Init.iBlueShift,
                           0,
                           0,
                           0};
    TRfbBytes vInit;
    AppendU16BE(vInit, Init.iWidth);
    AppendU16BE(vInit, Init.iHeight);
    vInit.insert(vInit.end(), vFormat, vFormat + sizeof vFormat);
    AppendU32BE(vInit, uint32_t(Init.sName.size()));
    AppendBytes(vInit, Init.sName);
    // The message is 24 bytes plus the name: two sizes of 2 bytes, 16 format bytes and a 4-byte
    // name length.
    Session.Write(vInit);

    // Client messages, by their type byte; anything unknown ends the
    // reading of messages (the rest is drained).
    bool bUpdateSent = false;
    // An empty read ends the loop, be it through closing, timeout or stop.
    for (TRfbBytes vType = Session.Read(1); vType.size() == 1; vType = Session.Read(1)) {
        bool bKnown = true;
        switch (vType[0]) {
        case 0: { // SetPixelFormat
            // Three padding bytes come before the 16 format bytes. A shorter message leaves the
            // format as it was.
            const TRfbBytes v = Session.Read(19);
            if (v.size() == 19)
                std::copy(v.begin() + 3, v.end(), vFormat);
            break;
        }
        case 2: { // SetEncodings
            const TRfbBytes v = Session.Read(3);
            // After one padding byte comes a 16-bit count of 4-byte encodings: 0, 0, 3 means that
            // 12 more bytes must be consumed to reach the next message.
            if (v.size() == 3)
                Session.Read(4 * size_t(v[1] << 8 | v[2]));
            break;
        }
        case 3: // FramebufferUpdateRequest
            Session.Read(9);
            // Only the first request is answered, with a single rectangle covering the whole
            // screen whatever area was asked for. Later ones are read and dropped.
            if (!bUpdateSent) {
                TRfbBytes vUpdate = {0, 0};
                AppendU16BE(vUpdate, 1);
                AppendU16BE(vUpdate, 0);
                AppendU16BE(vUpdate, 0);
                AppendU16BE(vUpdate, Init.iWidth);
                AppendU16BE(vUpdate, Init.iHeight);
                AppendS32BE(vUpdate, 0); // Raw
                const TRfbBytes vPixel = Pixel(FOptions.iColour, vFormat);
                for (size_t i = 0; i < size_t(Init.iWidth) * Init.iHeight; ++i)
                    AppendBytes(vUpdate, vPixel);
                Session.Write(vUpdate);
                bUpdateSent = true;
                Update([](TLoginServerRecord& r) { r.bUpdateSent = true; });
            }
            break;
        case 4: // KeyEvent
            Session.Read(7);
            break;
        case 5: // PointerEvent
            Session.Read(5);
            break;
        case 6: { // ClientCutText
            const TRfbBytes v = Session.Read(7);
            // Read allocates its buffer up front, so the announced length is capped at 1 MiB
            // before it is used.
            if (v.size() == 7)
                Session.Read(std::min<size_t>(
                    size_t(v[3]) << 24 | size_t(v[4]) << 16 | size_t(v[5]) << 8 | v[6], 1 << 20));
            break;
        }
        default:
            // The length of an unknown message cannot be known, so the start of the next one could
            // not be found.
            bKnown = false;
            break;
        }
        if (!bKnown)
            break;
    }
    End({});
}
