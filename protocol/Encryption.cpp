/*
 * Converts an encryption mode from and to its word, with both functions using the same four words.
 */
#include "protocol/Encryption.h"

std::optional<TEncryptionMode> ParseEncryptionMode(const QString& sText) {
    // Surrounding white space is ignored; an unknown word gives no mode rather than a default.
    const QString s = sText.trimmed().toLower();
    if (s == QLatin1String("off"))
        return TEncryptionMode::Off;
    if (s == QLatin1String("prefer"))
        return TEncryptionMode::Prefer;
    if (s == QLatin1String("require"))
        return TEncryptionMode::Require;
    if (s == QLatin1String("verified"))
        return TEncryptionMode::Verified;
    return std::nullopt;
}

const char* EncryptionModeName(TEncryptionMode Mode) {
    switch (Mode) {
    case TEncryptionMode::Prefer:
        return "prefer";
    case TEncryptionMode::Require:
        return "require";
    case TEncryptionMode::Verified:
        return "verified";
    // Leaves the switch for the final return, which also gives a value outside the enumeration a
    // valid string.
    case TEncryptionMode::Off:
        break;
    }
    return "off";
}
