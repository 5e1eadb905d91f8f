#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transport/ByteSource.h"
#include "transport/TCPErrors.h"

// The TLS handshake failed, or the peer's certificate was refused.
class ETLSError : public ETCPError {
  public:
    using ETCPError::ETCPError;
};

// What the owner is shown about a server certificate that could not be
// verified (or was verified: bVerified), to decide whether to trust it.
struct TCertificateInfo {
    std::string sHost;
    uint16_t iPort = 0;
    bool bVerified = false;
    // A bare RSA public key (the RSA-AES security types), not an X.509
    // certificate: no subject, issuer or validity, and never verified by an
    // authority; the fingerprint is the SHA-256 of the key as the server
    // sent it.
    bool bRsaKey = false;
    // Why verification failed, in plain words ("signed by an unknown
    // authority; issued for another host name").
    std::string sProblems;
    std::string sSubject;
    std::string sIssuer;
    std::string sValidFrom; // UTC, "YYYY-MM-DD HH:MM:SS"
    std::string sValidUntil;
    // SHA-256 of the certificate's DER form, lower-case hex pairs joined by ':'.
    std::string sFingerprint;
};

// Asked about a certificate that failed verification: true trusts it for
// this connection (remembering it is the owner's business). Runs on the
// connecting thread; may take as long as the owner likes.
using TCertificateCheckFunc = std::function<bool(const TCertificateInfo&)>;

struct TTlsOptions {
    // Anonymous Diffie-Hellman, no certificate (VeNCrypt's TLS* subtypes);
    // otherwise X.509 with verification.
    bool bAnonymous = true;
    // The name the certificate must carry (the host connected to).
    std::string sHost;
    uint16_t iPort = 0;
    // Trust anchors in PEM besides the system's; empty: the system's alone.
    std::string sCAFile;
    // Asked when verification fails; unset: such a certificate is refused.
    TCertificateCheckFunc CheckCertificate;
};

// One TLS session (GnuTLS, TLS 1.2 or 1.3) over an open connection, with the
// receive and send semantics of TByteSource: ReceiveNow never waits (it
// hands out records already decrypted, else reads what has arrived without
// blocking), ReceiveWaiting and Send keep their bounds. One thread may
// receive while another sends, which GnuTLS allows for a session that never
// renegotiates; renegotiation is refused.
class TTlsByteSource final : public TByteSource {
  public:
    // Takes over Inner, which must be open and positioned right where the
    // peer expects the ClientHello. Nothing is exchanged before Handshake.
    TTlsByteSource(std::unique_ptr<TByteSource> Inner, TTlsOptions Options);
    ~TTlsByteSource() override;
    TTlsByteSource(const TTlsByteSource&) = delete;
    TTlsByteSource& operator=(const TTlsByteSource&) = delete;

    // Runs the TLS handshake, each wait bounded by iTimeoutMS (0: none) and
    // cut short by Cancel (ETCPCancelled), then checks the certificate
    // (X.509). Raises ETLSError when the handshake fails or the certificate
    // is refused, and the transport's errors for timeouts and a closed peer.
    void Handshake(int iTimeoutMS, std::shared_ptr<const std::atomic<bool>> Cancel = {});
    // The negotiated protocol and cipher, e.g. "TLS1.3 AES-256-GCM".
    std::string Description() const;
    // The peer's certificate as shown to a CheckCertificate call; unset
    // before the handshake and for anonymous sessions.
    const std::optional<TCertificateInfo>& Certificate() const { return FCertificate; }

    size_t ReceiveNow(uint8_t* pDest, size_t iMax) override;
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) override;
    void Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) override;
    void Close() override;
    void Shutdown() override;
    bool IsOpen() const override;
    bool PeerClosed() const override;

    // The GnuTLS transport callbacks' side (internal).
    struct TState;

  private:
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS);
    // After a record was received: the following ones that need no read of
    // the connection, up to iMax bytes.
    size_t ReceiveFollowing(uint8_t* pDest, size_t iMax);
    void VerifyPeer();

    std::unique_ptr<TState> FState;
    std::optional<TCertificateInfo> FCertificate;
};

// The iCount bytes of a digest in the form of TCertificateInfo::sFingerprint:
// lower-case hex pairs joined by ':'.
std::string FingerprintText(const uint8_t* pDigest, size_t iCount);

// The SHA-256 fingerprint in the form of TCertificateInfo::sFingerprint,
// normalised: lower case, ':' between pairs; other separators and case are
// accepted. Empty when sText is not 32 hex bytes.
std::string NormaliseFingerprint(const std::string& sText);
