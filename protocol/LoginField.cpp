/*
 * Builds a fixed-size login field by laying the text and its NUL over random filler.
 */
#include "protocol/LoginField.h"

#include <cstring>
#include <string>

#include "crypto/SecretBytes.h"
#include "transport/TCPErrors.h"

void FillLoginField(uint8_t* pField, size_t iSize, const QString& sText, const char* sWhat) {
    QByteArray sBytes = sText.toUtf8();
    const size_t iLength = size_t(sBytes.size());
    // One byte is kept for the NUL: a 64-byte field takes 63 bytes of text.
    if (iLength >= iSize) {
        WipeSecret(sBytes.data(), iLength);
        throw ETCPProtocolError("The " + std::string(sWhat) + " has " + std::to_string(iLength) +
                                " bytes as UTF-8; this login takes at most " + std::to_string(iSize - 1));
    }
    try {
        // The filler covers the whole field, so it must come before the text.
        FillRandom(pField, iSize);
    } catch (...) {
        WipeSecret(sBytes.data(), iLength);
        throw;
    }
    std::memcpy(pField, sBytes.constData(), iLength);
    pField[iLength] = 0;
    WipeSecret(sBytes.data(), iLength);
}
