#pragma once

// A scripted RFB server for the protocol, pacing and user-interface tests.
//
// It listens on 127.0.0.1 on a free port (Port()), accepts one client
// connection (or several in a row, see below), plays the server side of the
// RFB handshake as configured, and then plays whatever the test queues:
// bytes to send, delays, waits for client bytes, a peer close. Every byte the
// client sends is recorded.
//
// Typical use:
//
//     TRfbHandshake hs;                       // 3.8, security None, 64 x 48
//     hs.ServerInit.iWidth = 320;
//     TScriptedRfbServer srv(hs);
//     TVNCProto vnc;
//     ASSERT_TRUE(vnc.Connect("127.0.0.1", srv.Port()));
//     ASSERT_TRUE(srv.WaitForHandshake());
//     vnc.SetEncodings();
//     ASSERT_TRUE(srv.WaitForReceivedAfterHandshake(8));
//     srv.Send(SomeFramebufferUpdate);        // handed to the kernel on return
//     ...
//
// Threads. One server thread owns the sockets: it accepts, runs the
// handshake with blocking reads and writes (each bounded by
// iStepTimeoutMS), then runs an event loop that records client bytes and
// writes the output queue. The test's calls (Send, SendAsync, SendSplit,
// Delay, AwaitReceived, Close) only append to that queue and are safe from
// any thread. Items queued before the handshake ends go out after ServerInit,
// in order. Everything the server does is bounded: every wait has a timeout,
// and the destructor stops the thread and closes the sockets.
//
// Several connections. With more than one entry in the constructor's list,
// the server accepts that many connections one after another; connection i
// plays entry i. A new connection ends the previous one (its socket is
// closed and its unsent queue dropped). Queued items and the Received*
// functions refer to the current (latest) connection.
//
// Failures of the client (a wrong password, an unexpected version reply, a
// security type that was not offered, a read that timed out) never throw:
// the server stops the handshake, half-closes the connection after the
// bytes it has sent (the client then reads end of stream), keeps recording
// until the client closes, and HandshakeError() tells what happened.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using TRfbBytes = std::vector<uint8_t>;

// Byte builders for wire messages (big-endian integers, raw text).
void AppendU8(TRfbBytes& v, uint8_t i);
void AppendU16BE(TRfbBytes& v, uint16_t i);
void AppendU32BE(TRfbBytes& v, uint32_t i);
void AppendS32BE(TRfbBytes& v, int32_t i);
void AppendBytes(TRfbBytes& v, std::string_view s); // each char as one byte
void AppendBytes(TRfbBytes& v, const TRfbBytes& vMore);
// The bytes of s, one byte per char.
TRfbBytes ToBytes(std::string_view s);

// The ServerInit message the server sends (defaults: 64 x 48, 32 bpp, depth
// 24, little-endian true colour with 8-bit channels at shifts 16/8/0).
struct TRfbServerInit {
    uint16_t iWidth = 64;
    uint16_t iHeight = 48;
    uint8_t iBitsPerPixel = 32;
    uint8_t iDepth = 24;
    uint8_t iBigEndian = 0;
    uint8_t iTrueColor = 1;
    uint16_t iRedMax = 255, iGreenMax = 255, iBlueMax = 255;
    uint8_t iRedShift = 16, iGreenShift = 8, iBlueShift = 0;
    // The name bytes, sent as they stand.
    std::string sName = "scripted";
    // Sent as the name-length instead of sName's size (hostile tests).
    std::optional<uint32_t> iDeclaredNameLength;
};

// The ServerInit message as the server sends it.
TRfbBytes ServerInitBytes(const TRfbServerInit& si);

// One step of the output queue.
struct TScriptStep {
    enum class TKind {
        Send,          // write vBytes
        Delay,         // wait iMS before the next step
        AwaitReceived, // wait until iCount bytes in all came from the client
                       // on this connection (or iStepTimeoutMS passed)
        Close,         // half-close: the client reads end of stream
    };
    TKind Kind = TKind::Send;
    TRfbBytes vBytes;
    int iMS = 0;
    size_t iCount = 0;

    static TScriptStep SendBytes(TRfbBytes v) { return {TKind::Send, std::move(v), 0, 0}; }
    static TScriptStep Wait(int iMS) { return {TKind::Delay, {}, iMS, 0}; }
    static TScriptStep AwaitBytes(size_t iCount) { return {TKind::AwaitReceived, {}, 0, iCount}; }
    static TScriptStep ClosePeer() { return {TKind::Close, {}, 0, 0}; }
};

