#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

#include "crypto/SecretBytes.h"

// The fixed-size login fields of the Apple Remote Desktop and MS-Logon II
// logins: the text as UTF-8, a NUL after it, the rest of the field random
// (so that the ciphertext tells nothing about the text's length).
//
// Raises ETCPProtocolError naming sWhat ("user name", "password") and the
// limit when the text has more than iSize - 1 bytes of UTF-8; the field is
// left untouched then. The UTF-8 copy is zeroed once copied.
void FillLoginField(uint8_t* pField, size_t iSize, const QString& sText, const char* sWhat);
