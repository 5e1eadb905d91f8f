#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transport/BackgroundIO.h"
#include "transport/ByteSource.h"
#include "transport/TCPErrors.h"
#include "transport/TlsByteSource.h"

// A small blocking TCP client: a connection (a TSocketByteSource, or what a
// connector installed by ConnectThrough makes) and a receive buffer of bytes
// taken from it and not yet consumed.
//
// The connection and its receive buffer form the "I/O handler": Connect
// creates a fresh one when there is none; FreeIOHandler drops it, so the next
// connection starts with an empty buffer, an unlimited read timeout and a
// socket (no connector).
//
// Receive semantics the protocol engine relies on:
//  - InputBufferIsEmpty looks only at the receive buffer, never at the
//    connection.
//  - A read that needs more bytes than the buffer holds waits up to
//    ReadTimeoutMS (0 = without limit) for bytes to arrive and then moves one
//    chunk of whatever has arrived, at most kChunkSize bytes, into the
//    buffer, repeating until it has its bytes. A wait that runs out raises
//    ETCPReadTimeout; a closed peer raises ETCPConnClosed.
//  - Connected first moves, without waiting, at most one chunk of bytes that
//    have already arrived into the buffer, then reports the connection open
//    as IsOpen does; IsOpen moves no byte.
//  - A connection whose peer has closed counts as open while unconsumed
//    bytes remain in the buffer.
//
// Background I/O (StartBackgroundIO): from then on, until the connection is
// closed, bytes are received and writes are sent by two threads of the
// connection's own (TBackgroundIO), so no call of the owner's thread waits on
// the network unless it asks to: "arrived" then means taken in by the
// receiver, and Write only queues (it raises once the connection is over).
//
// Not thread-safe: one thread uses an instance at a time, except for
// CancelWaits.
class TTCPClient {
  public:
    static constexpr size_t kChunkSize = 32768;
    static constexpr size_t kMaxLineLength = 16384;

    TTCPClient();
    ~TTCPClient(); // closes an open connection without the disconnect notification
    TTCPClient(const TTCPClient&) = delete;
    TTCPClient& operator=(const TTCPClient&) = delete;

    // Where to connect. A host may be a name, an IPv4 address or an IPv6
    // address (with or without brackets).
    std::string Host;
    uint16_t Port = 0;
    // Upper bound of the TCP connect in milliseconds; 0 leaves it to the system.
    int ConnectTimeoutMS = 0;
    // Upper bound of one blocking write in milliseconds; 0 = without limit.
    int WriteTimeoutMS = 0;

    // Called by Disconnect when it closes a connection that was open.
    std::function<void()> OnDisconnected;

    // With a flag set here, setting the flag (from any thread) ends the
    // connect and every later wait for bytes within a few tens of
    // milliseconds, raising ETCPCancelled; the flag stays in force until it
    // is replaced (an empty one: nothing to cancel by).
    void SetCancelFlag(std::shared_ptr<const std::atomic<bool>> Cancel) { FCancel = std::move(Cancel); }
    bool Cancelled() const { return FCancel && FCancel->load(); }

    // Moves the open connection's I/O to background threads (see above);
    // harmless when it is there already. Raises ETCPConnClosed when the
    // connection is not open.
    void StartBackgroundIO();
    bool BackgroundIO() const;
    // Called on the background receiver's thread each time bytes arrive and
    // when the connection ends (TBackgroundIO::SetArrivalNotice); kept for
    // every later connection. Once this returns, an old notice is neither
    // running nor called again.
    void SetArrivalNotice(TBackgroundIO::TArrivalNotice Notice);
    // Why the connection ended, in the transport's words, when it ended on
    // its own (the peer closed it, it broke, a write failed); empty
    // otherwise.
    std::string EndReason() const;
    // Whether the connection ended because a queued write could not go out.
    bool WriteFailed() const;

    // Opens the connection to Host:Port, creating a fresh I/O handler when
    // there is none. A kept I/O handler is reset too: every connection starts
    // with an empty receive buffer and an unlimited read timeout. An open
    // connection is closed first, without notification. Raises
    // ETCPConnectError on failure. The connect timeout covers the TCP connect
    // over all addresses of the host; name resolution keeps the system
    // resolver's own limits.
    void Connect();
    // Closes an open connection and fires OnDisconnected; harmless otherwise.
    // Keeps the I/O handler (with its receive buffer).
    void Disconnect();

    // The I/O handler.
    bool HasIOHandler() const;
    // Closes the socket directly, without the disconnect notification. Raises
    // ETCPError when there is no I/O handler.
    void CloseIOHandler();
    // Drops the I/O handler (closing its socket first, without notification).
    void FreeIOHandler();

