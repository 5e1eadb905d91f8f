#include "protocol/SecurityHandshake.h"

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/SecretBytes.h"
#include "crypto/VelkMD5Funcs.h"
#include "crypto/VncChallenge.h"
#include "protocol/RfbWire.h"
#include "protocol/SecurityArd.h"
#include "protocol/SecurityMsLogon.h"
#include "protocol/SecurityRsaAes.h"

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
        FTransport.ReadBytes(FOfferedTypes, iCount);
        iType = ChooseType(FOfferedTypes, Mode);
        if (iType == 0 && !FFailureCause.isEmpty())
            return false;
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
    case kSecArd:
    case kSecMsLogonII:
        WriteChoice(uint8_t(iType));
        if (!AuthenticateWithUserName(uint8_t(iType)))
            return false;
        break;
    case TRsaAesHandshake::kRA2:
    case TRsaAesHandshake::kRA2ne:
    case TRsaAesHandshake::kRA2_256:
    case TRsaAesHandshake::kRA2ne_256:
        WriteChoice(uint8_t(iType));
        if (!AuthenticateRsaAes(uint8_t(iType)))
            return false;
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
    FEncryptionDescription = FTransport.StartTLS(std::move(Options));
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
    std::optional<TVNCCredentials> Login = ObtainLogin(true);
    if (!Login)
        return false;
    const QString sUser = Login->sUser;
    Login->sPassword.fill(QChar(0));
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
    WriteSecret(FTransport, vMessage);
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

uint8_t TSecurityHandshake::ChooseType(const std::vector<uint8_t>& vTypes, TEncryptionMode Mode) {
    const auto Offered = [&vTypes](uint8_t iType) { return ListContains(vTypes, iType); };
    // Encryption when asked for: VeNCrypt, else an RSA-AES type that keeps
    // the whole session encrypted.
    if (Mode != TEncryptionMode::Off) {
        for (const uint8_t iType : {kSecVeNCrypt, TRsaAesHandshake::kRA2_256, TRsaAesHandshake::kRA2})
            if (Offered(iType))
                return iType;
        if (RequiresEncryption(Mode)) {
            FFailureCause = NoEncryptionText();
            return 0;
        }
    }
    // Then the unencrypted types, whatever the server's order: None, MD5,
    // VNC. The logins of other servers come after them, except that a
    // macOS server that also takes the VNC password is logged in to as the
    // user named for the connection. RSA-AES protects at least the login,
    // so those that encrypt only the login come first among them.
    std::vector<uint8_t> vPreference = {kSecNone, kSecMD5};
    if (FEncryption && !FEncryption->sUserName.isEmpty())
        vPreference.push_back(kSecArd);
    vPreference.insert(vPreference.end(),
                       {kSecVNC, kSecArd, TRsaAesHandshake::kRA2ne_256, TRsaAesHandshake::kRA2ne,
                        TRsaAesHandshake::kRA2_256, TRsaAesHandshake::kRA2, kSecMsLogonII});
    for (const uint8_t iType : vPreference)
        if (Offered(iType))
            return iType;
    return 0;
}

std::optional<TVNCCredentials> TSecurityHandshake::ObtainLogin(bool bUserNeeded) {
    // The password alone is asked for as for VNC Authentication.
    if (!bUserNeeded) {
        ObtainPassword();
        return TVNCCredentials{QString(), FPassword};
    }
    QString sUser = FEncryption ? FEncryption->sUserName : QString();
    if ((sUser.isEmpty() || FPassword.isEmpty()) && FEncryption && FEncryption->GetCredentials) {
        std::optional<TVNCCredentials> Answer = FEncryption->GetCredentials();
        if (!Answer)
            return std::nullopt;
        sUser = Answer->sUser;
        FPassword = Answer->sPassword;
        Answer->sPassword.fill(QChar(0));
    } else {
        ObtainPassword();
    }
    return TVNCCredentials{sUser, FPassword};
}

bool TSecurityHandshake::AuthenticateWithUserName(uint8_t iType) {
    std::optional<TVNCCredentials> Login = ObtainLogin(true);
    if (!Login || TransportClosed()) {
        if (Login)
            Login->sPassword.fill(QChar(0));
        FFailureCause = QStringLiteral("Cancelled");
        return false;
    }
    try {
        if (iType == kSecArd)
            AuthenticateArd(FTransport, Login->sUser, Login->sPassword);
        else
            AuthenticateMsLogonII(FTransport, Login->sUser, Login->sPassword);
    } catch (...) {
        Login->sPassword.fill(QChar(0));
        throw;
    }
    Login->sPassword.fill(QChar(0));
    return true;
}

bool TSecurityHandshake::AuthenticateRsaAes(uint8_t iType) {
    static const TEncryption kNoEncryption;
    const TEncryption& Encryption = FEncryption ? *FEncryption : kNoEncryption;
    // Through a tunnel the key is remembered for the server as the far end
    // sees it, as certificates are.
    const bool bNamed = !Encryption.sServerHost.empty();
    TRsaAesHandshake RsaAes(FTransport, iType, Encryption, bNamed ? Encryption.sServerHost : FTransport.Host,
                            bNamed ? Encryption.iServerPort : FTransport.Port);
    const bool bDone = RsaAes.Run([this](bool bUserNeeded) { return ObtainLogin(bUserNeeded); });
    if (!bDone) {
        FFailureCause = RsaAes.FailureCause();
        return false;
    }
    if (TRsaAesHandshake::Encrypts(iType)) {
        FEncryptionDescription = RsaAes.Description();
        FServerVerified = RsaAes.ServerVerified();
    }
    return true;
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
