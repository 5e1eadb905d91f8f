#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "protocol/ClipboardSink.h"
#include "protocol/CursorShape.h"
#include "protocol/DecodeManager.h"
#include "protocol/DesktopLayout.h"
#include "protocol/Encryption.h"
#include "protocol/ExtendedClipboard.h"
#include "protocol/FrameBitmap.h"
#include "protocol/FrameRenderer.h"
#include "protocol/ProtocolExtensions.h"
#include "protocol/RemoteScreen.h"
#include "protocol/RfbMessageWriter.h"
#include "protocol/RfbWire.h"
#include "protocol/ServerMessageReader.h"
#include "protocol/ServerParams.h"
#include "protocol/VNCTypes.h"
#include "protocol/ViewTarget.h"
#include "transport/TCPClient.h"

class QIODevice;
class TRfbReader;

// The client side of one RFB 3.3/3.7/3.8 connection: the TCP client, the
// protocol state, the frame bitmap that updates are decoded into, and the
// byte and frame counters.
//
// Not thread-safe: every call runs on the user-interface thread (the frame
// update thread hands its steps over to that thread).
//
// The implementation is spread over several files by concern:
//   VNCProto.cpp          creation, properties, connect, handshake, disconnect;
//                         rendering and pictures handed to the objects below
//   ServerParams.h        what the server told: version, size, pixel format,
//                         desktop name, screens
//   SecurityHandshake.cpp security negotiation and authentication
//   VNCProtoNegotiate.cpp SetEncodings, SetPixelFormat
//   VNCProtoUpdate.cpp    the update cycle and the small server messages
//   VNCProtoPacing.cpp    who sets the pace: continuous updates and fences,
//                         the request kept in flight, JPEG quality by throughput
//   ServerMessageReader.cpp where the server's messages begin and end; what
//                         they carry comes back to this class, their handler
//   VNCProtoDecode.cpp    FramebufferUpdate's rectangles, their data handed to
//                         TDecodeManager (DecodeManager.cpp), which owns the
//                         decoders and the compression streams
//   VNCProtoPseudo.cpp    the pseudo-encodings: pointer shape, desktop size
//   decoders/             one decoder per encoding, behind TDecoder
//   FrameRenderer.cpp     the frame's damage handed to the view (TFrameRenderer)
//   FrameSnapshot.cpp     pictures of the frame: a QImage, a PNG
//   VNCProtoInput.cpp     key, pointer and clipboard messages
// Every client message is built and counted by TRfbMessageWriter.
class TVNCProto : private TServerMessageHandler {
  public:
    // Number of entries of the colour table; the palette path uses 0 to 255.
    static constexpr int kColorTableSize = 513;
    // Bound of the TCP connect and of every read during the handshake, so a
    // server that accepts and then stays silent cannot hold the window.
    static constexpr int kDefaultHandshakeTimeoutMS = 15000;
    // Read timeout of the update cycle, per missing chunk, for blocking
    // reads; the update cycle itself never waits.
    static constexpr int kUpdateReadTimeoutMS = 5000;
    // Bytes of one unread server message held whole at most, beyond what a
    // rectangle of the frame can need (MaxBufferedBytes).
    static constexpr uint64_t kMaxBufferedBase = uint64_t(32) << 20;
    // Longest desktop name or reason text taken from the wire; a longer
    // declared length fails the connection instead of being allocated.
    static constexpr uint32_t kMaxTextLength = RfbWire::kMaxTextLength;
    // Longest text sent in a plain ClientCutText: servers built on
    // libvncserver, and QEMU, drop a client that sends more.
    static constexpr qsizetype kMaxClientCutText = qsizetype(1) << 20;
    // Longest DrainReceiveBuffer waits for the rest of a begun message.
    static constexpr int kDrainBudgetMS = 1000;

    TVNCProto();
    virtual ~TVNCProto();
    TVNCProto(const TVNCProto&) = delete;
    TVNCProto& operator=(const TVNCProto&) = delete;

