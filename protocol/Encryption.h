#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "transport/TlsByteSource.h"

// Whether a connection is encrypted (VeNCrypt, security type 19).
//   Off     the security types of an unencrypted viewer only; 19 is never
//           chosen.
//   Prefer  VeNCrypt when the server offers it (X.509 subtypes before the
//           anonymous ones), otherwise the unencrypted types.
//   Require VeNCrypt or no connection at all.
enum class TEncryptionMode { Off, Prefer, Require };

// A user name and password for the Plain subtypes; unset when the user
// cancelled.
struct TVNCCredentials {
    QString sUser;
    QString sPassword;
};
// Asked for both when a Plain subtype is chosen and either is missing; may
// close the connection to abandon the attempt (like TVNCAuthFunc).
using TVNCCredentialsFunc = std::function<std::optional<TVNCCredentials>()>;

struct TEncryption {
    TEncryptionMode Mode = TEncryptionMode::Off;
    // Trust anchors (PEM) besides the system's.
    std::string sCAFile;
    // Asked about a certificate that failed verification; unset: refused.
    TCertificateCheckFunc CheckCertificate;
    // The user name of the Plain subtypes, and where to ask for it.
    QString sUserName;
    TVNCCredentialsFunc GetCredentials;
};

// Parses "off", "prefer" or "require" (any case); unset otherwise.
std::optional<TEncryptionMode> ParseEncryptionMode(const QString& sText);
const char* EncryptionModeName(TEncryptionMode Mode);
