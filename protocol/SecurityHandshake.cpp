#include "protocol/SecurityHandshake.h"

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/SecretBytes.h"
#include "crypto/VelkMD5Funcs.h"
#include "crypto/VncChallenge.h"
#include "protocol/RfbWire.h"

namespace {

// Longest MD5 challenge accepted; real servers send a few dozen bytes.
constexpr uint32_t kMaxMD5Challenge = RfbWire::kMaxTextLength;

// Longest user name or password sent by the Plain subtypes.
constexpr qsizetype kMaxPlainField = 4096;

// Our order among the VeNCrypt subtypes: a verified certificate first, and
// within each kind no authentication, then VNC, then Plain. The anonymous
// ones come last, and not at all when the server's identity must be checked.
constexpr uint32_t kSubtypePreference[] = {
    TSecurityHandshake::kX509None, TSecurityHandshake::kX509Vnc, TSecurityHandshake::kX509Plain,
    TSecurityHandshake::kTLSNone,  TSecurityHandshake::kTLSVnc,  TSecurityHandshake::kTLSPlain,
};
constexpr size_t kVerifiedSubtypes = 3;

// The shortest MD5 challenge answered. The digest is MD5(challenge ||
// password): a short or empty challenge would hand out an unsalted hash of
// the password that anyone can attack offline or replay.
constexpr uint32_t kMinMD5Challenge = 16;

void AppendBE32(std::vector<uint8_t>& v, uint32_t iValue) {
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        v.push_back(uint8_t(iValue >> iShift));
}

// Stands for VeNCrypt, once chosen, in the switch over security types.
constexpr uint32_t kEncryptedType = 0xFFFFFFFFu;

QString NoEncryptionText() {
    return QStringLiteral("The server offers no encrypted connection");
}

bool RequiresEncryption(TEncryptionMode Mode) {
    return Mode == TEncryptionMode::Require || Mode == TEncryptionMode::Verified;
}

} // namespace

