#pragma once

#include <optional>

#include <QString>

// Server certificates the user chose to trust, by host and port: a plain
// text file, one "host:port fingerprint" line per server (an IPv6 address in
// brackets), the fingerprint being the certificate's SHA-256 as lower-case
// hex pairs joined by ':'. Lines starting with '#' are comments.
class TKnownHosts {
  public:
    // $XDG_CONFIG_HOME/velkvnc/known-hosts (~/.config when unset).
    static QString DefaultFileName();

    explicit TKnownHosts(QString sFileName = DefaultFileName()) : FFileName(std::move(sFileName)) {}
    const QString& FileName() const { return FFileName; }

    // The fingerprint remembered for sHost:iPort; unset when none is (or
    // the file cannot be read).
    std::optional<QString> Lookup(const QString& sHost, int iPort) const;
    // Remembers sFingerprint for sHost:iPort, replacing what was there. False
    // when the file cannot be written.
    bool Remember(const QString& sHost, int iPort, const QString& sFingerprint) const;

    static QString Key(const QString& sHost, int iPort);

  private:
    QString FFileName;
};
