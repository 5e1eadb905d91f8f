#pragma once

// Scripted servers for the Apple Remote Desktop (security type 30) and
// UltraVNC MS-Logon II (type 113) logins, for the login tests, the
// libvncclient yardstick (velk_login_test_server) and end-to-end tests of
// the viewer and the snapshot tool.
//
// One TLoginTestServer listens on 127.0.0.1 (Port()) and serves one
// connection on a thread of its own:
//   1. sends sVersionLine and reads the client's 12-byte reply (3.3, 3.7
//      or 3.8; a reply of 3.889 counts as 3.8);
//   2. offers vSecurityTypes (3.7, 3.8) and reads the client's choice, which
//      must be the login's type; a 3.3 client is told the type;
//   3. sends its Diffie-Hellman parameters (ARD: generator U16, key length
//      U16, prime and public key; MS-Logon II: generator, modulus and public
//      key as U64), reads the client's login, decrypts it and records the
//      user name and password it found;
//   4. sends SecurityResult 0 when both match, else 1 and, in 3.8,
//      sFailureReason (and then waits for the client to close);
//   5. reads ClientInit, sends ServerInit (TRfbServerInit), answers the
//      first FramebufferUpdateRequest with one Raw rectangle of the whole
//      frame in iColour (in the pixel format the client asked for), and
//      reads until the client closes.
// The hostile options break step 3 on purpose. Every wait is bounded by
// iTimeoutMS; the destructor ends the connection and the thread.
//
//     TLoginServerOptions Options;             // ARD, "velk" / "Velk-pw 7"
//     Options.sVersionLine = "RFB 003.889\n";  // as macOS greets
//     TLoginTestServer Server(Options);
//     ... connect to 127.0.0.1:Server.Port() ...
//     Server.WaitForEnd();
//     EXPECT_EQ(Server.Record().sUser, "velk");

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/ScriptedRfbServer.h"

class TLoopbackServer;

enum class TLoginKind { Ard, MsLogonII };

struct TLoginServerOptions {
    TLoginKind Kind = TLoginKind::Ard;
    std::string sVersionLine = "RFB 003.008\n";
    // Offered to a 3.7/3.8 client in this order. Empty: {30, 33, 36} for
    // ARD (what macOS offers), {113} for MS-Logon II.
    std::vector<uint8_t> vSecurityTypes;
    // The login the server accepts, as UTF-8.
    std::string sUser = "velk";
    std::string sPassword = "Velk-pw 7";

    // Diffie-Hellman parameters. Generator 0 and an empty modulus (big-endian
    // bytes; its size is ARD's key length) take the defaults: ARD the
    // 1024-bit prime of Oakley group 2 (RFC 2409) with generator 2, key
    // length 128; MS-Logon II the prime 2^64 - 59 with generator 5.
    uint64_t iGenerator = 0;
    TRfbBytes vModulus;

    // --- hostile variants ---
    // ARD: sent as the key length; the prime and public key follow at their
    // real length.
    std::optional<uint16_t> iDeclaredKeyLength;
    // Sent instead of the server's real public key (ARD: any length;
    // MS-Logon II: 8 bytes).
    std::optional<TRfbBytes> vServerPublicKey;
    // Only this many bytes of the parameters message go out, then the
    // server closes its side.
    std::optional<size_t> iCloseAfterParameterBytes;

    std::string sFailureReason = "Authentication failed: wrong user name or password";
    TRfbServerInit ServerInit = SmallServerInit();
    // The frame's colour, 0xRRGGBB.
    uint32_t iColour = 0x3366CC;
    int iTimeoutMS = 10000;

    static TRfbServerInit SmallServerInit() {
        TRfbServerInit Init;
        Init.iWidth = 16;
        Init.iHeight = 12;
        Init.sName = "login-test";
        return Init;
    }
};

// What the server saw and did on its connection.
struct TLoginServerRecord {
    bool bConnected = false;
    std::string sClientVersion; // the client's reply, without its line feed
    int iChosenType = -1;       // what the client chose (3.7, 3.8)
    bool bParametersSent = false;
    // Every byte the client sent after its choice of type, up to the end of
    // its login message (or until it closed, when it sent less).
    TRfbBytes vLoginBytes;
    bool bLoginReceived = false;
    // The user name and password found in the decrypted fields (up to each
    // field's NUL).
    std::string sUser, sPassword;
    bool bLoginAccepted = false;
    bool bClientInit = false;
    bool bUpdateSent = false;
    bool bClientClosed = false;
    bool bEnded = false; // the connection has been served to its end
    // Empty while all went to plan.
    std::string sError;
};

class TLoginTestServer {
  public:
    explicit TLoginTestServer(TLoginServerOptions Options = {});
    ~TLoginTestServer();
    TLoginTestServer(const TLoginTestServer&) = delete;
    TLoginTestServer& operator=(const TLoginTestServer&) = delete;

    uint16_t Port() const;
    // A copy of the record so far; thread-safe.
    TLoginServerRecord Record() const;
    // Waits (at most iTimeoutMS) until the connection has been served to
    // its end: the client closed, the login failed and the client went, or
    // a step failed.
    bool WaitForEnd(int iTimeoutMS = 10000) const;

  private:
    class TSession;
    void Serve(int iSocket);

    const TLoginServerOptions FOptions;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    TLoginServerRecord FRecord;
    std::atomic<bool> FStop{false};
    std::unique_ptr<TLoopbackServer> FLoopback;
};

// The 1024-bit prime of Oakley group 2 (RFC 2409), big-endian: what macOS
// sends as its ARD modulus.
TRfbBytes OakleyGroup2Prime();
