#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "session/VNCConnection.h"

class QWidget;
class TKnownHosts;

enum class TCertificateAnswer { Refuse, AcceptOnce, AcceptAndRemember };

// The text shown about a certificate that could not be verified: why, its
// subject, issuer, validity and SHA-256 fingerprint; with sRemembered set,
// a warning that it differs from the certificate remembered for the host.
QString CertificateText(const TCertificateInfo& Info, const std::optional<QString>& sRemembered);

// Asks the user whether to trust the certificate (modal, GUI thread).
TCertificateAnswer AskAboutCertificate(QWidget* pParent, const TCertificateInfo& Info,
                                       const std::optional<QString>& sRemembered);

// Asks the user whether to send a user name and password to sHostPort over
// TLS that does not prove who the server is (modal, GUI thread). The safe
// answer, false, is the default.
bool AskAboutUnverifiedLogin(QWidget* pParent, const QString& sHostPort);

// The viewer's decision on a certificate that failed verification: trusted
// without a question when KnownHosts remembers exactly this one; otherwise
// Ask (the prompt, possibly on another thread) decides, and "remember"
// stores it. sRemembered tells Ask that a different certificate was known.
using TCertificateAsk =
    std::function<TCertificateAnswer(const TCertificateInfo&, const std::optional<QString>& sRemembered)>;
bool TrustCertificate(const TCertificateInfo& Info, const TKnownHosts& KnownHosts,
                      const TCertificateAsk& Ask);
