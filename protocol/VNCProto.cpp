// Creation, properties, connect, handshake and disconnect; rendering and the
// pictures of the frame, handed to TFrameRenderer and FrameSnapshot.h.
#include "protocol/VNCProto.h"

#include <new>
#include <string>
#include <utility>

#include <QStringList>

#include "protocol/FrameSnapshot.h"
#include "protocol/SecurityHandshake.h"
#include "protocol/SecurityRsaAes.h"
#include "transport/TCPErrors.h"

namespace {

// Bound of one blocking write, so that a server that stops reading cannot
// freeze the user-interface thread forever on a key press or a request.
constexpr int kWriteTimeoutMS = 15000;

// Version from the server's greeting (the characters after "RFB ", at most
// ten of them). 3.5 and 3.6 are spoken as 3.3; anything unknown, including a
// later version or a malformed one, as 3.8.
TRFBVer ChooseVersion(const std::string& sServerVersion) {
    // The whole remainder of the greeting is compared, not just a prefix: "RFB 003.007" leaves
    // "003.007" and gives 3.7, but the same text with one more character behind it matches nothing
    // and is spoken as 3.8.
    if (sServerVersion == "003.003" || sServerVersion == "003.005" || sServerVersion == "003.006")
        return TRFBVer::VER3_3;
    if (sServerVersion == "003.007")
        return TRFBVer::VER3_7;
    return TRFBVer::VER3_8;
}

const char* VersionText(TRFBVer Version) {
    switch (Version) {
    case TRFBVer::VER3_3:
        return "3.3";
    case TRFBVer::VER3_7:
        return "3.7";
    // Leaves the switch for the common return below, so the function returns a text on every path
    // even without a default label.
    case TRFBVer::VER3_8:
        break;
    }
    return "3.8";
}

// Wording for the log only. A type without a name here comes out as its bare number; 0, meaning
// that no type was chosen, is handled by NegotiateSecurity before it calls this.
QString SecurityTypeText(uint32_t iType) {
    switch (iType) {
    case TSecurityHandshake::kSecNone:
        return QStringLiteral("1 (None)");
    case TSecurityHandshake::kSecVNC:
        return QStringLiteral("2 (VNC Authentication)");
    case TSecurityHandshake::kSecMD5:
        return QStringLiteral("21 (MD5 hash authentication)");
    case TSecurityHandshake::kSecArd:
        return QStringLiteral("30 (Apple Remote Desktop)");
    case TRsaAesHandshake::kRA2:
        return QStringLiteral("5 (RSA-AES)");
    case TRsaAesHandshake::kRA2ne:
        return QStringLiteral("6 (RSA-AES, login only)");
    case TRsaAesHandshake::kRA2_256:
        return QStringLiteral("129 (RSA-AES-256)");
    case TRsaAesHandshake::kRA2ne_256:
        return QStringLiteral("130 (RSA-AES-256, login only)");
    case TSecurityHandshake::kSecMsLogonII:
        return QStringLiteral("113 (MS-Logon II)");
    default:
        return QString::number(iType);
    }
}

QString VeNCryptSubtypeText(uint32_t iSubtype) {
    static const std::pair<uint32_t, const char*> kNames[] = {
        {TSecurityHandshake::kTLSNone, "TLSNone"},   {TSecurityHandshake::kTLSVnc, "TLSVnc"},
        {TSecurityHandshake::kTLSPlain, "TLSPlain"}, {TSecurityHandshake::kX509None, "X509None"},
        {TSecurityHandshake::kX509Vnc, "X509Vnc"},   {TSecurityHandshake::kX509Plain, "X509Plain"},
    };
    for (const auto& [iNumber, szName] : kNames)
        if (iNumber == iSubtype)
            return QStringLiteral("%1 (%2)").arg(iSubtype).arg(QLatin1String(szName));
    return QString::number(iSubtype);
}

} // namespace

// The callback holds a bare pointer to this object. That works because the object owns the client,
// so the callback goes when the client does; an object moved to another address would leave the
// pointer behind.
TVNCProto::TVNCProto() : wskCli(std::make_unique<TTCPClient>()) {
    wskCli->OnDisconnected = [this] { wskCliDisconnected(); };
}

// Freeing the TCP client closes an open connection without the disconnect
// notification; the bitmap goes with its unique_ptr.
TVNCProto::~TVNCProto() = default;

