#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>

#include "protocol/Encryption.h"
#include "protocol/RfbMessageWriter.h"
#include "protocol/VNCTypes.h"
#include "transport/TCPClient.h"

// The security step of one connection, between the version exchange and
// ClientInit: agrees on a security type in the way the protocol version
// prescribes (the server picks in 3.3; in 3.7 and 3.8 the client picks None,
// else MD5 hash authentication, else VNC Authentication from the server's
// list, whatever its order), authenticates, and reads the SecurityResult.
//
// Security types: None 1, VNC Authentication 2 (DES challenge-response),
// MD5 hash authentication 21 (a challenge of at least 16 bytes), and, when
// encryption is on (SetEncryption), VeNCrypt 19: version 0.2, a subtype, TLS
// (anonymous or X.509), then None, VNC Authentication or Plain (user name
// and password) inside TLS; the rest of the connection runs over TLS. Plain
// over anonymous TLS needs the user's consent each time. Nothing here is
// counted in the byte counters.
//
// The logins of other servers are taken when the server offers none of the
// above: Apple Remote Desktop 30 (macOS; before VNC Authentication when a
// user name is known), the RSA-AES types 130, 6, 129 and 5 (RealVNC,
// TigerVNC, wayvnc) and UltraVNC's MS-Logon II 113. With encryption on, the
// RSA-AES types that encrypt the whole session (129, 5) count as encryption
// when VeNCrypt is not offered.
//
// One object per attempt; it keeps no state beyond it. Reads and writes
// raise the transport's errors, which end the attempt.
class TSecurityHandshake {
  public:
    static constexpr uint8_t kSecNone = 1;
    static constexpr uint8_t kSecVNC = 2;
    static constexpr uint8_t kSecMD5 = 21;
    static constexpr uint8_t kSecVeNCrypt = 19;
    static constexpr uint8_t kSecArd = 30;
    static constexpr uint8_t kSecMsLogonII = 113;
    // VeNCrypt subtypes.
    static constexpr uint32_t kTLSNone = 257;
    static constexpr uint32_t kTLSVnc = 258;
    static constexpr uint32_t kTLSPlain = 259;
    static constexpr uint32_t kX509None = 260;
    static constexpr uint32_t kX509Vnc = 261;
    static constexpr uint32_t kX509Plain = 262;

    // sPassword is the password to use; when it is empty at the first
    // authentication and GetPassword is set, GetPassword is asked once and
    // its answer, even an empty one, is stored in sPassword. GetPassword may
    // close the transport to abandon the attempt. Every argument must
    // outlive the object.
    TSecurityHandshake(TTCPClient& Transport, TRfbMessageWriter& Writer, TRFBVer Version, QString& sPassword,
                       const TVNCAuthFunc& GetPassword)
        : FTransport(Transport), FWriter(Writer), FVersion(Version), FPassword(sPassword),
          FGetPassword(GetPassword) {}
    TSecurityHandshake(const TSecurityHandshake&) = delete;
    TSecurityHandshake& operator=(const TSecurityHandshake&) = delete;

    // How (and whether) to encrypt; unset or Off: never. Must outlive the
    // object.
    void SetEncryption(const TEncryption* pEncryption) { FEncryption = pEncryption; }

    // True when the connection may go on to ClientInit. False when the
    // server refused, offered nothing this client speaks (nothing is written
    // then), failed the authentication, or the password prompt closed the
    // connection.
    bool NegotiateSecurity();

    // The reason text the server sent with a refusal: an empty type list
    // (3.7, 3.8) or a failed authentication (3.8). Unset when the server sent
    // none.
    const std::optional<QString>& Reason() const { return FReason; }
    // Why NegotiateSecurity returned false, in plain words.
    const QString& FailureCause() const { return FFailureCause; }
    // The types the server offered (3.7, 3.8; empty in 3.3) and the one
    // chosen, by this client or, in 3.3, by the server (0 when none was).
    const std::vector<uint8_t>& OfferedTypes() const { return FOfferedTypes; }
    uint32_t ChosenType() const { return FChosenType; }

    // The authentications of types 2 and 21: obtain the password, read the
    // challenge, send the response. Each returns without reading or writing
    // when the connection is closed once the password has been obtained.
    void AuthenticateVNC();
    void AuthenticateMD5();

    // The VeNCrypt subtype chosen (0 before, or without, VeNCrypt).
    uint32_t VeNCryptSubtype() const { return FSubtype; }
    // Whether the rest of the connection is encrypted (VeNCrypt, or an
    // RSA-AES type that encrypts the session), and how: the TLS protocol
    // and cipher, or the RSA-AES cipher and key size.
    bool SessionEncrypted() const { return !FEncryptionDescription.empty(); }
    const std::string& EncryptionDescription() const { return FEncryptionDescription; }
    // Whether the server proved who it is: an X.509 subtype whose
    // certificate verified or was trusted by the user, or an RSA key the
    // user trusts (remembered or accepted). False for anonymous TLS and
    // without encryption.
    bool ServerVerified() const { return FServerVerified; }

  private:
    // The VeNCrypt exchange after the choice of type 19, up to (not
    // including) the SecurityResult. False with FFailureCause set when it
    // cannot go on.
    bool NegotiateVeNCrypt();
    // Sends user name and password (Plain subtypes). False when the user
    // cancelled.
    bool AuthenticatePlain();
    // The logins of types 30, 113 and the RSA-AES types. False with
    // FFailureCause set when the user cancelled or the server's key was
    // refused.
    bool AuthenticateWithUserName(uint8_t iType);
    bool AuthenticateRsaAes(uint8_t iType);
    void ObtainPassword();
    // The user name and password for a login that needs both (bUserNeeded)
    // or the password alone: the user name set for the connection and the
    // password, with GetCredentials asked when either is missing. Unset when
    // the user cancelled. The caller wipes the copy of the password.
    std::optional<TVNCCredentials> ObtainLogin(bool bUserNeeded);
    // The security type this client takes from the server's list; 0 when it
    // speaks none of them (FFailureCause set when that is a refusal of
    // unencrypted types).
    uint8_t ChooseType(const std::vector<uint8_t>& vTypes, TEncryptionMode Mode);
    // No I/O handler, or the connection test finds the connection closed.
    bool TransportClosed();

    TTCPClient& FTransport;
    TRfbMessageWriter& FWriter;
    const TRFBVer FVersion;
    QString& FPassword;
    const TVNCAuthFunc& FGetPassword;
    const TEncryption* FEncryption = nullptr;
    uint32_t FSubtype = 0;
    std::string FEncryptionDescription;
    bool FServerVerified = false;
    std::optional<QString> FReason;
    QString FFailureCause;
    std::vector<uint8_t> FOfferedTypes;
    uint32_t FChosenType = 0;
};
