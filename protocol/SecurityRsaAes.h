#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "protocol/Encryption.h"
#include "transport/TCPClient.h"

// The RSA-AES security types: RA2 (5) and RA2_256 (129) encrypt the whole
// session, RA2ne (6) and RA2ne_256 (130) only the login. Both sides send an
// RSA public key and a random encrypted with the other's key (PKCS#1 v1.5);
// the session keys are SHA-1 (the 128-bit types) or SHA-256 (the 256-bit
// types) of the two randoms; from then on every message is AES-EAX framed
// (a U16 length, the ciphertext, a 16-byte tag). Inside, each side proves it
// saw the same two keys, the server asks for user name and password or for
// the password alone, and the client sends them.
//
// The server's key is shown to TEncryption::CheckCertificate as a
// TCertificateInfo with bRsaKey set (the known-hosts decision is the
// caller's): refused, nothing beyond the client's first bytes is sent.
//
// One object per attempt. Run stops before the SecurityResult, which the
// caller reads through the same transport: for the encrypting types it has
// been switched to AES-EAX by then (and stays so), for the others it is back
// in the clear.
class TRsaAesHandshake {
  public:
    static constexpr uint8_t kRA2 = 5;
    static constexpr uint8_t kRA2ne = 6;
    static constexpr uint8_t kRA2_256 = 129;
    static constexpr uint8_t kRA2ne_256 = 130;
    // Whether iType encrypts the session after the login.
    static bool Encrypts(uint8_t iType) { return iType == kRA2 || iType == kRA2_256; }

    // Asked for the login once the server has said what it needs:
    // bUserNeeded false asks for the password alone. Unset answer: the user
    // cancelled.
    using TCredentialsFunc = std::function<std::optional<TVNCCredentials>(bool bUserNeeded)>;

    // sHost and iPort name the server as the key is shown and remembered.
    // Every argument must outlive the object.
    TRsaAesHandshake(TTCPClient& Transport, uint8_t iType, const TEncryption& Encryption, std::string sHost,
                     uint16_t iPort);
    ~TRsaAesHandshake();
    TRsaAesHandshake(const TRsaAesHandshake&) = delete;
    TRsaAesHandshake& operator=(const TRsaAesHandshake&) = delete;

    // Runs the exchange up to (not including) the SecurityResult. False with
    // FailureCause set when the key was refused or the login cancelled;
    // raises ETCPProtocolError for what a server may not send (a key length
    // outside 1024..8192 bits, a random of the wrong size, a hash that does
    // not match, an unknown subtype, a frame that fails its tag) and the
    // transport's errors otherwise.
    bool Run(const TCredentialsFunc& GetCredentials);

    const QString& FailureCause() const { return FFailureCause; }
    // "RSA-AES-256 (EAX), 2048-bit server key" and the like.
    const std::string& Description() const { return FDescription; }
    // Once Run succeeded: the key was remembered or accepted by the user.
    bool ServerVerified() const { return FServerVerified; }
    // The server's key as it was shown to CheckCertificate.
    const std::optional<TCertificateInfo>& ServerKey() const { return FServerKey; }

  private:
    // Asks for the login and sends it; false when the user cancelled.
    bool SendCredentials(const TCredentialsFunc& GetCredentials, bool bUserNeeded);

    TTCPClient& FTransport;
    const uint8_t FType;
    const TEncryption& FEncryption;
    const std::string FHost;
    const uint16_t FPort;
    QString FFailureCause;
    std::string FDescription;
    bool FServerVerified = false;
    std::optional<TCertificateInfo> FServerKey;
};