// A port out of range is ignored and the earlier one stays. OpenAndHandshake narrows FPort to 16
// bits, where 70000 would silently turn into 4464.
void TVNCProto::SetPort(int iPort) {
    if (iPort >= 0 && iPort <= 65535)
        FPort = iPort;
}

// Other values are ignored. ExchangeInit overwrites the whole of FPixelFormat with the server's
// format, so a value set before connecting does not outlast the handshake; the same goes for
// SetColorDepth.
void TVNCProto::SetBitsPerPixel(int iBits) {
    if (iBits == 8 || iBits == 16 || iBits == 32)
        FPixelFormat.iBitsPerPixel = iBits;
}

void TVNCProto::SetColorDepth(int iDepth) {
    if (iDepth >= 8)
        FPixelFormat.iDepth = iDepth;
}

// An empty host and a port of -1 keep the values of the last attempt, which is how Reconnect calls
// it. True means only that the handshake is through: Connected() also wants bEncodingsSet, which
// is why Reconnect goes on to SetEncodings.
bool TVNCProto::Connect(const QString& sHost, int iPort) {
    if (!sHost.isEmpty())
        FHost = sHost;
    if (iPort != -1)
        SetPort(iPort);
    // A reason from an earlier attempt must not be shown for this one.
    FLastError.clear();
    FFailureReason.clear();
    const QString sHostPort = FHost + u':' + QString::number(FPort);
    Log(QStringLiteral("Connecting to ") + sHostPort);
    const bool bConnected = OpenAndHandshake();
    if (bConnected) {
        Log(QStringLiteral("Connected to ") + sHostPort);
    } else {
        // Two texts can meet here: FFailureReason is the viewer's own account, FLastError is what
        // the server sent as its reason during the security negotiation.
        QString sWhy = FFailureReason.isEmpty() ? QStringLiteral("The connection failed") : FFailureReason;
        if (!FLastError.isEmpty())
            sWhy += QStringLiteral("; the server says: ") + FLastError;
        Log(QStringLiteral("Connecting to ") + sHostPort + QStringLiteral(" failed: ") + sWhy);
    }
    return bConnected;
}

// Failures arrive in two ways, as false from a step or as an exception from the transport or the
// bitmap. Both end the same way: FFailureReason is filled in, the client is told to disconnect and
// false is returned, so nothing is raised to Connect.
bool TVNCProto::OpenAndHandshake() {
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
        FEncryptionStatus.clear();
        FServerVerified = false;
        // The server starts its compression streams afresh for each connection.
        FDecoders.ResetStreams();

        wskCli->Connect();
        wskCli->SetReadTimeoutMS(iHandshakeMS);

        const std::string sGreeting = wskCli->ReadLn();
        FBytesReceived += int64_t(sGreeting.size());
        // A greeting shorter than four characters, even an empty one, simply compares unequal.
        // Past this test there are at least four, so substr(4, 10) below cannot raise; at worst it
        // yields an empty string, which ChooseVersion takes as 3.8.
        if (sGreeting.compare(0, 4, "RFB ") != 0) {
            FFailureReason = QStringLiteral("The server did not answer as a VNC server");
            wskCli->Disconnect();
            return false;
        }
        FServer.Version = ChooseVersion(sGreeting.substr(4, 10));
        // The version goes out before anything else, and NegotiateSecurity then works with the
        // same FServer.Version, so it has to be settled by now.
        FWriter.ProtocolVersion(FServer.Version);
        // Only the first 16 characters are logged, so the server cannot fill the log with a long
        // line.
        Log(QStringLiteral("Server version \"") + QString::fromLatin1(sGreeting.substr(0, 16)).trimmed() +
            QStringLiteral("\"; speaking RFB ") + QLatin1String(VersionText(FServer.Version)));

        // The order matters: ExchangeInit runs only once the security step has accepted. It
        // returns false without giving a reason when the connection is gone, and the default text
        // below covers that.
        if (!NegotiateSecurity() || !ExchangeInit()) {
            if (FFailureReason.isEmpty())
                FFailureReason = QStringLiteral("The server closed the connection");
            wskCli->Disconnect();
            return false;
        }
        // The handshake bound stays in force afterwards: the update cycle sets
        // its own read timeout, and no other read should ever wait without
        // limit.
        return true;
    } catch (const std::exception& e) {
        // The reason is noted before the disconnect, which may raise as well; that second error is
        // swallowed so that the first cause is the one reported.
        NoteConnectFailure(&e);
        try {
            wskCli->Disconnect();
        } catch (...) {
        }
        return false;
    } catch (...) {
        NoteConnectFailure(nullptr);
        // A half-done handshake is of no use to anyone: close it (this also
        // resets the connection state through the notification).
        try {
            wskCli->Disconnect();
        } catch (...) {
        }
        return false;
    }
}

