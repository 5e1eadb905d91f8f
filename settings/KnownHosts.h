#pragma once

#include <optional>

#include <QString>

// Server certificates and RSA keys the user chose to trust, by host and
// port: a plain text file, one "host:port fingerprint" line per server
// certificate and one "rsa-key host:port fingerprint" line per RSA key (the
// RSA-AES logins; a server may have both), an IPv6 address in brackets, the
// fingerprint being the SHA-256 of the certificate or key as lower-case hex
// pairs joined by ':'. Lines starting with '#' are comments.
class TKnownHosts {
  public:
    // $XDG_CONFIG_HOME/velkvnc/known-hosts (~/.config when unset).
    static QString DefaultFileName();

    explicit TKnownHosts(QString sFileName = DefaultFileName()) : FFileName(std::move(sFileName)) {}
    const QString& FileName() const { return FFileName; }

    // The fingerprint of the certificate (or, with bRsaKey, of the RSA key)
    // remembered for sHost:iPort; unset when none is (or the file cannot be
    // read).
    std::optional<QString> Lookup(const QString& sHost, int iPort, bool bRsaKey = false) const;
    // Remembers sFingerprint for sHost:iPort, replacing the one of the same
    // kind that was there. False when the file cannot be written.
    bool Remember(const QString& sHost, int iPort, const QString& sFingerprint, bool bRsaKey = false) const;

    static QString Key(const QString& sHost, int iPort);

  private:
    QString FFileName;
};
