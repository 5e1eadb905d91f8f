#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "transport/TlsByteSource.h"

// Whether a connection is encrypted (VeNCrypt, security type 19).
//   Off      the security types of an unencrypted viewer only; 19 is never
//            chosen.
//   Prefer   VeNCrypt when the server offers it (X.509 subtypes before the
//            anonymous ones), otherwise the unencrypted types.
//   Require  VeNCrypt or no connection at all; anonymous TLS counts.
//   Verified VeNCrypt with a server whose identity is checked: an X.509
//            certificate that verifies, or that the user trusts (remembered
//            or accepted). Anonymous subtypes are never chosen.
// In every mode a user name and password go over anonymous TLS only with
// the user's consent for that connection (TEncryption::ConfirmUnverifiedLogin).
enum class TEncryptionMode { Off, Prefer, Require, Verified };

// A user name and password for the Plain subtypes; unset when the user
// cancelled.
struct TVNCCredentials {
    QString sUser;
    QString sPassword;
};
// Asked for both when a Plain subtype is chosen and either is missing; may
// close the connection to abandon the attempt (like TVNCAuthFunc).
using TVNCCredentialsFunc = std::function<std::optional<TVNCCredentials>()>;
// Asked before a user name and password would go over TLS that does not
// identify the server (VeNCrypt TLSPlain), where whoever sits in the middle
// reads them: true sends them, false or unset ends the attempt before the
// subtype is chosen.
using TUnverifiedLoginFunc = std::function<bool()>;

struct TEncryption {
    TEncryptionMode Mode = TEncryptionMode::Off;
    // Trust anchors (PEM) besides the system's.
    std::string sCAFile;
    // Asked about a certificate that failed verification; unset: refused.
    TCertificateCheckFunc CheckCertificate;
    // The user name of the Plain subtypes, and where to ask for it.
    QString sUserName;
    TVNCCredentialsFunc GetCredentials;
    TUnverifiedLoginFunc ConfirmUnverifiedLogin;
    // The server as its certificate names it and as known hosts remember
    // it, when that is not the address connected to (a tunnel's local end);
    // empty: the address connected to.
    std::string sServerHost;
    uint16_t iServerPort = 0;
};

// Parses "off", "prefer", "require" or "verified" (any case); unset
// otherwise.
std::optional<TEncryptionMode> ParseEncryptionMode(const QString& sText);
const char* EncryptionModeName(TEncryptionMode Mode);
