// Creation, properties, connect, handshake and disconnect.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <string>

namespace {

// Bound of one blocking write, so that a server that stops reading cannot
// freeze the user-interface thread forever on a key press or a request.
constexpr int kWriteTimeoutMS = 15000;

// The client's reply for each version it speaks.
constexpr char kVersion33[] = "RFB 003.003\n";
constexpr char kVersion37[] = "RFB 003.007\n";
constexpr char kVersion38[] = "RFB 003.008\n";

// Version from the server's greeting (the characters after "RFB ", at most
// ten of them). 3.5 and 3.6 are spoken as 3.3; anything unknown, including a
// later version or a malformed one, as 3.8.
TRFBVer ChooseVersion(const std::string& sServerVersion) {
    if (sServerVersion == "003.003" || sServerVersion == "003.005" || sServerVersion == "003.006")
        return TRFBVer::VER3_3;
    if (sServerVersion == "003.007")
        return TRFBVer::VER3_7;
    return TRFBVer::VER3_8;
}

} // namespace

uint32_t ReadUInt32(TTCPClient& IOHandler, bool bConvert) {
    const uint32_t v = IOHandler.ReadUInt32();
    if (bConvert)
        return v;
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

TVNCProto::TVNCProto() : wskCli(std::make_unique<TTCPClient>()) {
    wskCli->OnDisconnected = [this] { wskCliDisconnected(); };
}

// Freeing the TCP client closes an open connection without the disconnect
// notification; the bitmap goes with its unique_ptr.
TVNCProto::~TVNCProto() = default;

void TVNCProto::SetPort(int iPort) {
    if (iPort >= 0 && iPort <= 65535)
        FPort = iPort;
}

void TVNCProto::SetBitsPerPixel(int iBits) {
    if (iBits == 8 || iBits == 16 || iBits == 32)
        FBitsPerPixel = iBits;
}

void TVNCProto::SetColorDepth(int iDepth) {
    if (iDepth >= 8)
        FDepth = iDepth;
}

bool TVNCProto::Connect(const QString& sHost, int iPort) {
    if (!sHost.isEmpty())
        FHost = sHost;
    if (iPort != -1)
        SetPort(iPort);
    // A reason from an earlier attempt must not be shown for this one.
    FLastError.clear();

    try {
        wskCli->Disconnect();
        wskCli->Host = FHost.toStdString();
        wskCli->Port = uint16_t(FPort);
        // The connect and every handshake read are bounded, so a server that
        // accepts and then says nothing cannot hold the window. A value below
        // 1 ms would mean "no limit" to the transport: use the default then.
        const int iHandshakeMS = FHandshakeTimeoutMS > 0 ? FHandshakeTimeoutMS : kDefaultHandshakeTimeoutMS;
        wskCli->ConnectTimeoutMS = iHandshakeMS;
        wskCli->WriteTimeoutMS = kWriteTimeoutMS;
        FBytesSent = 0;
        FBytesReceived = 0;

        wskCli->Connect();
        wskCli->SetReadTimeoutMS(iHandshakeMS);

        const std::string sGreeting = wskCli->ReadLn();
        FBytesReceived += int64_t(sGreeting.size());
        if (sGreeting.compare(0, 4, "RFB ") != 0) {
            wskCli->Disconnect();
            return false;
        }
        RFBVer = ChooseVersion(sGreeting.substr(4, 10));
        const char* sReply = RFBVer == TRFBVer::VER3_3   ? kVersion33
                             : RFBVer == TRFBVer::VER3_7 ? kVersion37
                                                         : kVersion38;
        wskCli->Write(reinterpret_cast<const uint8_t*>(sReply), 12);
        FBytesSent += 12;

        if (!NegotiateSecurity() || !ExchangeInit()) {
            wskCli->Disconnect();
            return false;
        }
        // The handshake bound stays in force afterwards: the update cycle sets
        // its own read timeout, and no other read should ever wait without
        // limit.
        return true;
    } catch (...) {
        // A half-done handshake is of no use to anyone: close it (this also
        // resets the connection state through the notification).
        try {
            wskCli->Disconnect();
        } catch (...) {
        }
        return false;
    }
}

void TVNCProto::Disconnect() {
    try {
        if (wskCli->HasIOHandler())
            wskCli->CloseIOHandler();
    } catch (...) {
    }
    bInitialized = false;
    bEncodingsSet = false;
    FEncodingCopyRect = false;
    FCopyBuffer.clear();
    FDesktopName.clear();
    wskCli->FreeIOHandler();
}

bool TVNCProto::Reconnect() {
    try {
        // Raises when there is no I/O handler, as after Disconnect.
        wskCli->CloseIOHandler();
        wskCli->FreeIOHandler();
        bInitialized = false;
        bEncodingsSet = false;
        FEncodingCopyRect = false;
        FCopyBuffer.clear();
        if (!Connect(QString(), -1))
            return false;
        return SetEncodings();
    } catch (...) {
        return false;
    }
}

void TVNCProto::EmptyReceiveBuffer() {
    if (!Connected())
        return;
    try {
        // Only what the receive buffer holds: this never waits for the socket.
        wskCli->Skip(wskCli->InputBufferSize());
    } catch (...) {
    }
}

bool TVNCProto::Connected() {
    if (!wskCli->HasIOHandler())
        return false;
    bool bOpen = false;
    try {
        bOpen = wskCli->Connected();
    } catch (...) {
        return false;
    }
    return bOpen && bInitialized && bEncodingsSet;
}

bool TVNCProto::ExchangeInit() {
    const uint8_t iShared = 1; // always share the desktop with other clients
    wskCli->Write(&iShared, 1);

    FFBWidth = wskCli->ReadUInt16();
    FFBHeight = wskCli->ReadUInt16();
    FBitsPerPixel = wskCli->ReadByte();
    FDepth = wskCli->ReadByte();
    FBigEndian = wskCli->ReadByte() != 0;
    FTrueColor = wskCli->ReadByte() != 0;
    FRedMax = wskCli->ReadUInt16();
    FGreenMax = wskCli->ReadUInt16();
    FBlueMax = wskCli->ReadUInt16();
    FRedShift = wskCli->ReadByte();
    FGreenShift = wskCli->ReadByte();
    FBlueShift = wskCli->ReadByte();
    wskCli->Skip(3);
    FDesktopName = ReadLengthPrefixedText(true);

    CreateFrameBuffer();

    if (!wskCli->Connected())
        return false;
    bInitialized = true;
    return true;
}

void TVNCProto::CreateFrameBuffer() {
    FFrameBufColors[0] = 0xFF000000u;
    FFrameBuf.reset();
    // Raises std::bad_alloc for a size the bitmap refuses; Connect fails then.
    FFrameBuf = std::make_unique<TFrameBitmap>(FFBWidth, FFBHeight);
}

void TVNCProto::wskCliDisconnected() {
    bInitialized = false;
    bEncodingsSet = false;
    FEncodingCopyRect = false;
    FCopyBuffer.clear();
    FDesktopName.clear();
}

QString TVNCProto::ReadLengthPrefixedText(bool bSignedLength) {
    const uint32_t iLength = ReadUInt32(*wskCli, true);
    // Signed (ServerInit's name) or not (reasons), a length of 0 or with its
    // top bit set means no text and no bytes to read.
    (void)bSignedLength;
    if (iLength == 0 || (iLength & 0x80000000u) != 0)
        return QString();
    if (iLength > kMaxTextLength)
        throw ETCPProtocolError("server text of " + std::to_string(iLength) + " bytes exceeds the limit of " +
                                std::to_string(kMaxTextLength));
    std::vector<uint8_t> vText;
    wskCli->ReadBytes(vText, iLength);
    // The server's 8-bit text is Latin-1: one character per byte.
    return QString::fromLatin1(reinterpret_cast<const char*>(vText.data()), qsizetype(vText.size()));
}