bool TSecurityHandshake::NegotiateSecurity() {
    const TEncryptionMode Mode = FEncryption ? FEncryption->Mode : TEncryptionMode::Off;
    uint32_t iType = 0;
    if (FVersion == TRFBVer::VER3_3) {
        // The server decides; a 0 is followed by a reason this client ignores.
        iType = ReadUInt32(FTransport, true);
        if (RequiresEncryption(Mode) && iType != 0 && iType != kSecVeNCrypt) {
            FFailureCause = NoEncryptionText();
            return false;
        }
    } else {
        const uint8_t iCount = FTransport.ReadByte();
        if (iCount == 0) {
            FFailureCause = QStringLiteral("The server refused the connection");
            FReason = ReadLengthPrefixedText(FTransport);
            return false;
        }
        std::vector<uint8_t>& vTypes = FOfferedTypes;
        FTransport.ReadBytes(vTypes, iCount);
        // Our preference, whatever the server's order: encryption when asked
        // for, then None, then MD5, then VNC.
        if (Mode != TEncryptionMode::Off && ListContains(vTypes, kSecVeNCrypt)) {
            iType = kSecVeNCrypt;
        } else if (RequiresEncryption(Mode)) {
            FFailureCause = NoEncryptionText();
            return false;
        } else if (ListContains(vTypes, kSecNone))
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
    // VeNCrypt authenticates (or not) inside TLS; its result follows as
    // with the other types.
    const uint32_t iPlainType =
        (iType == kSecVeNCrypt && Mode != TEncryptionMode::Off) ? kEncryptedType : iType;
    switch (iPlainType) {
    case kEncryptedType:
        WriteChoice(kSecVeNCrypt);
        if (!NegotiateVeNCrypt())
            return false;
        break;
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

bool TSecurityHandshake::NegotiateVeNCrypt() {
    const uint8_t iMajor = FTransport.ReadByte();
    const uint8_t iMinor = FTransport.ReadByte();
    if (iMajor != 0 || iMinor < 2) {
        FFailureCause =
            QStringLiteral("The server speaks VeNCrypt %1.%2; this viewer needs 0.2").arg(iMajor).arg(iMinor);
        return false;
    }
    const uint8_t vVersion[2] = {0, 2};
    FTransport.Write(vVersion, sizeof vVersion);
    if (FTransport.ReadByte() != 0) {
        FFailureCause = QStringLiteral("The server refused VeNCrypt 0.2");
        return false;
    }
    const uint8_t iCount = FTransport.ReadByte();
    if (iCount == 0) {
        FFailureCause = QStringLiteral("The server offers no VeNCrypt subtype");
        return false;
    }
    std::vector<uint32_t> vSubtypes;
    for (uint8_t i = 0; i < iCount; ++i)
        vSubtypes.push_back(ReadUInt32(FTransport, true));
    const bool bVerifiedOnly = FEncryption->Mode == TEncryptionMode::Verified;
    const size_t iCandidates = bVerifiedOnly ? kVerifiedSubtypes : std::size(kSubtypePreference);
    uint32_t iChosen = 0;
    for (size_t i = 0; i < iCandidates && iChosen == 0; ++i)
        if (std::find(vSubtypes.begin(), vSubtypes.end(), kSubtypePreference[i]) != vSubtypes.end())
            iChosen = kSubtypePreference[i];
    if (iChosen == 0) {
        const bool bAnonymousOnly = std::any_of(vSubtypes.begin(), vSubtypes.end(), [](uint32_t i) {
            return i == kTLSNone || i == kTLSVnc || i == kTLSPlain;
        });
        FFailureCause = bVerifiedOnly && bAnonymousOnly
                            ? QStringLiteral("The server offers only encryption that does not verify its "
                                             "identity (anonymous TLS)")
                            : QStringLiteral("The server offers no encryption this viewer supports");
        return false;
    }
    // Over anonymous TLS whoever sits in the middle reads a Plain login:
    // it goes out only when the user agrees, for this connection.
    if (iChosen == kTLSPlain &&
        !(FEncryption->ConfirmUnverifiedLogin && FEncryption->ConfirmUnverifiedLogin())) {
        FFailureCause = QStringLiteral("The server asks for a user name and password over encryption that "
                                       "does not verify its identity (anonymous TLS); they were not sent");
        return false;
    }
    if (TransportClosed()) {
        FFailureCause = QStringLiteral("Cancelled");
        return false;
    }
    std::vector<uint8_t> vChoice;
    AppendBE32(vChoice, iChosen);
    FTransport.Write(vChoice);
    if (FTransport.ReadByte() != 1) {
        FFailureCause = QStringLiteral("The server refused the encryption it offered");
        return false;
    }

    TTlsOptions Options;
    Options.bAnonymous = iChosen < kX509None;
    // Through a tunnel the connection's address is the tunnel's local end;
    // the certificate names the server as the far end sees it.
    const bool bNamed = !FEncryption->sServerHost.empty();
    Options.sHost = bNamed ? FEncryption->sServerHost : FTransport.Host;
    Options.iPort = bNamed ? FEncryption->iServerPort : FTransport.Port;
    Options.sCAFile = FEncryption->sCAFile;
    Options.CheckCertificate = FEncryption->CheckCertificate;
    FTlsDescription = FTransport.StartTLS(std::move(Options));
    FSubtype = iChosen;
    // An X.509 session gets this far only with a certificate that verified
    // or that the user trusts; an anonymous one proves nothing.
    FServerVerified = iChosen >= kX509None;

    switch (iChosen) {
    case kTLSVnc:
    case kX509Vnc:
        AuthenticateVNC();
        break;
    case kTLSPlain:
    case kX509Plain:
        if (!AuthenticatePlain()) {
            FFailureCause = QStringLiteral("Cancelled");
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

bool TSecurityHandshake::AuthenticatePlain() {
    QString sUser = FEncryption->sUserName;
    if ((sUser.isEmpty() || FPassword.isEmpty()) && FEncryption->GetCredentials) {
        std::optional<TVNCCredentials> Answer = FEncryption->GetCredentials();
        if (!Answer)
            return false;
        sUser = Answer->sUser;
        FPassword = Answer->sPassword;
        Answer->sPassword.fill(QChar(0));
    } else {
        ObtainPassword();
    }
    if (TransportClosed())
        return true; // the caller finds it closed
    QByteArray sUserBytes = sUser.toUtf8();
    QByteArray sPasswordBytes = FPassword.toUtf8();
    if (sUserBytes.size() > kMaxPlainField || sPasswordBytes.size() > kMaxPlainField) {
        WipeSecret(sPasswordBytes.data(), size_t(sPasswordBytes.size()));
        throw ETCPProtocolError("User name or password too long");
    }
    // Reserved whole, so that no reallocation leaves a part of the password
    // in freed memory. The message and the UTF-8 copy of the password are
    // zeroed once sent; the password itself stays with its owner, and what
    // TLS makes of the bytes is GnuTLS's to clear.
    std::vector<uint8_t> vMessage;
    vMessage.reserve(8 + size_t(sUserBytes.size()) + size_t(sPasswordBytes.size()));
    AppendBE32(vMessage, uint32_t(sUserBytes.size()));
    AppendBE32(vMessage, uint32_t(sPasswordBytes.size()));
    vMessage.insert(vMessage.end(), sUserBytes.begin(), sUserBytes.end());
    vMessage.insert(vMessage.end(), sPasswordBytes.begin(), sPasswordBytes.end());
    WipeSecret(sPasswordBytes.data(), size_t(sPasswordBytes.size()));
    try {
        FTransport.Write(vMessage);
    } catch (...) {
        WipeSecret(vMessage.data(), vMessage.size());
        throw;
    }
    WipeSecret(vMessage.data(), vMessage.size());
    return true;
}

void TSecurityHandshake::AuthenticateVNC() {
    ObtainPassword();
    if (TransportClosed())
        return;

    TDESBlock Key = VncChallengeKey(
        std::u16string_view(reinterpret_cast<const char16_t*>(FPassword.utf16()), size_t(FPassword.size())));
    TVncChallenge Challenge;
    try {
        FTransport.ReadBytes(Challenge.data(), 8);
        FTransport.ReadBytes(Challenge.data() + 8, 8);
    } catch (...) {
        WipeSecret(Key.data(), Key.size());
        throw;
    }
    const TVncChallenge Response = VncChallengeResponse(Challenge, Key);
    // The key is the password's first eight characters.
    WipeSecret(Key.data(), Key.size());
    FWriter.VncAuthResponse(Response);
}

void TSecurityHandshake::AuthenticateMD5() {
    ObtainPassword();
    if (TransportClosed())
        return;

    const uint32_t iLength = ReadUInt32(FTransport, true);
    if (iLength > kMaxMD5Challenge)
        throw ETCPProtocolError("MD5 challenge of " + std::to_string(iLength) + " bytes exceeds the limit");
    if (iLength < kMinMD5Challenge)
        throw ETCPProtocolError("The server's MD5 challenge is " + std::to_string(iLength) +
                                " bytes long; at least " + std::to_string(kMinMD5Challenge) +
                                " are needed to keep the password safe, so it was not sent");
    // Reserved whole, so that no reallocation leaves a part of the password
    // in freed memory; zeroed once digested (MD5Final clears its context).
    std::vector<uint8_t> vInput;
    vInput.reserve(size_t(iLength) + size_t(FPassword.size()));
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
    WipeSecret(vInput.data(), vInput.size());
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