// What the server plays on one connection.
struct TRfbHandshake {
    // No handshake at all: on accept the server only plays vScript (and
    // whatever the test queues) and records. For exact-bytes and hostile tests.
    bool bRawOnly = false;

    // The greeting, sent as it stands (it may be any bytes, even without a
    // line feed). The server then reads the client's 12-byte reply and plays
    // the version the client chose: "RFB 003.003\n", "RFB 003.007\n" or
    // "RFB 003.008\n"; any other reply is a handshake error.
    std::string sVersionLine = "RFB 003.008\n";

    // Security types offered to a 3.7/3.8 client, in this order. Empty: the
    // server sends a count of 0 and sReason.
    std::vector<uint8_t> vSecurityTypes = {1};
    // The type a 3.3 client is told; unset means the first of vSecurityTypes,
    // or 0 (failure, followed by sReason) when that list is empty.
    std::optional<uint32_t> iSecurityType33;

    // Password the VNC (type 2) and MD5 (type 21) responses are checked
    // against, as bytes: the DES key is its first 8 bytes bit-reversed, the
    // MD5 input is the challenge followed by these bytes.
    std::string sPassword;
    // The 16-byte VNC challenge.
    TRfbBytes vVncChallenge = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                               0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    // The MD5 challenge (any length).
    TRfbBytes vMd5Challenge = ToBytes("scripted-md5-challenge");
    // SecurityResult to send. Unset: 0 when the response matches the
    // password (and, for None, always 0), 1 otherwise.
    std::optional<uint32_t> iSecurityResult;
    // Reason for an empty type list, a 3.3 type 0 and a failed 3.8 result.
    std::string sReason = "scripted refusal";
    // Sent as the reason-length instead of sReason's size (hostile tests).
    std::optional<uint32_t> iDeclaredReasonLength;

    TRfbServerInit ServerInit;

    // Played after ServerInit (or right after accept when bRawOnly), before
    // anything the test queues.
    std::vector<TScriptStep> vScript;

    // Bound of each handshake read and write and of AwaitReceived steps.
    int iStepTimeoutMS = 10000;
};

class TScriptedRfbServer {
  public:
    static constexpr int kDefaultWaitMS = 10000;

    // One connection playing Handshake.
    explicit TScriptedRfbServer(TRfbHandshake Handshake = {});
    // len(vConnections) connections in a row, connection i playing entry i.
    explicit TScriptedRfbServer(std::vector<TRfbHandshake> vConnections);
    // Calling out, as a server calls a listening viewer: instead of
    // listening, the server connects to the viewer's port on sHost
    // ("127.0.0.1" or "::1") and plays connection 0 there; once the viewer
    // closes it, it calls again for the next entry. A call that cannot be
    // made ends the server's work with HandshakeError "cannot call the
    // viewer".
    struct TCallViewer {
        std::string sHost = "127.0.0.1";
        uint16_t iPort = 0;
    };
    TScriptedRfbServer(TCallViewer Call, std::vector<TRfbHandshake> vConnections);
    ~TScriptedRfbServer();
    TScriptedRfbServer(const TScriptedRfbServer&) = delete;
    TScriptedRfbServer& operator=(const TScriptedRfbServer&) = delete;

    // The listening port on 127.0.0.1 (0 when calling out).
    uint16_t Port() const { return FPort; }

    // --- output; every call is thread-safe and keeps the order of calls ---
    // Queues v and waits (at most iTimeoutMS) until it has been handed to
    // the kernel; false on timeout or when no connection can take it. A
    // payload larger than the socket buffers only goes out while the client
    // reads: use SendAsync for those when the client reads on this thread.
    bool Send(const TRfbBytes& v, int iTimeoutMS = kDefaultWaitMS);
    // Queues v and returns at once.
    void SendAsync(TRfbBytes v);
    // Queues v in iPieces pieces of nearly equal size with iDelayMS before
    // each piece but the first, and returns at once.
    void SendSplit(const TRfbBytes& v, int iPieces, int iDelayMS);
    // Queues a pause of iMS before the items queued after it.
    void Delay(int iMS);
    // Queues a wait until the connection has received iCount bytes in all.
    void AwaitReceived(size_t iCount);
    // Queues a peer close (half-close: the client reads end of stream after
    // the bytes queued before it; its own later bytes are still recorded).
    void Close();
    // Waits (at most iTimeoutMS) until everything queued has been played.
    bool WaitForQueueEmpty(int iTimeoutMS = kDefaultWaitMS);

