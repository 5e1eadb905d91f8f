#include "protocol/SecurityHandshake.h"

#include <string>
#include <vector>

#include "crypto/VelkMD5Funcs.h"
#include "crypto/VncChallenge.h"
#include "protocol/RfbWire.h"

namespace {

// Longest MD5 challenge accepted; real servers send a few dozen bytes.
constexpr uint32_t kMaxMD5Challenge = RfbWire::kMaxTextLength;

} // namespace

bool TSecurityHandshake::NegotiateSecurity() {
    uint32_t iType = 0;
    if (FVersion == TRFBVer::VER3_3) {
        // The server decides; a 0 is followed by a reason this client ignores.
        iType = ReadUInt32(FTransport, true);
    } else {
        const uint8_t iCount = FTransport.ReadByte();
        if (iCount == 0) {
            FFailureCause = QStringLiteral("The server refused the connection");
            FReason = ReadLengthPrefixedText(FTransport);
            return false;
        }
        std::vector<uint8_t>& vTypes = FOfferedTypes;
        FTransport.ReadBytes(vTypes, iCount);
        // Our preference, whatever the server's order: None, then MD5, then VNC.
        if (ListContains(vTypes, kSecNone))
            iType = kSecNone;
        else if (ListContains(vTypes, kSecMD5))
            iType = kSecMD5;
        else if (ListContains(vTypes, kSecVNC))
            iType = kSecVNC;
    }

    FChosenType = iType;

    // In 3.3 the server chose, so there is no choice to tell it.
    const auto WriteChoice = [this](uint8_t iChoice) {
        if (FVersion != TRFBVer::VER3_3)
            FWriter.SecurityType(iChoice);
    };
    switch (iType) {
    case kSecNone:
        WriteChoice(kSecNone);
        if (FVersion == TRFBVer::VER3_8 && ReadUInt32(FTransport, true) != 0) {
            FFailureCause = QStringLiteral("The server refused the connection");
            return false;
        }
        return true;
    case kSecVNC:
        WriteChoice(kSecVNC);
        AuthenticateVNC();
        break;
    case kSecMD5:
        WriteChoice(kSecMD5);
        AuthenticateMD5();
        break;
    default:
        // Refused (0) or nothing we speak: the server never learns a choice.
        FFailureCause = (FVersion == TRFBVer::VER3_3 && iType == 0)
                            ? QStringLiteral("The server refused the connection")
                            : QStringLiteral("The server offers no security type this viewer supports");
        return false;
    }

    // The password callback may have closed the connection.
    if (TransportClosed()) {
        FFailureCause = QStringLiteral("Cancelled");
        return false;
    }
    if (ReadUInt32(FTransport, true) == 0)
        return true;
    FFailureCause = QStringLiteral("Authentication failed");
    if (FVersion == TRFBVer::VER3_8)
        FReason = ReadLengthPrefixedText(FTransport);
    return false;
}

void TSecurityHandshake::AuthenticateVNC() {
    ObtainPassword();
    if (TransportClosed())
        return;

    const TDESBlock Key = VncChallengeKey(
        std::u16string_view(reinterpret_cast<const char16_t*>(FPassword.utf16()), size_t(FPassword.size())));
    TVncChallenge Challenge;
    FTransport.ReadBytes(Challenge.data(), 8);
    FTransport.ReadBytes(Challenge.data() + 8, 8);
    FWriter.VncAuthResponse(VncChallengeResponse(Challenge, Key));
}

void TSecurityHandshake::AuthenticateMD5() {
    ObtainPassword();
    if (TransportClosed())
        return;

    const uint32_t iLength = ReadUInt32(FTransport, true);
    if (iLength > kMaxMD5Challenge)
        throw ETCPProtocolError("MD5 challenge of " + std::to_string(iLength) + " bytes exceeds the limit");
    std::vector<uint8_t> vInput;
    FTransport.ReadBytes(vInput, iLength);
    // The password enters the digest as it does the VNC key: one byte per
    // UTF-16 code unit, its low 8 bits (Latin-1 for the characters it has).
    for (QChar c : FPassword)
        vInput.push_back(uint8_t(c.unicode() & 0xFFu));

    TMD5Context Context;
    MD5Init(Context);
    MD5Update(Context, vInput.data(), uint32_t(vInput.size()));
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    FWriter.Md5Digest(Digest);
}

void TSecurityHandshake::ObtainPassword() {
    if (FPassword.isEmpty() && FGetPassword)
        FPassword = FGetPassword();
}

bool TSecurityHandshake::TransportClosed() {
    if (!FTransport.HasIOHandler())
        return true;
    try {
        return !FTransport.Connected();
    } catch (...) {
        return true;
    }
}
