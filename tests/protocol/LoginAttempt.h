#pragma once

// One login of the Apple Remote Desktop or MS-Logon II kind against a
// TLoginTestServer, driven by hand on a TTCPClient: the version step, the
// choice of the login's type, the login function under test, the
// SecurityResult (and its reason), and after a success ClientInit,
// ServerInit and one whole-frame update.

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "support/LoginTestServers.h"
#include "transport/TCPClient.h"

using TLoginFunc = void (*)(TTCPClient&, const QString&, const QString&);

struct TLoginAttempt {
    // What the login function raised: "" (nothing), "protocol" (an
    // ETCPProtocolError), "closed" (ETCPConnClosed) or "other"; and its words.
    std::string sErrorKind;
    std::string sError;
    std::optional<uint32_t> iResult; // the SecurityResult, when the login went through
    std::string sReason;             // with a failed result
    // After a result of 0: the ServerInit matched the server's options and
    // the update's every pixel was the server's colour.
    bool bFrameSeen = false;
    // The server's record once the client has closed.
    TLoginServerRecord Server;
};

TLoginAttempt AttemptLogin(const TLoginServerOptions& Options, TLoginFunc Login, const QString& sUser,
                           const QString& sPassword);

// Logs in as sUser / sPassword to a server that expects just that: the
// server must find exactly them, answer 0 and send its frame.
void ExpectLoginArrives(TLoginServerOptions Options, TLoginFunc Login, const QString& sUser,
                        const QString& sPassword);

// A login that must end with an error before the client writes a byte of
// it.
struct TRefusedLogin {
    const char* sName;
    TLoginServerOptions Options;
    QString sUser, sPassword;
    const char* sErrorKind; // as TLoginAttempt::sErrorKind
    const char* sWords;     // a part of the error's words
};
void ExpectRefusedBeforeWriting(const TRefusedLogin& Case, TLoginFunc Login);