    // Stops or resumes reading from the client, so that its send buffer fills.
    void SetReading(bool bReading);
    // Socket buffer sizes of connections accepted from now on (0 = system
    // default). Small values make a client that writes a lot block sooner.
    void SetSocketBufferSize(int iBytes);

    // --- state; thread-safe ---
    // Waits until iCount handshakes have completed (ServerInit sent). Raw
    // connections never complete one: wait for WaitForConnections there.
    bool WaitForHandshake(int iTimeoutMS = kDefaultWaitMS, int iCount = 1);
    // Waits until the current connection has received iCount bytes in all /
    // after ClientInit.
    bool WaitForReceived(size_t iCount, int iTimeoutMS = kDefaultWaitMS);
    bool WaitForReceivedAfterHandshake(size_t iCount, int iTimeoutMS = kDefaultWaitMS);
    // Waits until the client has closed the current connection (end of
    // stream or a reset seen by the server).
    bool WaitForClientClose(int iTimeoutMS = kDefaultWaitMS);
    // Waits until iCount connections have been accepted.
    bool WaitForConnections(int iCount, int iTimeoutMS = kDefaultWaitMS);

    // Every byte received on the current connection (or connection
    // iConnection, counted from 0).
    TRfbBytes Received() const;
    TRfbBytes Received(int iConnection) const;
    // The bytes received after ClientInit on the current connection (all of
    // them in raw mode or when the handshake did not complete).
    TRfbBytes ReceivedAfterHandshake() const;
    // For tests that read the client's messages in turn: waits until iCount
    // bytes beyond iOffset arrived after the handshake, then returns every
    // byte beyond iOffset (fewer when the wait ended first) and moves iOffset
    // past them.
    TRfbBytes NextReceivedAfterHandshake(size_t& iOffset, size_t iCount, int iTimeoutMS = kDefaultWaitMS);
    int ConnectionCount() const;
    int HandshakesCompleted() const;
    bool ClientClosed() const;
    // Empty while all went to plan; else what went wrong, such as
    // "wrong VNC response" or "client chose type 2, not offered".
    std::string HandshakeError() const;

  private:
    struct TQueueItem {
        TScriptStep Step;
        size_t iWritten = 0; // bytes of a Send already written
        bool bStarted = false;
        std::chrono::steady_clock::time_point tDue{};
        uint64_t iTicket = 0; // for Send's wait
    };
    struct TConnectionRecord {
        TRfbBytes vReceived;
        size_t iHandshakeEnd = 0;
        bool bHandshakeDone = false;
        bool bClientClosed = false;
        std::string sError;
    };

    void Start();
    void Run();
    // Connects to the viewer (TCallViewer); the socket, or -1.
    int CallViewer() const;
    void ServeConnection(int fd, int iIndex);
    bool PlayHandshake(int fd, int iIndex, const TRfbHandshake& hs);
    // Records and plays the queue until the client closes, the server stops
    // or (when more connections are expected) a new client arrives, which
    // is then handed back in iPending. bFailed: the handshake failed, so
    // only record.
    void EventLoop(int fd, int iIndex, bool bFailed, int& iPending);
    // Blocking helpers of the handshake; false on timeout, close or stop.
    bool ReadExact(int fd, int iIndex, uint8_t* p, size_t n, int iTimeoutMS);
    bool WriteAll(int fd, const uint8_t* p, size_t n, int iTimeoutMS);
    void Fail(int iIndex, const std::string& sWhat);
    void Record(int iIndex, const uint8_t* p, size_t n);
    void Enqueue(TScriptStep Step, uint64_t* pTicket = nullptr);
    void Wake();

    std::vector<TRfbHandshake> FConnections;
    int FListenFd = -1;
    int FWakePipe[2] = {-1, -1};
    uint16_t FPort = 0;
    TCallViewer FCall;
    std::thread FThread;

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FStop = false;
    bool FReading = true;
    int FSocketBufferSize = 0;
    std::deque<TQueueItem> FQueue;
    uint64_t FNextTicket = 1;
    uint64_t FDoneTicket = 0;           // every Send ticket up to this one has been written
    std::set<uint64_t> FDroppedTickets; // Send tickets dropped with their connection
    std::vector<TConnectionRecord> FRecords;
    int FHandshakes = 0;
};
