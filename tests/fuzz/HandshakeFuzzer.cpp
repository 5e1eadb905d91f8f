// libFuzzer target: arbitrary server streams through Connect, from the
// greeting through the security step to ServerInit, and on into the update
// cycle when the handshake passes.
//
// Input layout: byte 0 picks options (see the kOpt constants); then, only
// when it is kEncryptionMarker plus 1 or 2, one byte choosing encryption
// Prefer or Require (no server greeting can start with such a byte); the
// rest is everything the server sends, handed to the in-memory test peer up front,
// after which the peer is closed, so every read past its end fails at once.
//
// Besides looking for crashes, leaks and undefined behaviour, the target
// checks Connect's outcome against a small model of the client's side of
// the handshake (TModelHandshake): success or failure, the version chosen,
// the reason text kept in LastError, ServerInit's size and desktop name, the
// bytes counted both ways and whether the password was asked for. A
// disagreement aborts, so the fuzzer reports the input.
//
// The model also finds where ServerInit's frame size lies in the stream. A
// size the client accepts but that is larger than kMaxFuzzPixels is shrunk
// in a copy of the input before it runs: the client would fill up to a
// gigabyte of pixels first, and every few bytes of an update can repaint the
// whole frame, so big frames would make runs slow. A size beyond the
// client's own limit stays as it is, since refusing it costs nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/DiffieHellman.h"
#include "protocol/FrameBitmap.h"
#include "protocol/VNCProto.h"
#include "tests/peer/MemoryPeer.h"

namespace {

// Option bits of input byte 0. Without kOptPasswordSet the password is
// empty and the callback answers when a server asks for one; with
// kOptCallbackCancels the callback also closes the connection, as the main
// window does when the user cancels the prompt. Without kOptDefaultTimeout
// the handshake timeout is 1 ms (the memory peer never makes a read wait).
constexpr uint8_t kOptPasswordSet = 0x01;
constexpr uint8_t kOptCallbackCancels = 0x02;
constexpr uint8_t kOptTrueColor = 0x04;
constexpr uint8_t kOptHextile = 0x08;
constexpr uint8_t kOptRRE = 0x10;
constexpr uint8_t kOptCopyRect = 0x20;
constexpr uint8_t kOptClipboard = 0x40;
constexpr uint8_t kOptDefaultTimeout = 0x80;

// A first stream byte of 0xF1 or 0xF2 chooses encryption Prefer or Require
// (VeNCrypt), followed up to the TLS handshake, which a stream of fixed bytes
// never completes: past the subtype acknowledgement the attempt fails. The
// RSA-AES types end at the server's key, which nobody trusts here.
constexpr uint8_t kEncryptionMarker = 0xF0;

constexpr int kMaxTurns = 4;
// Largest frame the target lets the client build, in pixels: 64 x 64, or
// a wider frame that is as many rows high as keep to this area. Kept small
// because every few bytes of an update can repaint the whole frame.
constexpr int64_t kMaxFuzzPixels = 64 * 64;

const QString kPresetPassword = QStringLiteral("preset");
const QString kPromptPassword = QStringLiteral("prompted");

// Keeps what it is given, as the system clipboard would.
class TFuzzClipboard : public TClipboardSink {
  public:
    void SetClipboardText(const QString& sText) override { sLast = sText; }
    QString sLast;
};

// What Connect must do with a server stream, worked out from the stream
// alone by following the client's side of the handshake.
struct TModelHandshake {
    bool bConnects = false;
    bool bGreetingRead = false;
    TRFBVer Version = TRFBVer::VER3_8;
    int64_t iBytesReceived = 0; // the greeting line without its end
    QString sLastError;
    bool bPasswordAsked = false;
    size_t iServerInitAt = std::string::npos; // offset of the frame width
    bool bSizeRead = false;                   // ServerInit got as far as the frame size
    int iWidth = 0;
    int iHeight = 0;
    QString sDesktopName;
};

// Reads a server stream as the client does; each reader fails once the
// stream ends, after which the handshake cannot go on.
class TStreamCursor {
  public:
    TStreamCursor(const uint8_t* pData, size_t iSize) : FData(pData), FSize(iSize) {}

    size_t Pos() const { return FPos; }
    // The connection test: a closed peer counts as open while bytes remain.
    bool Exhausted() const { return FPos == FSize; }