// Turns the exception that ended an attempt into the text for the user, replacing any earlier
// reason. Null stands for something not derived from std::exception: dynamic_cast of a null
// pointer gives null, so every test fails and the last branch applies.
void TVNCProto::NoteConnectFailure(const std::exception* pError) {
    const auto NoAnswer = [this] {
        const int iMS = FHandshakeTimeoutMS > 0 ? FHandshakeTimeoutMS : kDefaultHandshakeTimeoutMS;
        // Rounds up to whole seconds, so a short limit never reads as 0 s: 500 ms gives 1499 /
        // 1000 = 1, and 1500 ms gives 2499 / 1000 = 2.
        return QStringLiteral("No answer from the server within %1 s").arg((iMS + 999) / 1000);
    };
    if (const auto* pConnect = dynamic_cast<const ETCPConnectError*>(pError)) {
        switch (pConnect->Cause()) {
        case ETCPConnectError::TCause::HostNotFound:
            FFailureReason = QStringLiteral("Host not found");
            return;
        case ETCPConnectError::TCause::Refused:
            FFailureReason = QStringLiteral("Connection refused");
            return;
        case ETCPConnectError::TCause::TimedOut:
            FFailureReason = NoAnswer();
            return;
        // No fixed text fits, so the exception's own message is used after the switch.
        case ETCPConnectError::TCause::Other:
            break;
        }
        FFailureReason = QString::fromLocal8Bit(pConnect->what());
    } else if (dynamic_cast<const ETCPCancelled*>(pError)) {
        FFailureReason = QStringLiteral("Cancelled");
    } else if (dynamic_cast<const ETCPReadTimeout*>(pError)) {
        FFailureReason = NoAnswer();
    } else if (dynamic_cast<const ETCPConnClosed*>(pError)) {
        FFailureReason = QStringLiteral("The server closed the connection");
    } else if (dynamic_cast<const std::bad_alloc*>(pError)) {
        // ExchangeInit stores the size before it calls CreateFrameBuffer, so the text can name the
        // size that the bitmap refused.
        FFailureReason =
            QStringLiteral("The remote screen of %1 x %2 pixels is larger than this viewer can show")
                .arg(FServer.iWidth)
                .arg(FServer.iHeight);
    } else if (pError) {
        FFailureReason = QString::fromLocal8Bit(pError->what());
    } else {
        FFailureReason = QStringLiteral("The connection failed");
    }
}

// False covers a missing I/O handler, a connection already gone and a start that raised; the
// caller sees no exception.
bool TVNCProto::StartBackgroundIO() {
    try {
        if (!wskCli->HasIOHandler() || !wskCli->Connected())
            return false;
        wskCli->StartBackgroundIO();
        return true;
    } catch (...) {
        return false;
    }
}

// The first cause wins: a reason already noted is returned unchanged until the next Connect clears
// it. The result is empty when neither end has been seen, and it refers to the member itself, so
// its text changes with the next attempt.
const QString& TVNCProto::NoteConnectionEnd() {
    if (!FFailureReason.isEmpty())
        return FFailureReason;
    // Tested before the end of input, so when both hold the failed write is what gets reported.
    if (wskCli->WriteFailed()) {
        const std::string sWhy = wskCli->EndReason();
        FFailureReason = QStringLiteral("The server stopped taking what this viewer sends (%1)")
                             .arg(QString::fromLocal8Bit(sWhy.c_str()));
    } else if (wskCli->HasIOHandler() && wskCli->InputFinished()) {
        FFailureReason = QStringLiteral("The server closed the connection");
    }
    return FFailureReason;
}

void TVNCProto::Disconnect() {
    try {
        if (wskCli->HasIOHandler())
            wskCli->CloseIOHandler();
    } catch (...) {
    }
    // Called directly rather than left to the disconnect notification, so the state is also
    // cleared when there was no I/O handler to close or closing it raised.
    ResetConnectionState(false);
    wskCli->FreeIOHandler();
}

