#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/ByteSource.h"

// The two byte streams of one open connection, moved by two threads of
// their own so that the thread that owns the connection never waits on it:
// a receiver takes bytes from the connection as they arrive and holds them
// until the owner takes them, and a sender writes out, in order, what the
// owner queued. While the sender is idle, what the connection takes at once
// goes out directly (TByteSource::SendNow), without a thread switch.
//
// Both are bounded. The receiver stops taking bytes while it holds
// kMaxHeld of them (the peer then waits on TCP's own flow control), and a
// queue that grows past kMaxQueued, or a write that cannot go out within its
// bound, ends the connection: a message is never left half sent on a
// connection that goes on.
//
// Every method except the constructor and the destructor may be called from
// any thread, but the design has the owner's thread call them all.
class TBackgroundIO {
  public:
    static constexpr size_t kMaxHeld = size_t(8) << 20;
    static constexpr size_t kMaxQueued = size_t(64) << 20;
    // How long Stop lets the sender finish what was queued before it.
    static constexpr int kStopFlushMS = 100;

    // Called on the receiver's thread each time bytes have arrived and when
    // the connection ends, so that the owner can take them at once instead
    // of looking at intervals. It must return quickly and must not call this
    // object; a post to the owner's thread is what it is for.
    using TArrivalNotice = std::function<void()>;

    // Source must stay open until Stop has returned. iWriteTimeoutMS bounds
    // each write (0: without limit). Notice, if any, hears of every arrival
    // from the first on.
    TBackgroundIO(TByteSource& Source, int iWriteTimeoutMS, TArrivalNotice Notice = {});
    // Stops both threads (Stop).
    ~TBackgroundIO();
    TBackgroundIO(const TBackgroundIO&) = delete;
    TBackgroundIO& operator=(const TBackgroundIO&) = delete;

    // Moves up to iMax received bytes to pDest without waiting; 0 when none
    // are held.
    size_t Take(uint8_t* pDest, size_t iMax);
    // Like Take, but waits up to iTimeoutMS (0 or below: without limit) for
    // the first byte. Raises ETCPReadTimeout when the time runs out and
    // ETCPConnClosed when the connection is over and every byte taken.
    size_t TakeWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS);
    // Queues bytes for the sender. Raises ETCPConnClosed when the
    // connection is over (EndReason says why).
    void Send(const uint8_t* pData, size_t iCount);

    // The connection is over (the peer closed it, it broke, or a write
    // failed) and, unless a write failed, every received byte taken.
    bool Finished() const;
    // Whether the connection ended because a write failed or the queue
    // overflowed; then nothing more is handed out either.
    bool WriteFailed() const;
    // Why the connection ended, in the transport's words; empty while it
    // goes on.
    std::string EndReason() const;

    // Replaces the notice (empty: none). Once it returns, the old notice is
    // neither running nor called again.
    void SetArrivalNotice(TArrivalNotice Notice);

    // Lets the sender finish the queue for up to kStopFlushMS, then ends both
    // streams (TByteSource::Shutdown) and waits for both threads. Harmless
    // when called again.
    void Stop();

  private:
    void ReceiveLoop();
    void SendLoop();
    // Ends the connection with a reason, if it has none yet. FLock held.
    void EndLocked(const std::string& sReason, bool bWriteFailed);
    // Calls the arrival notice, if any. Not with FLock held.
    void NoticeArrival();

    TByteSource& FSource;
    const int FWriteTimeoutMS;

    mutable std::mutex FLock;
    // One per kind of waiter, so that none is woken for another's news: the
    // receiver waits for room, the sender for a message, the owner for
    // bytes or for the queue to drain.
    std::condition_variable FRoom;
    std::condition_variable FQueued;
    std::condition_variable FOwnerNews;
    // Received bytes, in the blocks they were received into, so that they
    // are copied once, when the owner takes them. A block holds its bytes
    // from iHead to iSize.
    struct TBlock {
        std::unique_ptr<uint8_t[]> pData;
        size_t iCapacity = 0;
        size_t iSize = 0;
        size_t iHead = 0;
    };
    std::deque<TBlock> FHeld;
    size_t FHeldBytes = 0;
    // Emptied blocks kept for the receiver to fill again, so that a stream
    // does not allocate and fault in fresh memory for every block.
    std::vector<std::unique_ptr<uint8_t[]>> FSpareBlocks;
    std::deque<std::vector<uint8_t>> FQueue;
    size_t FQueuedBytes = 0;
    bool FSending = false; // the sender holds a taken message
    bool FOver = false;
    bool FWriteFailed = false;
    bool FStopping = false;
    std::string FEndReason;

    // Its own lock, held while the notice runs, so that replacing it waits
    // for a call in progress without holding up the byte streams.
    std::mutex FNoticeLock;
    TArrivalNotice FArrivalNotice;

    std::thread FReceiver;
    std::thread FSender;
};