    bool Bytes(size_t iCount, const uint8_t** ppOut = nullptr) {
        if (FSize - FPos < iCount)
            return false;
        if (ppOut)
            *ppOut = FData + FPos;
        FPos += iCount;
        return true;
    }
    bool U8(uint8_t& i) {
        const uint8_t* p;
        if (!Bytes(1, &p))
            return false;
        i = p[0];
        return true;
    }
    bool U16(unsigned& i) {
        const uint8_t* p;
        if (!Bytes(2, &p))
            return false;
        i = unsigned(p[0]) << 8 | p[1];
        return true;
    }
    bool U32(uint32_t& i) {
        const uint8_t* p;
        if (!Bytes(4, &p))
            return false;
        i = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        return true;
    }
    // A 32-bit length and that much Latin-1 text; a length of 0 or with its
    // top bit set is no text. False when the text cannot be read in full or
    // is longer than the client takes.
    bool Text(QString& s) {
        uint32_t iLength;
        if (!U32(iLength))
            return false;
        s.clear();
        if (iLength == 0 || (iLength & 0x80000000u) != 0)
            return true;
        const uint8_t* p;
        if (iLength > TVNCProto::kMaxTextLength || !Bytes(iLength, &p))
            return false;
        s = QString::fromLatin1(reinterpret_cast<const char*>(p), qsizetype(iLength));
        return true;
    }

