#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Errors of the transport. The protocol engine lets them travel up to its
// public operations, which catch them and report failure.
class ETCPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Name not resolved, connection refused, connect timed out, empty host, port 0.
class ETCPConnectError : public ETCPError {
public:
    using ETCPError::ETCPError;
};
// A read waited longer than the read timeout for its bytes.
class ETCPReadTimeout : public ETCPError {
public:
    using ETCPError::ETCPError;
};
// The peer closed the connection, or a read or write found it closed.
class ETCPConnClosed : public ETCPError {
public:
    using ETCPError::ETCPError;
};
// A line longer than the longest accepted line, or another protocol-level misuse.
class ETCPProtocolError : public ETCPError {
public:
    using ETCPError::ETCPError;
};

// A small blocking TCP client on POSIX sockets (IPv4 and IPv6, names
// resolved), with a receive buffer of bytes taken from the socket and not yet
// consumed.
//
// The socket and its receive buffer form the "I/O handler": Connect creates
// a fresh one when there is none; FreeIOHandler drops it, so the next
// connection starts with an empty buffer and an unlimited read timeout.
//
// Receive semantics the protocol engine relies on:
//  - InputBufferIsEmpty looks only at the receive buffer, never at the socket.
//  - A read that needs more bytes than the buffer holds waits up to
//    ReadTimeoutMS (0 = without limit) for the socket to become readable and
//    then moves one chunk of whatever has arrived, at most kChunkSize bytes,
//    into the buffer, repeating until it has its bytes. A wait that runs out
//    raises ETCPReadTimeout; a closed peer raises ETCPConnClosed.
//  - Connected first moves, without waiting, at most one chunk of bytes that
//    have already arrived into the buffer, then reports the connection open;
//    a connection whose peer has closed counts as open while unconsumed
//    bytes remain in the buffer.
//
// Not thread-safe: one thread uses an instance at a time.
class TTCPClient {
public:
    static constexpr size_t kChunkSize = 32768;
    static constexpr size_t kMaxLineLength = 16384;

    TTCPClient();
    ~TTCPClient();  // closes an open connection without the disconnect notification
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
    // Whether the receive buffer holds no unconsumed byte.
    bool InputBufferIsEmpty() const;
    // Bytes in the receive buffer.
    size_t InputBufferSize() const;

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
    uint16_t ReadUInt16();  // network order
    uint32_t ReadUInt32();  // network order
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

    // A peer in memory instead of a socket, for the fuzzer and the benchmarks:
    // after SetMemoryPeer the next Connect opens no socket; the peer's stream
    // is the given bytes (more can be appended later), what the client writes
    // is dropped. Chunks move into the receive buffer as from a socket. The
    // memory peer stays open until CloseMemoryPeer; a read that needs bytes
    // the peer does not have raises ETCPReadTimeout at once, since none can
    // arrive while the read waits. FreeIOHandler ends the memory peer; until
    // then every Connect uses it again, going on with its stream. Setting a
    // new stream on a live memory connection reopens the peer.
    // AppendMemoryPeer raises ETCPError when no memory peer is set.
    void SetMemoryPeer(std::vector<uint8_t> vPeerBytes);
    void AppendMemoryPeer(const uint8_t* pData, size_t iCount);
    void CloseMemoryPeer();

private:
    struct TIOHandler;
    std::unique_ptr<TIOHandler> FIOHandler;

    TIOHandler& IOHandler() const;  // raises ETCPError when there is none
};