    // --- connection (VNCProto.cpp) ---
    // Opens a connection and runs the handshake. An empty sHost keeps Host;
    // iPort -1 keeps Port. True when the handshake, the security step and
    // ServerInit succeeded. Never raises.
    bool Connect(const QString& sHost, int iPort);
    void Disconnect();
    bool Reconnect();
    void EmptyReceiveBuffer();
    // Before the pixel format changes: what the server sent in the old
    // format must not be read in the new one. Without a compression stream
    // this is EmptyReceiveBuffer. Once ZRLE or Tight was announced on this
    // connection, dropping bytes would leave the viewer's zlib streams
    // behind the server's and fail the next compressed rectangle, so the
    // messages that have arrived (and the rest of one begun, for up to
    // kDrainBudgetMS) are read instead, in the format they were sent in.
    // False when that reading found the stream broken: the connection's
    // next update turn then fails with FailureReason.
    bool DrainReceiveBuffer();
    // The connection test: open (or unconsumed bytes remain), initialised and
    // encodings sent. Reads nothing: what has arrived stays where it is until
    // the next update turn. A peer's close is seen by that turn's reads, or
    // at once by the background I/O (StartBackgroundIO); a failed write ends
    // the connection at once.
    bool Connected();
    // From now on the connection's bytes are received, and its messages
    // sent, by threads of the transport (TTCPClient::StartBackgroundIO), so
    // that no call of this object waits on the network. False when there is
    // no open connection.
    bool StartBackgroundIO();
    // Why the last Connect failed, or why the connection ended on its own,
    // in plain words ("Host not found", "Connection refused", "The server
    // closed the connection", ...); empty while there is nothing to tell.
    // The server's own reason text stays in LastError.
    const QString& FailureReason() const { return FFailureReason; }
    // Sets FailureReason from how the connection ended, when it ended on its
    // own and no reason is known yet; returns it.
    const QString& NoteConnectionEnd();

    // --- negotiation (VNCProtoNegotiate.cpp) ---
    bool SetEncodings();
    bool SetPixelFormat();
    // A new colour mode on a live connection, once nothing more can come in
    // the old one: the pixel format asked for, and the encodings again when
    // Tight's JPEG (true colour only) depends on it. Raises when a write
    // fails.
    void SwitchColourMode(bool bTrueColor);
    // "Colour mode switched to ..." in the log.
    void LogColourModeSwitch(bool bTrueColor) const;

    // --- update cycle (VNCProtoUpdate.cpp) ---
    // One turn: a request (unless the server sets the pace, see below),
    // then the messages that have arrived. False when the connection ended
    // or the stream cannot be followed (FailureReason says why).
    bool UpdateFrameBuffer(int x, int y, int w, int h, bool bIncremental);
    // Reads the messages that have arrived, as a turn does, but sends
    // nothing: a reply is taken as soon as it is there instead of at the
    // next turn. False as UpdateFrameBuffer.
    bool ReadArrived();
    // Whether the last read stopped at its time budget with more to read.
    bool MoreArrived() const { return FReadBudgetSpent; }
    // Called on the transport's receiving thread each time bytes arrive and
    // when the connection ends (TTCPClient::SetArrivalNotice): a post to the
    // thread that reads is all it may do.
    void SetArrivalNotice(std::function<void()> Notice);

    // --- pacing (VNCProtoPacing.cpp) ---
    // Whether the server sends changes by itself: continuous updates were
    // asked for, the server confirmed them and they are enabled. A turn then
    // sends no incremental request.
    bool ContinuousUpdatesActive() const { return FPacing.bContinuousActive; }
    // Changes the colour mode without resting updates: continuous updates
    // are paused, and at the server's end marker (after which nothing more
    // comes in the old format) the format changes, the whole frame is asked
    // for and continuous updates resume (a mode that is already in force
    // changes nothing). False, with nothing done, when continuous updates
    // are not active. Raises when a write fails.
    bool ChangeColourModeAtPause(bool bTrueColor);
    // The JPEG quality announced now (-1: none); with automatic quality the
    // one chosen from the measured throughput.
    int AnnouncedJpegQuality() const;