  private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

// VeNCrypt after the choice of type 19, up to the TLS handshake, which
// never succeeds here; always false.
bool ModelVeNCrypt(TStreamCursor& In) {
    uint8_t iMajor, iMinor, iAck, iCount;
    if (!In.U8(iMajor) || !In.U8(iMinor) || iMajor != 0 || iMinor < 2)
        return false;
    if (!In.U8(iAck) || iAck != 0 || !In.U8(iCount) || iCount == 0)
        return false;
    for (uint8_t i = 0; i < iCount; ++i) {
        uint32_t iSubtype;
        if (!In.U32(iSubtype))
            return false;
    }
    return false;
}

// The logins of Apple Remote Desktop (30) and MS-Logon II (113) after the
// password was obtained, up to their SecurityResult: fixed-size parameters
// that must make a usable Diffie-Hellman group. False when they do not.
bool ModelDhLogin(TStreamCursor& In, uint32_t iType) {
    constexpr uint32_t kArd = 30;
    const uint8_t* pGenerator;
    const uint8_t* pModulus;
    const uint8_t* pPeer;
    size_t iGeneratorSize = 8, iKeyLength = 8;
    unsigned iMinBits = 17;
    if (iType == kArd) {
        unsigned iLength;
        if (!In.Bytes(2, &pGenerator) || !In.U16(iLength) || iLength < 64 || iLength > 1024)
            return false;
        iGeneratorSize = 2;
        iKeyLength = iLength;
        iMinBits = 512;
    } else if (!In.Bytes(8, &pGenerator)) {
        return false;
    }
    if (!In.Bytes(iKeyLength, &pModulus) || !In.Bytes(iKeyLength, &pPeer))
        return false;
    const TDhParameters Parameters{std::span(pGenerator, iGeneratorSize), std::span(pModulus, iKeyLength),
                                   std::span(pPeer, iKeyLength)};
    return DhParameterProblem(Parameters, iMinBits).empty();
}

// RSA-AES up to the server's key, which nobody here trusts: always false.
bool ModelRsaAes(TStreamCursor& In) {
    uint32_t iBits;
    if (!In.U32(iBits) || iBits < 1024 || iBits > 8192)
        return false;
    In.Bytes(2 * size_t((iBits + 7) / 8));
    return false;
}

// The security step; true when the handshake goes on to ClientInit.
bool ModelSecurity(TStreamCursor& In, uint8_t iOptions, TEncryptionMode Mode, TModelHandshake& M) {
    constexpr uint32_t kNone = 1, kVNC = 2, kMD5 = 21, kVeNCrypt = 19, kArd = 30, kMsLogonII = 113;
    constexpr uint32_t kRA2 = 5, kRA2ne = 6, kRA2_256 = 129, kRA2ne_256 = 130;
    const auto IsRsaAes = [](uint32_t t) {
        return t == kRA2 || t == kRA2ne || t == kRA2_256 || t == kRA2ne_256;
    };
    uint32_t iType = 0;
    if (M.Version == TRFBVer::VER3_3) {
        if (!In.U32(iType))
            return false;
        if (Mode != TEncryptionMode::Off && iType == kVeNCrypt)
            return ModelVeNCrypt(In);
        if (Mode == TEncryptionMode::Require && iType != 0)
            return false;
    } else {
        uint8_t iCount;
        if (!In.U8(iCount))
            return false;
        if (iCount == 0) {
            QString sReason;
            if (In.Text(sReason))
                M.sLastError = sReason;
            return false;
        }
        const uint8_t* pTypes;
        if (!In.Bytes(iCount, &pTypes))
            return false;
        const auto Offers = [&](uint32_t t) {
            return std::find(pTypes, pTypes + iCount, t) != pTypes + iCount;
        };
        if (Mode != TEncryptionMode::Off && Offers(kVeNCrypt))
            return ModelVeNCrypt(In);
        if (Mode != TEncryptionMode::Off && (Offers(kRA2_256) || Offers(kRA2)))
            return ModelRsaAes(In);
        if (Mode == TEncryptionMode::Require)
            return false;
        // No user name is set here, so Apple's login comes after VNC's.
        for (const uint32_t t : {kNone, kMD5, kVNC, kArd, kRA2ne_256, kRA2ne, kRA2_256, kRA2, kMsLogonII})
            if (iType == 0 && Offers(t))
                iType = t;
    }

    if (iType == kNone) {
        uint32_t iResult = 0;
        return M.Version != TRFBVer::VER3_8 || (In.U32(iResult) && iResult == 0);
    }
    if (IsRsaAes(iType))
        return ModelRsaAes(In);
    if (iType != kVNC && iType != kMD5 && iType != kArd && iType != kMsLogonII)
        return false;

    if (!(iOptions & kOptPasswordSet)) {
        M.bPasswordAsked = true;
        if (iOptions & kOptCallbackCancels)
            return false;
    }
    if (In.Exhausted())
        return false;
    if (iType == kVNC) {
        if (!In.Bytes(16))
            return false;
    } else if (iType == kMD5) {
        // A challenge shorter than 16 bytes is refused before it is read.
        uint32_t iLength;
        if (!In.U32(iLength) || iLength < 16 || iLength > TVNCProto::kMaxTextLength || !In.Bytes(iLength))
            return false;
    } else if (!ModelDhLogin(In, iType)) {
        return false;
    }
    uint32_t iResult;
    if (In.Exhausted() || !In.U32(iResult))
        return false;
    if (iResult == 0)
        return true;
    QString sReason;
    if (M.Version == TRFBVer::VER3_8 && In.Text(sReason))
        M.sLastError = sReason;
    return false;
}

TModelHandshake ModelHandshake(const uint8_t* pData, size_t iSize, uint8_t iOptions, TEncryptionMode Mode) {
    TModelHandshake M;
    TStreamCursor In(pData, iSize);

    const size_t iScan = std::min(iSize, TTCPClient::kMaxLineLength);
    const auto* pEnd = iScan > 0 ? static_cast<const uint8_t*>(std::memchr(pData, '\n', iScan)) : nullptr;
    if (!pEnd)
        return M;
    std::string sLine(reinterpret_cast<const char*>(pData), size_t(pEnd - pData));
    In.Bytes(sLine.size() + 1);
    if (!sLine.empty() && sLine.back() == '\r')
        sLine.pop_back();
    M.iBytesReceived = int64_t(sLine.size());
    if (sLine.compare(0, 4, "RFB ") != 0)
        return M;
    M.bGreetingRead = true;
    const std::string sVersion = sLine.substr(4, 10);
    if (sVersion == "003.003" || sVersion == "003.005" || sVersion == "003.006")
        M.Version = TRFBVer::VER3_3;
    else if (sVersion == "003.007")
        M.Version = TRFBVer::VER3_7;

    if (!ModelSecurity(In, iOptions, Mode, M))
        return M;

    M.iServerInitAt = In.Pos();
    unsigned iWidth, iHeight;
    if (!In.U16(iWidth) || !In.U16(iHeight))
        return M;
    M.bSizeRead = true;
    M.iWidth = int(iWidth);
    M.iHeight = int(iHeight);
    if (!In.Bytes(16) || !In.Text(M.sDesktopName))
        return M;
    M.bConnects = int64_t(iWidth) * iHeight <= TFrameBitmap::kMaxPixels && !In.Exhausted();
    return M;
}

void Check(bool bHolds) {
    if (!bHolds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    if (iSize < 1)
        return 0;
    const uint8_t iOptions = pData[0];
    TEncryptionMode Mode = TEncryptionMode::Off;
    size_t iStart = 1;
    if (iSize >= 2 && (pData[1] == (kEncryptionMarker | 1) || pData[1] == (kEncryptionMarker | 2))) {
        Mode = pData[1] == (kEncryptionMarker | 1) ? TEncryptionMode::Prefer : TEncryptionMode::Require;
        iStart = 2;
    }
    std::vector<uint8_t> vStream(pData + iStart, pData + iSize);

    TModelHandshake Expected = ModelHandshake(vStream.data(), vStream.size(), iOptions, Mode);
    const int64_t iArea = int64_t(Expected.iWidth) * Expected.iHeight;
    if (Expected.bSizeRead && iArea > kMaxFuzzPixels && iArea <= TFrameBitmap::kMaxPixels) {
        // A width that fits stays, and the height comes down until the
        // frame fits; a wider frame becomes one row of at most the area.
        if (Expected.iWidth > kMaxFuzzPixels) {
            Expected.iWidth = int(1 + Expected.iWidth % kMaxFuzzPixels);
            Expected.iHeight = 1;
        } else {
            Expected.iHeight = int(1 + Expected.iHeight % (kMaxFuzzPixels / Expected.iWidth));
        }
        uint8_t* pSize = vStream.data() + Expected.iServerInitAt;
        pSize[0] = uint8_t(Expected.iWidth >> 8);
        pSize[1] = uint8_t(Expected.iWidth);
        pSize[2] = uint8_t(Expected.iHeight >> 8);
        pSize[3] = uint8_t(Expected.iHeight);
    }

    TVNCProto Vnc;
    TEncryption Encryption;
    Encryption.Mode = Mode;
    Vnc.SetEncryption(Encryption);
    TFuzzClipboard Clipboard;
    if (iOptions & kOptClipboard)
        Vnc.SetClipboardSink(&Clipboard);
    if (!(iOptions & kOptDefaultTimeout))
        Vnc.SetHandshakeTimeoutMS(1);
    if (iOptions & kOptPasswordSet)
        Vnc.SetPassword(kPresetPassword);
    int iPasswordAsked = 0;
    Vnc.SetAuthPasswordFunc([&] {
        ++iPasswordAsked;
        if (iOptions & kOptCallbackCancels)
            Vnc.Disconnect();
        return kPromptPassword;
    });
    Vnc.SetEncodingHextile((iOptions & kOptHextile) != 0);
    Vnc.SetEncodingRRE((iOptions & kOptRRE) != 0);
    Vnc.SetEncodingCopyRect((iOptions & kOptCopyRect) != 0);

    const size_t iStreamSize = vStream.size();
    AttachMemoryPeer(Vnc.TCPClient(), std::move(vStream));
    CloseMemoryPeer(Vnc.TCPClient());
    // The memory peer ignores host and port; the transport wants them named.
    const bool bConnected = Vnc.Connect(QStringLiteral("fuzz-peer"), 5900);

    Check(bConnected == Expected.bConnects);
    Check(Vnc.Initialized() == bConnected);
    Check(Vnc.BytesReceived() == Expected.iBytesReceived);
    // Only the version reply is counted, and only a greeting that passed gets one.
    Check(Vnc.BytesSent() == (Expected.bGreetingRead ? 12 : 0));
    Check(Vnc.LastError() == Expected.sLastError);
    Check((iPasswordAsked == 1) == Expected.bPasswordAsked && iPasswordAsked <= 1);
    if (Expected.bGreetingRead)
        Check(Vnc.RFBVersion() == Expected.Version);
    if (Expected.bPasswordAsked && !(iOptions & kOptCallbackCancels))
        Check(Vnc.Password() == kPromptPassword);
    if (Expected.bSizeRead)
        Check(Vnc.Width() == Expected.iWidth && Vnc.Height() == Expected.iHeight);
    if (!bConnected)
        return 0;

    Check(Vnc.DesktopName() == Expected.sDesktopName);
    Check(Vnc.FFrameBuf && Vnc.FFrameBuf->Width() == Expected.iWidth &&
          Vnc.FFrameBuf->Height() == Expected.iHeight);

    Vnc.SetTrueColor((iOptions & kOptTrueColor) != 0);
    try {
        if (!Vnc.SetEncodings() || !Vnc.SetPixelFormat())
            return 0;
    } catch (const std::exception&) {
        return 0; // a failed write raises to the caller
    }
    for (int iTurn = 0; iTurn < kMaxTurns; ++iTurn)
        if (!Vnc.UpdateFrameBuffer(0, 0, Expected.iWidth, Expected.iHeight, iTurn > 0))
            break;

    // Whatever came, the frame keeps its size, and no byte is counted as
    // received that the peer did not send.
    Check(Vnc.FFrameBuf && Vnc.FFrameBuf->Width() == Expected.iWidth &&
          Vnc.FFrameBuf->Height() == Expected.iHeight);
    Check(Vnc.BytesReceived() >= Expected.iBytesReceived && Vnc.BytesReceived() <= int64_t(iStreamSize));
    return 0;
}
