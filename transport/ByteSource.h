#pragma once

#include <cstddef>
#include <cstdint>

// One open connection's two byte streams, as TTCPClient reads and writes
// them: a socket in the viewer, something else wherever a connection is made
// without one. Errors are the exceptions of transport/TCPErrors.h.
//
// "Our side" is open from creation until Close; the peer's side ends when
// the peer closes its stream or the connection breaks, which PeerClosed then
// reports for good.
//
// One thread may wait in ReceiveWaiting while another waits in Send (the
// background I/O of TTCPClient does so); everything else runs on one thread.
class TByteSource {
  public:
    virtual ~TByteSource() = default;

    // Moves up to iMax (> 0) bytes that have already arrived into pDest,
    // without waiting. 0 when none have, or when the peer's stream is over.
    virtual size_t ReceiveNow(uint8_t* pDest, size_t iMax) = 0;
    // Moves up to iMax (> 0) bytes into pDest, waiting up to iTimeoutMS
    // (0 or below: without limit) for the first of them; returns at least
    // one. Raises ETCPReadTimeout when the wait runs out and ETCPConnClosed
    // when the peer's stream is over or the connection broke.
    virtual size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) = 0;
    // Sends all iCount (> 0) bytes, waiting up to iTimeoutMS (0 or below:
    // without limit) whenever the way out is full. Raises ETCPConnClosed
    // when the connection is broken and ETCPError when the time runs out.
    virtual void Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) = 0;
    // Sends what of the iCount bytes the way out takes at once, without
    // waiting; returns how many that was (0 also when the connection is
    // broken: Send then reports it). By default nothing goes out this way.
    virtual size_t SendNow(const uint8_t* /*pData*/, size_t /*iCount*/) { return 0; }

    // Closes our side; harmless when it is closed already.
    virtual void Close() = 0;
    // Ends both streams so that a wait in ReceiveWaiting or Send on another
    // thread returns at once (raising), without releasing the connection:
    // Close still follows once no other thread uses it. Any thread may call
    // it; harmless when the connection is over already.
    virtual void Shutdown() {}
    virtual bool IsOpen() const = 0;
    // Whether the peer's stream has ended (or the connection broke).
    virtual bool PeerClosed() const = 0;
};