    // The connection test described above. False without an I/O handler.
    bool Connected();
    // The connection test without moving a byte: open, not ended by a failed
    // write, and, once its peer has closed, with unconsumed bytes left in the
    // receive buffer. That the peer has closed is known from the last receive
    // of the owner's thread, or, with background I/O, from the receiver
    // (which counts it only once every byte it took is in the buffer). False
    // without an I/O handler.
    bool IsOpen() const;
    // Whether the receive buffer holds no unconsumed byte.
    bool InputBufferIsEmpty() const;
    // Bytes in the receive buffer.
    size_t InputBufferSize() const;
    // The unconsumed bytes of the receive buffer (InputBufferSize of them);
    // valid until the next call that reads, consumes or fills.
    const uint8_t* InputBufferData() const;
    // Consumes iCount (<= InputBufferSize) bytes of the receive buffer.
    void Consume(size_t iCount);
    // Moves bytes that have already arrived into the receive buffer, without
    // waiting, until none are left or the buffer holds iMaxBuffered bytes or
    // more. Returns the number moved; 0 without an I/O handler.
    size_t TakeArrived(size_t iMaxBuffered);
    // Moves up to iMax bytes into pDest without waiting: first those of the
    // receive buffer (consuming them), then bytes that have already arrived,
    // straight from the connection into pDest, not through the buffer.
    // Returns how many; 0 when the buffer is empty and nothing has arrived
    // (or the connection is over, which the connection test and the reads
    // report).
    size_t ReceiveArrived(uint8_t* pDest, size_t iMax);
    // Puts iCount bytes back in front of the receive buffer, where the next
    // read finds them first: for a reader that took more than it can use
    // yet. Raises ETCPError when there is no I/O handler (and iCount > 0).
    void PutBack(const uint8_t* pData, size_t iCount);
    // Whether no byte beyond those in the receive buffer can still come:
    // the connection is closed, or its peer has closed it and everything
    // that arrived has been moved into the buffer.
    bool InputFinished() const;

    // Read timeout of the I/O handler in milliseconds; 0 (or below) waits
    // without limit. Each connect starts at 0. Setting it raises ETCPError
    // when there is no I/O handler. The limit applies to each wait for a
    // chunk, not to a whole read.
    int ReadTimeoutMS() const;
    void SetReadTimeoutMS(int iMS);

    // Reads up to a line feed; a carriage return just before it is dropped.
    // The line (without its end) is returned as raw bytes. Raises
    // ETCPProtocolError when no line feed comes within kMaxLineLength bytes.
    std::string ReadLn();
    uint8_t ReadByte();
    uint16_t ReadUInt16(); // network order
    uint32_t ReadUInt32(); // network order
    // Reads exactly iCount bytes into pDest. A count of 0 returns at once.
    // Every read raises ETCPError when there is no I/O handler. A failed
    // read of fewer bytes than one chunk consumes nothing; a larger one may
    // have consumed part of its bytes.
    void ReadBytes(uint8_t* pDest, size_t iCount);
    // Appends exactly iCount bytes to vDest, growing it only as bytes arrive
    // (a huge announced count costs no memory up front). On failure vDest
    // keeps its old size.
    void ReadBytes(std::vector<uint8_t>& vDest, size_t iCount);
    // Consumes and drops exactly iCount bytes, in bounded pieces.
    void Skip(uint64_t iCount);

    // Writes all bytes in one piece. Raises ETCPConnClosed when the
    // connection is closed or broken, ETCPError on a write timeout.
    void Write(const uint8_t* pData, size_t iCount);
    void Write(const std::vector<uint8_t>& vData);

    // Moves the open connection onto TLS (TTlsByteSource): the handshake
    // waits up to ReadTimeoutMS for each answer and honours the cancel flag.
    // Every later read and write goes through TLS. Only before background
    // I/O and with an empty receive buffer (a byte the server sent in the
    // clear would otherwise pass as protected). Returns the negotiated
    // protocol and cipher. Raises ETLSError when the handshake fails or the
    // certificate is refused.
    std::string StartTLS(TTlsOptions Options);

    // Moves the open connection onto the AES-EAX framing of the RSA-AES
    // security types (TAesEaxByteSource): every later read and write goes
    // through it, pSendKey sealing what we write, pReceiveKey opening what
    // arrives (iKeySize 16 or 32 bytes; the caller wipes its copies). The
    // unconsumed bytes of the receive buffer become the start of the framed
    // stream: a server may send its first message right behind its last one
    // in the clear, and every framed byte is checked. Only before background
    // I/O.
    void StartAesEax(const uint8_t* pSendKey, const uint8_t* pReceiveKey, size_t iKeySize);
    // Takes the AES-EAX framing off again, for the types that encrypt only
    // the login: later reads and writes are in the clear. Only before
    // background I/O and when nothing that arrived is still unconsumed,
    // neither in the receive buffer nor in the framing (plaintext or part of
    // a message), which would otherwise pass unchecked or be lost; raises
    // ETCPProtocolError then, and when the connection is not framed.
    void StopAesEax();

    // Makes a connection to a host and port; it must come back open.
    using TConnector = std::function<std::unique_ptr<TByteSource>(const std::string& sHost, uint16_t iPort)>;
    // Every Connect from now until FreeIOHandler makes its connection with
    // Connector instead of opening a socket (Host and Port must still be
    // named; ConnectTimeoutMS does not apply). Chunks move into the receive
    // buffer as from a socket. Creates the I/O handler when there is none.
    void ConnectThrough(TConnector Connector);
    // The connector installed by ConnectThrough; empty when Connect opens
    // sockets.
    const TConnector& Connector() const;

  private:
    struct TIOHandler;
    std::unique_ptr<TIOHandler> FIOHandler;
    std::shared_ptr<const std::atomic<bool>> FCancel;
    TBackgroundIO::TArrivalNotice FArrivalNotice;

    TIOHandler& IOHandler() const; // raises ETCPError when there is none
};
