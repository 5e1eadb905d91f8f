#pragma once

// An RFB server of the RSA-AES security types (5 RA2, 6 RA2ne, 129 RA2_256,
// 130 RA2ne_256) for one connection on 127.0.0.1, written for the tests from
// what such servers send: its own RSA key (2048 bits, made once per test
// program), the exchange of keys and randoms, the AES-EAX channel, the proof
// of the two keys, a login of user name and password (subtype 1) or of the
// password alone (subtype 2).
//
// After the login: a wrong one gets SecurityResult 1 and sFailureReason, a
// right one SecurityResult 0; then the server reads ClientInit, sends a
// small ServerInit, answers the client's first FramebufferUpdateRequest with
// one Raw rectangle of the whole frame in one colour, and reads on until the
// client closes. All of it is AES-EAX framed for types 5 and 129 and in the
// clear for 6 and 130, as for a real server.
//
// Hostile variants (THostile and the numeric overrides) send what no server
// may: a key length out of range, a random of the wrong size, a hash that
// does not prove the keys, a message whose tag fails, an unknown subtype, or
// a connection cut after a given number of bytes.
//
// Typical use (the viewer or the snapshot tool as the client):
//
//     TRsaAesServerOptions Options;           // type 5, user "alice"
//     Options.iType = TRsaAesServerOptions::kRA2_256;
//     TRsaAesTestServer Server(Options);
//     ... connect to 127.0.0.1:Server.Port(), log in as Options.sUser ...
//     ASSERT_TRUE(Server.WaitUntilDone());   // the client has closed
//     TRsaAesServerLog Log = Server.Log();    // what it received
//
// Every read of the server is bounded (iStepTimeoutMS); the destructor
// waits for the serving thread, which ends once the client closes or a
// read runs out of time.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/ScriptedRfbServer.h"

class TLoopbackServer;

struct TRsaAesServerOptions {
    static constexpr uint8_t kRA2 = 5;
    static constexpr uint8_t kRA2ne = 6;
    static constexpr uint8_t kRA2_256 = 129;
    static constexpr uint8_t kRA2ne_256 = 130;

    // The greeting, as it stands; the client's 12-byte reply is read and not
    // judged.
    std::string sVersionLine = "RFB 003.008\n";
    // The security types offered; empty: just iType.
    std::vector<uint8_t> vOfferedTypes;
    // The RSA-AES type the server plays; a client choosing another one is
    // recorded as an error and the connection closed.
    uint8_t iType = kRA2;
    // 1: user name and password; 2: password alone; anything else is sent
    // as it stands (hostile).
    uint8_t iSubtype = 1;
    // The login that is right (the user name counts for subtype 1 only).
    std::string sUser = "alice";
    std::string sPassword = "Pw-7rq2Xk";
    std::string sFailureReason = "Authentication failed: wrong user name or password";

    TRfbServerInit ServerInit; // 64 x 48, 32 bpp by default
    // The colour of the Raw rectangle (8 bits a channel).
    uint8_t iRed = 0x20, iGreen = 0x80, iBlue = 0xE0;

    // The server's random is sent only after it has read the client's, in
    // one write with the first framed message, so that the client has
    // framed bytes in hand when it starts the channel.
    bool bRandomWithHash = false;

    enum class THostile {
        None,
        WrongHash, // the proof of the keys is off by one bit
        BadTag,    // the first framed message has a broken tag
    };
    THostile Hostile = THostile::None;
    // Announced as the key's length in bits instead of the real 2048; the
    // real key follows all the same.
    std::optional<uint32_t> iAnnouncedKeyBits;
    // The size of the server's random instead of 16 or 32 bytes.
    std::optional<size_t> iServerRandomSize;
    // The connection is closed once this many bytes have been sent from the
    // server's key on (the greeting and type list are not counted).
    std::optional<size_t> iCutAfter;

    // Bound of each read of the server.
    int iStepTimeoutMS = 10000;
};

// What the server saw, for the test to look at.
struct TRsaAesServerLog {
    // Every byte the client sent, as it went over the wire.
    TRfbBytes vWire;
    // The type the client chose; 0 before it did.
    uint8_t iChosenType = 0;
    // The client's hash matched the two keys.
    bool bKeysProven = false;
    bool bCredentialsReceived = false;
    std::string sUser;
    std::string sPassword;
    // SecurityResult sent (0 or 1); unset when it got no further.
    std::optional<uint32_t> iSecurityResult;
    // What the client sent after the SecurityResult, decrypted (ClientInit
    // and the messages after it).
    TRfbBytes vAfterLogin;
    bool bUpdateSent = false;
    // Empty while all went to plan; what went wrong otherwise ("client
    // chose type 2", "wrong client hash").
    std::string sError;
};

class TRsaAesTestServer {
  public:
    explicit TRsaAesTestServer(TRsaAesServerOptions Options = {});
    ~TRsaAesTestServer();
    TRsaAesTestServer(const TRsaAesTestServer&) = delete;
    TRsaAesTestServer& operator=(const TRsaAesTestServer&) = delete;

    uint16_t Port() const;
    // Waits (at most iTimeoutMS) until the connection has been served to
    // its end: the client closed it, or the server gave up.
    bool WaitUntilDone(int iTimeoutMS = 10000);
    // A copy of what the server saw so far.
    TRsaAesServerLog Log() const;
    // The server's key as it goes over the wire (U32 bits, modulus,
    // exponent), which is what a client fingerprints.
    static TRfbBytes PublicKeyWire();
    // Its SHA-256 as the viewer shows it: lower-case hex pairs joined by ':'.
    static std::string PublicKeyFingerprint();

    // The serving thread's side (internal).
    struct TSession;

  private:
    const TRsaAesServerOptions FOptions;
    mutable std::mutex FLock;
    std::condition_variable FDoneChanged;
    TRsaAesServerLog FLog;
    bool FDone = false;
    std::unique_ptr<TLoopbackServer> FServer;
};
