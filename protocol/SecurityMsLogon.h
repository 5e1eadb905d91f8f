#pragma once

#include <QString>

#include "transport/TCPClient.h"

// UltraVNC's MS-Logon II (security type 113): the server sends a
// Diffie-Hellman generator, modulus and its public key (8 bytes each,
// big-endian); the client sends its public key (8 bytes), then the user name
// (a 256-byte field) and the password (a 64-byte field), each NUL-terminated
// and DES-CBC encrypted under the shared secret (which is the IV too). The
// SecurityResult that follows is the caller's to read.
//
// Raises ETCPProtocolError when the parameters are unusable (a modulus that
// is even or below 2^16, a generator or public key outside 2..m-2) or the
// user name (255 bytes of UTF-8) or password (63) does not fit, before
// anything is written; the transport's errors otherwise.
void AuthenticateMsLogonII(TTCPClient& Transport, const QString& sUser, const QString& sPassword);