// Works only while an I/O handler exists, even one whose connection has ended; after Disconnect it
// returns false through the catch below.
bool TVNCProto::Reconnect() {
    try {
        // Raises when there is no I/O handler, as after Disconnect.
        wskCli->CloseIOHandler();
        wskCli->FreeIOHandler();
        // The desktop name stays until a ServerInit replaces it.
        ResetConnectionState(true);
        if (!Connect(QString(), -1))
            return false;
        return SetEncodings();
    } catch (...) {
        return false;
    }
}

// Does nothing until the handshake is done and the encodings are set, so handshake bytes are not
// thrown away by it.
void TVNCProto::EmptyReceiveBuffer() {
    if (!TakeArrivedAndTestConnection())
        return;
    // A message begun in the dropped bytes is dropped with them.
    FReader.Reset();
    try {
        // Only what the receive buffer holds: this never waits for the socket.
        wskCli->Skip(wskCli->InputBufferSize());
    } catch (...) {
    }
}

bool TVNCProto::Connected() {
    return wskCli->IsOpen() && bInitialized && bEncodingsSet;
}

// Unlike Connected(), this asks the transport's own Connected(), and an exception from it counts
// as not connected. The two flags are read after that call because a disconnect noticed during it
// may run ResetConnectionState, which clears them.
bool TVNCProto::TakeArrivedAndTestConnection() {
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
    FWriter.ClientInit(true); // always share the desktop with other clients

    // The reads follow the order of the bytes in ServerInit and must not be rearranged: two for
    // the width, two for the height, sixteen of pixel format, then the name. Any of them can
    // raise, which ends the attempt in OpenAndHandshake.
    FServer.iWidth = wskCli->ReadUInt16();
    FServer.iHeight = wskCli->ReadUInt16();
    TRfbPixelFormat& Format = FServer.PixelFormat;
    Format.iBitsPerPixel = wskCli->ReadByte();
    Format.iDepth = wskCli->ReadByte();
    Format.bBigEndian = wskCli->ReadByte() != 0;
    Format.bTrueColour = wskCli->ReadByte() != 0;
    Format.iRedMax = wskCli->ReadUInt16();
    Format.iGreenMax = wskCli->ReadUInt16();
    Format.iBlueMax = wskCli->ReadUInt16();
    Format.iRedShift = wskCli->ReadByte();
    Format.iGreenShift = wskCli->ReadByte();
    Format.iBlueShift = wskCli->ReadByte();
    // Padding: the fields above take 13 of the pixel format's 16 bytes. Without this skip the
    // name's length would be read from the wrong place.
    wskCli->Skip(3);
    FServer.sDesktopName = ReadLengthPrefixedText(*wskCli);
    // Until the owner asks for another, the frame's values come in the
    // server's own format.
    FPixelFormat = {Format.iBitsPerPixel, Format.iDepth, Format.bBigEndian, Format.bTrueColour};
    // One arg() call replaces all twelve markers in a single pass. The desktop name is the
    // server's text and is appended afterwards, so a "%1" inside it stays as it is.
    Log(QStringLiteral("Desktop %1x%2; server pixel format: %3 bits per pixel, depth %4, %5, %6, "
                       "red %7<<%8, green %9<<%10, blue %11<<%12; desktop name \"")
            .arg(QString::number(FServer.iWidth), QString::number(FServer.iHeight),
                 QString::number(Format.iBitsPerPixel), QString::number(Format.iDepth),
                 Format.bTrueColour ? QStringLiteral("true colour") : QStringLiteral("colour map"),
                 Format.bBigEndian ? QStringLiteral("big-endian") : QStringLiteral("little-endian"),
                 QString::number(Format.iRedMax), QString::number(Format.iRedShift),
                 QString::number(Format.iGreenMax), QString::number(Format.iGreenShift),
                 QString::number(Format.iBlueMax), QString::number(Format.iBlueShift)) +
        FServer.sDesktopName + u'"');

    // Comes before bInitialized is set, so a size that cannot be allocated never leaves the
    // connection marked as ready.
    CreateFrameBuffer();

    if (!wskCli->Connected())
        return false;
    bInitialized = true;
    return true;
}