    // --- the remote desktop's size (VNCProtoPseudo.cpp) ---
    // The size and screens the remote desktop should take, while
    // ResizeRemoteToWindow is on. Asked for (SetDesktopSize) once the server
    // has shown that it takes the request (an ExtendedDesktopSize
    // rectangle), never while an earlier request is unanswered (the newest
    // wish waits for the answer) and not when the desktop already has that
    // layout. A wish is asked for once, on this connection and the next: a
    // refusal is logged and not repeated, and a change the server makes
    // later is not undone. Raises when the write fails.
    void WishDesktopLayout(const TDesktopLayoutWish& Wish);
    // A request is unanswered, or a wish waits to be asked for on a server
    // that takes it.
    bool DesktopLayoutPending() const;

    // --- palette (VNCProtoDecode.cpp) ---
    // Stores rgb, forced opaque, in entry i; an index outside the table is ignored.
    void SetPaletteEntry(int i, TAlphaColor rgb);

    // --- rendering (TFrameRenderer, FrameSnapshot.h) ---
    // Asks the view to repaint what was painted into the frame since the
    // last call, or the whole view after a connect, a full update request, a
    // colour-table change or a change of the view's size. Before that it
    // tells the view when the frame changed size or a new pointer shape
    // came. Always True.
    bool RenderFrameBuffer(TViewTarget* TargetPanel);
    // Whether something was painted (or changed) that a render would hand
    // to the view.
    bool RenderPending() const { return FRenderer.Pending(FFrameBuf.get()); }
    // Writes the frame as one PNG image at the device's current position.
    bool SaveFrameBufToStream(QIODevice& ms);
    // The frame as a picture, as it is now: later updates do not change it
    // (FrameSnapshot). A null image before the first ServerInit.
    QImage FrameBufImage() const;

    // --- input (VNCProtoInput.cpp) ---
    bool KeyEvent(uint16_t Key, TShiftState Shift, char32_t KeyChar, bool bDown);
    // Button is the RFB mask (button n at bit n - 1), sent as it is in the
    // basic message. ExtraButtons holds the back (bit 0) and forward (bit 1)
    // buttons, RFB's buttons 8 and 9: they go out only while ExtendedMouse-
    // Buttons is on and the server has confirmed it, and are dropped before.
    bool PointerEvent(uint8_t Button, int x, int y, uint8_t ExtraButtons = 0);
    // Whether keys go out with their scan codes: the raw key codes are on
    // and the server confirmed the QEMU Extended Key Event on this
    // connection. Until then the caller sends keysyms through KeyEvent.
    bool RawKeysActive() { return Connected() && FExtensions.bRawKeyCodes && FServerTakesRawKeys; }
    // One QEMU Extended Key Event: the keysym the local layout gave and the
    // XT scan code of the physical key (input/ScanCodes.h). False, with
    // nothing sent, while RawKeysActive is false or for scan code 0.
    bool RawKeyEvent(bool bDown, uint32_t iKeysym, uint32_t iXtCode);
    // The server's lock keys as its last LED State said (QEMU or VMware):
    // kLedScrollLock, kLedNumLock and kLedCapsLock; -1 while it has said
    // nothing on this connection.
    static constexpr int kLedScrollLock = 1 << 0, kLedNumLock = 1 << 1, kLedCapsLock = 1 << 2;
    int ServerLockKeys() const { return FServerLockKeys; }

