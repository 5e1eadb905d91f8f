// Security negotiation and authentication.
#include "protocol/VNCProto.h"

#include <string>

#include "crypto/IcsDES.h"
#include "crypto/VelkMD5Funcs.h"

namespace {

// Security types this client speaks.
constexpr uint8_t kSecNone = 1;
constexpr uint8_t kSecVNC = 2;
constexpr uint8_t kSecMD5 = 21;

// Longest MD5 challenge accepted; real servers send a few dozen bytes.
constexpr uint32_t kMaxMD5Challenge = TVNCProto::kMaxTextLength;

} // namespace

bool ListContains(const std::vector<uint8_t>& vList, uint8_t iValue) {
    for (uint8_t b : vList)
        if (b == iValue)
            return true;
    return false;
}

uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = uint8_t(r | (0x80u >> i));
    return r;
}

void EncryptChallengeHalf(const uint8_t* pInput, const uint8_t* pKey, uint8_t* pOutput) {
    TDESBlock Input, Key, Output;
    std::copy(pInput, pInput + 8, Input.begin());
    std::copy(pKey, pKey + 8, Key.begin());
    DESCryptBlock(Input, Output, Key, true);
    std::copy(Output.begin(), Output.end(), pOutput);
}

bool TVNCProto::TransportClosed() {
    if (!wskCli->HasIOHandler())
        return true;
    try {
        return !wskCli->Connected();
    } catch (...) {
        return true;
    }
}

void TVNCProto::ObtainPassword() {
    if (FPassword.isEmpty() && FGetAuthPassword)
        FPassword = FGetAuthPassword();
}

bool TVNCProto::NegotiateSecurity() {
    uint32_t iType = 0;
    if (RFBVer == TRFBVer::VER3_3) {
        // The server decides; a 0 is followed by a reason this client ignores.
        iType = ReadUInt32(*wskCli, true);
    } else {
        const uint8_t iCount = wskCli->ReadByte();
        if (iCount == 0) {
            FLastError = ReadLengthPrefixedText(false);
            return false;
        }
        std::vector<uint8_t> vTypes;
        wskCli->ReadBytes(vTypes, iCount);
        // Our preference, whatever the server's order: None, then MD5, then VNC.
        if (ListContains(vTypes, kSecNone))
            iType = kSecNone;
        else if (ListContains(vTypes, kSecMD5))
            iType = kSecMD5;
        else if (ListContains(vTypes, kSecVNC))
            iType = kSecVNC;
    }

    const auto WriteChoice = [this](uint8_t iChoice) {
        if (RFBVer != TRFBVer::VER3_3)
            wskCli->Write(&iChoice, 1);
    };
    switch (iType) {
    case kSecNone:
        WriteChoice(kSecNone);
        if (RFBVer == TRFBVer::VER3_8)
            return ReadUInt32(*wskCli, true) == 0;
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
        return false;
    }

    // The password callback may have closed the connection.
    if (TransportClosed())
        return false;
    if (ReadUInt32(*wskCli, true) == 0)
        return true;
    if (RFBVer == TRFBVer::VER3_8)
        FLastError = ReadLengthPrefixedText(false);
    return false;
}

void TVNCProto::AuthenticateVNC() {
    ObtainPassword();
    if (TransportClosed())
        return;

    // The key is the first 8 characters, each the low byte of its UTF-16
    // code unit with its bits mirrored (the VNC convention); shorter
    // passwords are padded with zero bytes.
    uint8_t Key[8] = {};
    for (int i = 0; i < 8 && i < FPassword.size(); ++i)
        Key[i] = ReverseBits(uint8_t(FPassword.at(i).unicode() & 0xFFu));

    uint8_t Challenge[16];
    wskCli->ReadBytes(Challenge, 8);
    wskCli->ReadBytes(Challenge + 8, 8);
    uint8_t Response[16];
    EncryptChallengeHalf(Challenge, Key, Response);
    EncryptChallengeHalf(Challenge + 8, Key, Response + 8);
    wskCli->Write(Response, sizeof(Response));
}

void TVNCProto::AuthenticateMD5() {
    ObtainPassword();
    if (TransportClosed())
        return;

    const uint32_t iLength = ReadUInt32(*wskCli, true);
    if (iLength > kMaxMD5Challenge)
        throw ETCPProtocolError("MD5 challenge of " + std::to_string(iLength) + " bytes exceeds the limit");
    std::vector<uint8_t> vInput;
    wskCli->ReadBytes(vInput, iLength);
    // The password enters the digest as it does the VNC key: one byte per
    // UTF-16 code unit, its low 8 bits (Latin-1 for the characters it has).
    for (QChar c : FPassword)
        vInput.push_back(uint8_t(c.unicode() & 0xFFu));

    TMD5Context Context;
    MD5Init(Context);
    MD5Update(Context, vInput.data(), uint32_t(vInput.size()));
    TMD5Digest Digest;
    MD5Final(Context, Digest);
    wskCli->Write(Digest.data(), Digest.size());
}