void TVNCProto::CreateFrameBuffer() {
    FFrameBufColors[0] = 0xFF000000u;
    // The old bitmap is freed first so that two large frames are never held at once. If the new
    // one raises, FFrameBuf stays null, and the rendering and snapshot calls below then pass on a
    // null pointer.
    FFrameBuf.reset();
    // Raises std::bad_alloc for a size the bitmap refuses; Connect fails then.
    FFrameBuf = std::make_unique<TFrameBitmap>(FServer.iWidth, FServer.iHeight);
    FRenderer.NoteRepaintAll();
}

// The result is true even without a target, so it does not tell whether anything was drawn.
bool TVNCProto::RenderFrameBuffer(TViewTarget* TargetPanel) {
    if (TargetPanel)
        FRenderer.Render(*TargetPanel, FFrameBuf.get());
    return true;
}

bool TVNCProto::SaveFrameBufToStream(QIODevice& ms) {
    return WriteFramePng(FFrameBuf.get(), ms);
}

QImage TVNCProto::FrameBufImage() const {
    return FrameSnapshot(FFrameBuf.get());
}

void TVNCProto::wskCliDisconnected() {
    ResetConnectionState(false);
}

// Clears what belongs to one connection. FFailureReason and FLastError are left alone on purpose
// of the failure paths, which note the reason first and disconnect afterwards; the frame bitmap,
// host and port stay too.
void TVNCProto::ResetConnectionState(bool bKeepDesktopName) {
    bInitialized = false;
    bEncodingsSet = false;
    FEncodingCopyRect = false;
    // An update left half read would otherwise make the next connection's first message be taken
    // for a rectangle header.
    FReader.Reset();
    FAnnounced = TProtocolExtensions{};
    FStreamBroken = false;
    ResetPacing();
    FCopyBuffer.clear();
    FWithheldCopyBuffer.clear();
    ResetPseudoState();
    FExtClipboard.Reset();
    FRenderer.NoteRepaintAll(); // the view stops showing the frame
    if (!bKeepDesktopName)
        FServer.sDesktopName.clear();
}

// Runs the security handshake, then copies what it learned into the log and the members before the
// handshake object goes out of scope. An exception from it skips all of that and is handled in
// OpenAndHandshake.
bool TVNCProto::NegotiateSecurity() {
    TSecurityHandshake Security(*wskCli, FWriter, FServer.Version, FPassword, FGetAuthPassword);
    Security.SetEncryption(&FEncryption);
    const bool bAccepted = Security.NegotiateSecurity();
    QStringList vOffered;
    for (const uint8_t iType : Security.OfferedTypes())
        vOffered << QString::number(iType);
    const QString sChosen =
        Security.ChosenType() == 0 ? QStringLiteral("none") : SecurityTypeText(Security.ChosenType());
    // In RFB 3.3 the server names a single type instead of sending a list, so there is no offer to
    // log.
    if (FServer.Version == TRFBVer::VER3_3)
        Log(QStringLiteral("Security type chosen by the server: %1").arg(sChosen));
    else
        Log(QStringLiteral("Security types offered: %1; chosen: %2")
                .arg(vOffered.isEmpty() ? QStringLiteral("none") : vOffered.join(QStringLiteral(", ")),
                     sChosen));
    // Not tied to bAccepted: encryption can be in place before the login is refused, and the
    // status is recorded then too. Encryption and identity are separate facts, so a session can be
    // encrypted with the server's identity unverified.
    if (Security.SessionEncrypted()) {
        FServerVerified = Security.ServerVerified();
        FEncryptionStatus = QStringLiteral("Encrypted (%1); %2")
                                .arg(QString::fromStdString(Security.EncryptionDescription()),
                                     FServerVerified ? QStringLiteral("server identity verified")
                                                     : QStringLiteral("server identity NOT verified"));
        // A subtype of 0 means VeNCrypt was not used, so the status is logged alone.
        if (Security.VeNCryptSubtype() != 0)
            Log(QStringLiteral("VeNCrypt subtype %1; %2")
                    .arg(VeNCryptSubtypeText(Security.VeNCryptSubtype()), FEncryptionStatus));
        else
            Log(FEncryptionStatus);
    }
    // With type None nobody was authenticated, so success is not claimed.
    if (bAccepted && Security.ChosenType() != TSecurityHandshake::kSecNone)
        Log(QStringLiteral("Authentication succeeded"));
    if (Security.Reason())
        FLastError = *Security.Reason();
    // An empty cause is allowed here; OpenAndHandshake then puts in its default text.
    if (!bAccepted)
        FFailureReason = Security.FailureCause();
    return bAccepted;
}