    // --- properties ---
    const QString& Host() const { return FHost; }
    void SetHost(const QString& sHost) { FHost = sHost; }
    int Port() const { return FPort; }
    void SetPort(int iPort); // keeps only 0 to 65535
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& sPassword) { FPassword = sPassword; }
    int Width() const { return FServer.iWidth; }
    int Height() const { return FServer.iHeight; }
    int BitsPerPixel() const { return FPixelFormat.iBitsPerPixel; }
    void SetBitsPerPixel(int iBits); // keeps only 8, 16 or 32
    int ColorDepth() const { return FPixelFormat.iDepth; }
    void SetColorDepth(int iDepth); // keeps only 8 or more
    bool TrueColor() const { return FPixelFormat.bTrueColor; }
    void SetTrueColor(bool bTrueColor) { FPixelFormat.bTrueColor = bTrueColor; }
    const QString& DesktopName() const { return FServer.sDesktopName; }
    const QString& CopyBuffer() const { return FCopyBuffer; }
    void SetCopyBuffer(const QString& Value); // sends ClientCutText (VNCProtoInput.cpp)
    bool SharedCopyBuffer() const { return FSharedCopyBuffer; }
    void SetSharedCopyBuffer(bool b) { FSharedCopyBuffer = b; }
    const QString& LastError() const { return FLastError; }
    int64_t BytesSent() const { return FBytesSent; }
    int64_t BytesReceived() const { return FBytesReceived; }
    int64_t FramesReceived() const { return FFramesReceived; }
    const TVNCAuthFunc& AuthPasswordFunc() const { return FGetAuthPassword; }
    void SetAuthPasswordFunc(TVNCAuthFunc f) { FGetAuthPassword = std::move(f); }
    bool EncodingCopyRect() const { return FEncodingCopyRect; }
    void SetEncodingCopyRect(bool b) { FEncodingCopyRect = b; }
    bool EncodingRRE() const { return FEncodingRRE; }
    void SetEncodingRRE(bool b) { FEncodingRRE = b; }
    bool EncodingHextile() const { return FEncodingHextile; }
    void SetEncodingHextile(bool b) { FEncodingHextile = b; }
    // The opt-in extensions; SetEncodings announces what they need. A change
    // takes effect with the next SetEncodings.
    const TProtocolExtensions& Extensions() const { return FExtensions; }
    // Switching the local cursor off also drops the shape the server sent
    // (VNCProtoPseudo.cpp): the server draws the pointer itself again.
    void SetExtensions(const TProtocolExtensions& Value);
    // Encryption (VeNCrypt over TLS) of the next Connect; Off by default.
    const TEncryption& Encryption() const { return FEncryption; }
    void SetEncryption(const TEncryption& Value) { FEncryption = Value; }
    // What protects the connection of the last Connect, for the user: the
    // TLS protocol and cipher, and whether the server's identity was
    // verified; empty for an unencrypted connection.
    const QString& EncryptionStatus() const { return FEncryptionStatus; }
    // Whether the last Connect's server proved its identity (an X.509
    // certificate that verified or that the user trusts).
    bool ServerVerified() const { return FServerVerified; }
    // The Extended Clipboard state of this connection (whether the server
    // announced it, and what it takes).
    const TExtendedClipboard& ExtendedClipboard() const { return FExtClipboard; }
    // The pointer shape the server sent last (empty when none).
    const TCursorShape& CursorShape() const { return FCursorShape; }
    // The screens of the remote desktop as the server last described them
    // (ExtendedDesktopSize); empty when it never did.
    const std::vector<TRemoteScreen>& RemoteScreens() const { return FServer.vScreens; }
    // Everything the server told about its desktop on this connection.
    const TServerParams& ServerParams() const { return FServer; }

    // Where received cut text goes when sharing is on; not owned, may be null.
    TClipboardSink* ClipboardSink() const { return FClipboardSink; }
    void SetClipboardSink(TClipboardSink* p) { FClipboardSink = p; }
    // The keyboard state table the modifier rule of KeyEvent reads; unset
    // means no key is down.
    void SetKeyStateFunc(TKeyStateFunc f) { FKeyStateFunc = std::move(f); }
    // Bound of the TCP connect and of each handshake read, in milliseconds.
    int HandshakeTimeoutMS() const { return FHandshakeTimeoutMS; }
    void SetHandshakeTimeoutMS(int iMS) { FHandshakeTimeoutMS = iMS; }

    // Read access for the views, tools and tests.
    TRFBVer RFBVersion() const { return FServer.Version; }
    TAlphaColor FrameBufColor(int i) const {
        return (i >= 0 && i < kColorTableSize) ? FFrameBufColors[size_t(i)] : 0;
    }
    bool Initialized() const { return bInitialized; }
    bool EncodingsSet() const { return bEncodingsSet; }
    // The TCP client, for the owner's tests and tools.
    TTCPClient& TCPClient() { return *wskCli; }

    // The local copy of the remote frame buffer; null before the first
    // successful ServerInit.
    std::unique_ptr<TFrameBitmap> FFrameBuf;

  private:
    // --- connection and handshake (VNCProto.cpp) ---
    // Connect's work, between the log lines of the attempt and its outcome.
    bool OpenAndHandshake();
    bool ExchangeInit();
    void CreateFrameBuffer();
    void wskCliDisconnected();
    // Forgets what belongs to one connection: the Initialised and Ready
    // flags, the CopyRect switch, the clipboard text and, unless
    // bKeepDesktopName, the desktop name.
    void ResetConnectionState(bool bKeepDesktopName);
    // The security step of Connect (TSecurityHandshake); stores the server's
    // reason text, when it sent one, in LastError.
    bool NegotiateSecurity();

    // Records why Connect failed, from what it raised.
    void NoteConnectFailure(const std::exception* pError);
    // The start of a turn that reads the connection: moves one chunk of what
    // has arrived into the receive buffer (TTCPClient::Connected), then the
    // connection test. That chunk decides which messages begin this turn.
    bool TakeArrivedAndTestConnection();

    // --- update cycle (VNCProtoUpdate.cpp) ---
    // A turn's reading: the connection test, then BeforeReading (the turn's
    // request), then every unit that has arrived whole. False when any of
    // it fails.
    bool ReadTurn(const std::function<void()>& BeforeReading);
    // Reads every unit that has arrived whole (within the turn's budget).
    // False when the stream cannot be followed or no more bytes can come for
    // a unit that has begun.
    bool ReadServerMessages();
    // Consumes and counts the bytes of a unit read whole.
    void Commit(size_t iBytes);
    uint64_t MaxBufferedBytes() const;
    // What the server's messages carry (TServerMessageHandler).
    int FramebufferUpdateStart() override;
    void FramebufferUpdateEnd() override;
    void SetColourMapEntries(unsigned iFirst, unsigned iCount, const uint8_t* pEntries) override;
    void Bell() override {}
    bool ExtendedCutTextOn() const override { return FExtensions.bExtendedClipboard; }
    void ServerCutText(const uint8_t* pText, size_t iLength) override;
    void CutTextDropped(uint64_t iLength) override;
    // Logs sNotice and tells the clipboard sink (VNCProtoInput.cpp).
    void ClipboardNotice(const QString& sNotice);
    bool ContinuousUpdatesOn() const override { return FAnnounced.bContinuousUpdates; }
    void EndOfContinuousUpdates() override;
    void Fence(uint32_t iFlags, const uint8_t* pPayload, size_t iLength) override;
    // An Extended Clipboard message (VNCProtoInput.cpp).
    void ExtendedCutText(const uint8_t* pData, size_t iSize) override;
    void SendExtendedCutText(const std::vector<TExtClipPayload>& vPayloads);

    // --- decoding (VNCProtoDecode.cpp) ---
    // A rectangle of the update in progress goes to its pseudo-encoding or
    // to its encoding's decoder, on the path of its pixel size; a decoder
    // may read it in parts (false until the last).
    bool DataRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding, int iPixelSize,
                  TDecodeProgress& Progress) override;
    template <int P>
    bool ReadRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding, TDecodeProgress& Progress);
    void RawRows(TRfbReader& Input, const TUpdateRect& Band, int iPixelSize) override;
    // Whether a rectangle of iEncoding is decoded on this connection.
    bool Decodable(int32_t iEncoding) const;
    // The colour table's entries that 1-byte pixel values index.
    TPaletteColors PaletteColors() const;
    // The rows of a full-width Raw rectangle on the true-colour path go from
    // the connection straight into the frame, one piece at a time.
    enum class TInPlace { No, Progress, NoWholeRow };
    TInPlace ReceiveRawRowsInPlace();

    // --- pseudo-encodings (VNCProtoPseudo.cpp) ---
    // A rectangle of a pseudo-encoding whose extension is on is read whole
    // and applied: True then. False, with nothing read, for any other.
    template <int P> bool ReadPseudoRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding);
    template <int P> void ReadCursorShape(TRfbReader& Input, const TUpdateRect& Rect);
    void ReadExtendedDesktopSize(TRfbReader& Input, const TUpdateRect& Rect);
    // Raises ERfbRefused for a name longer than kMaxTextLength.
    void ReadDesktopName(TRfbReader& Input);
    // A frame of the new size, the overlap kept; raises ERfbRefused for a
    // size this viewer cannot hold.
    void ResizeFrameBuffer(int iWidth, int iHeight);
    // Forgets the shape and the screens of the previous connection, that
    // its server took the back and forward buttons and SetDesktopSize, and
    // the request it left unanswered.
    void ResetPseudoState();
    // Sends the wished layout when it may go now (WishDesktopLayout).
    void SendWishedLayout();
    // An answer to this client's SetDesktopSize (reason 1) with its status.
    void DesktopLayoutAnswered(int iStatus, int iWidth, int iHeight);
    struct TLayoutRequests {
        std::optional<TDesktopLayoutWish> Wish;
        // The wish went out (or was already the desktop's) on this
        // connection.
        bool bWishSent = false;
        // The server sent ExtendedDesktopSize: it takes SetDesktopSize.
        bool bServerTakes = false;
        bool bInFlight = false;
    };
    TLayoutRequests FLayoutRequests;
    // The server confirmed ExtendedMouseButtons on this connection.
    bool FServerTakesMouseButtons = false;
    // The server confirmed the QEMU Extended Key Event on this connection.
    bool FServerTakesRawKeys = false;
    // The last LED State of the server, -1 for none yet.
    int FServerLockKeys = -1;
    // A QEMU (one byte) or VMware (four bytes) LED State rectangle.
    void ReadLedState(TRfbReader& Input, bool bVMware);

    // Where the server's messages begin and end, and the one in progress.
    TServerMessageReader FReader{*this};
    // Every extension announced on this connection so far. A server may use
    // an encoding until it has read a newer list, so what was once
    // announced stays readable until the connection ends.
    TProtocolExtensions FAnnounced;
    // Set when DrainReceiveBuffer found the stream broken; the next update
    // turn fails instead of reading on from a point inside a message.
    bool FStreamBroken = false;
    // Set while DrainReceiveBuffer reads before a format change: no request
    // may go out in the old format then.
    bool FDraining = false;
    // The last read stopped at its time budget (MoreArrived).
    bool FReadBudgetSpent = false;

    // --- pacing (VNCProtoPacing.cpp) ---
    // Whether the turn's request goes out: always in the basic protocol;
    // with continuous updates asked for, only a full one, or an incremental
    // one when none is in flight and the server does not send by itself.
    bool TurnSendsRequest(bool bIncremental) const;
    void NoteRequestSent();
    // At the head of an update: without continuous updates from the server,
    // the next request goes out now, so that one is always in flight.
    void KeepRequestInFlight();
    void EnableContinuousUpdates();
    // The extension was switched on or off on a live connection: a server
    // that confirmed continuous updates before gets them enabled again at
    // once (it sends its end marker only the first time), or disabled.
    void ContinuousUpdatesSwitched();
    // Sends the fence answer held for the message after a SyncNext fence,
    // once that message has been read.
    void SendHeldFence();
    // An update ended: its size and time feed the throughput estimate, and
    // the JPEG quality is announced anew when the choice changes.
    void NoteUpdateForQuality();
    void ResetPacing();
    struct TPacing {
        // The server sent the end marker, which is how it says it knows
        // continuous updates.
        bool bServerOffersContinuous = false;
        // Enabled by this client and not ended by the server.
        bool bContinuousActive = false;
        // Whether a request has gone out whose update has not begun.
        bool bRequestInFlight = false;
        // A colour mode waiting for the end marker (ChangeColourModeAtPause).
        bool bFormatChangePending = false;
        bool bPendingTrueColor = true;
        // The answer to a SyncNext fence, sent after the next message.
        bool bFenceHeld = false;
        uint64_t iFenceHeldAfter = 0;
        uint32_t iHeldFenceFlags = 0;
        std::vector<uint8_t> vHeldFencePayload;
        // Throughput of the updates read (bits per second, smoothed), and
        // the JPEG quality chosen from it (-1: not yet).
        double fBitsPerSecond = 0;
        int iAutoJpegQuality = -1;
        int64_t iUpdateStartBytes = 0;
        std::chrono::steady_clock::time_point tUpdateStart;
    };
    TPacing FPacing;
    // The decoders of both paths and the connection's compression streams.
    TDecodeManager FDecoders;

    // --- fields, in the order of the data model ---
    std::unique_ptr<TTCPClient> wskCli;
    QString FHost;
    int FPort = 0;
    QString FPassword;
    TServerParams FServer;
    // The pixel format the frame's values come in: the server's own after
    // ServerInit; the owner may change its parts, and SetPixelFormat asks
    // the server for the format they choose.
    struct TClientPixelFormat {
        int iBitsPerPixel = 0;
        int iDepth = 0;
        bool bBigEndian = false;
        bool bTrueColor = false;
    };
    TClientPixelFormat FPixelFormat;
    QString FCopyBuffer;
    // The local text last kept from the server for being too long, so that
    // the user is told once about it.
    QString FWithheldCopyBuffer;
    bool FSharedCopyBuffer = true;
    uint16_t FLastShift = 0, FLastAlt = 0, FLastCtrl = 0;
    QString FLastError;
    QString FFailureReason;
    int64_t FBytesSent = 0;
    int64_t FBytesReceived = 0;
    int64_t FFramesReceived = 0;
    TVNCAuthFunc FGetAuthPassword;
    std::array<TAlphaColor, kColorTableSize> FFrameBufColors{};
    bool bInitialized = false;
    bool bEncodingsSet = false;
    bool FEncodingCopyRect = false;
    bool FEncodingRRE = false;
    bool FEncodingHextile = false;
    TProtocolExtensions FExtensions;
    TEncryption FEncryption;
    QString FEncryptionStatus;
    bool FServerVerified = false;
    TCursorShape FCursorShape;
    TExtendedClipboard FExtClipboard;

    // What the next render must tell the view besides the frame's damage.
    TFrameRenderer FRenderer;

    TClipboardSink* FClipboardSink = nullptr;
    TKeyStateFunc FKeyStateFunc;
    int FHandshakeTimeoutMS = kDefaultHandshakeTimeoutMS;

    // Every client message goes out through it, counted into FBytesSent.
    TRfbMessageWriter FWriter{*wskCli, FBytesSent};

    // --- the log ---
  public:
    // Receives one line for each step worth reading about: the connect
    // attempt and its outcome, the protocol version, the security types,
    // the desktop and its pixel format, the encodings and pixel format asked
    // for. Never a password or clipboard text. Called on the thread that
    // runs the step (a connect may run on a thread of its own); unset, the
    // lines are dropped.
    using TLogFunc = std::function<void(const QString&)>;
    void SetLogFunc(TLogFunc f) { FLogFunc = std::move(f); }
    void Log(const QString& sLine) const {
        if (FLogFunc)
            FLogFunc(sLine);
    }

  private:
    TLogFunc FLogFunc;
};
