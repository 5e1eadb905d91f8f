#pragma once

#include <QString>

#include "transport/TCPClient.h"

// Apple Remote Desktop authentication (security type 30), what macOS Screen
// Sharing asks for: the server sends a Diffie-Hellman generator (U16), the
// key length in bytes (U16), the prime and its public key (key-length bytes
// each, big-endian); the client sends the user name and the password (each
// NUL-terminated in a 64-byte field) encrypted with AES-128-ECB under the
// MD5 of the shared secret, then its own public key. The SecurityResult
// that follows is the caller's to read.
//
// Raises ETCPProtocolError when the server's parameters are unusable (a key
// length outside 64..1024 bytes, a prime that is even or below 512 bits, a
// generator or public key outside 2..p-2) or when the user name or password
// does not fit its field (63 bytes of UTF-8), before anything is written;
// the transport's errors otherwise.
void AuthenticateArd(TTCPClient& Transport, const QString& sUser, const QString& sPassword);
