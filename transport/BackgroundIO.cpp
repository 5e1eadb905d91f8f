/*
 * Runs the connection's input and output on two threads that share one lock with the owner.
 * Received blocks go from ReceiveLoop into FHeld and leave through Take, which gives emptied
 * blocks back for reuse. Outgoing bytes go straight to the source while nothing is queued or being
 * written, otherwise through FQueue to SendLoop. EndLocked records the end of the connection and
 * wakes every waiter. Stop has to set FStopping before it shuts the source down, so that the
 * errors this causes in the loops are not recorded as the reason for the end.
 */
#include "transport/BackgroundIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/TCPErrors.h"

namespace {

// Size of a block and so the most one receive can take. With kMaxHeld at 8388608 bytes,
// kSpareBlocks comes to 8388608 / 65536 = 128.
constexpr size_t kReceiveChunk = 65536;
// Emptied blocks kept for reuse: as many as the receiver may hold, so that
// a stream that keeps it full allocates nothing once it has filled it; no
// more memory than one growing buffer kept before.
constexpr size_t kSpareBlocks = TBackgroundIO::kMaxHeld / kReceiveChunk;

} // namespace

TBackgroundIO::TBackgroundIO(TByteSource& Source, int iWriteTimeoutMS, TArrivalNotice Notice)
    : FSource(Source), FWriteTimeoutMS(iWriteTimeoutMS), FArrivalNotice(std::move(Notice)) {
    // The threads start in the body, once every member is initialised, because both loops use the
    // lock and the queues at once.
    FReceiver = std::thread([this] { ReceiveLoop(); });
    FSender = std::thread([this] { SendLoop(); });
}

TBackgroundIO::~TBackgroundIO() {
    Stop();
}

size_t TBackgroundIO::Take(uint8_t* pDest, size_t iMax) {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FWriteFailed)
        return 0;
    size_t iCount = 0;
    // With blocks of 100 and 50 bytes and iMax 120, the first pass copies 100 and drops the block;
    // the second copies 20 and leaves iHead at 20 in the other.
    while (iCount < iMax && !FHeld.empty()) {
        TBlock& Block = FHeld.front();
        const size_t iStep = std::min(iMax - iCount, Block.iSize - Block.iHead);
        std::memcpy(pDest + iCount, Block.pData.get() + Block.iHead, iStep);
        Block.iHead += iStep;
        iCount += iStep;
        if (Block.iHead == Block.iSize) {
            // Only full-size blocks are kept, since ReceiveLoop assumes that capacity for a spare;
            // beyond the limit, pop_front frees the memory.
            if (Block.iCapacity == kReceiveChunk && FSpareBlocks.size() < kSpareBlocks)
                FSpareBlocks.push_back(std::move(Block.pData));
            FHeld.pop_front();
        }
    }
    FHeldBytes -= iCount;
    // The receiver may be waiting for room.
    if (iCount > 0)
        FRoom.notify_one();
    return iCount;
}

size_t TBackgroundIO::TakeWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) {
    {
        std::unique_lock<std::mutex> Lock(FLock);
        // An end wakes the wait too, but bytes received before it are still handed out first,
        // unless a write failed.
        const auto Ready = [this] { return FHeldBytes > 0 || FOver; };
        if (iTimeoutMS > 0) {
            if (!FOwnerNews.wait_for(Lock, std::chrono::milliseconds(iTimeoutMS), Ready))
                throw ETCPReadTimeout("Read timed out after " + std::to_string(iTimeoutMS) + " ms");
        } else {
            FOwnerNews.wait(Lock, Ready);
        }
    }
    // Take locks FLock itself and the mutex is not recursive, so the wait's lock has to be
    // released by now.
    const size_t iCount = Take(pDest, iMax);
    if (iCount == 0)
        throw ETCPConnClosed(EndReason().empty() ? std::string("Connection closed by the peer")
                                                 : EndReason());
    return iCount;
}

void TBackgroundIO::Send(const uint8_t* pData, size_t iCount) {
    if (iCount == 0)
        return;
    std::lock_guard<std::mutex> Guard(FLock);
    if (FOver || FStopping)
        throw ETCPConnClosed(FEndReason.empty() ? std::string("Not connected") : FEndReason);
    if (FQueue.empty() && !FSending) {
        // The sender is idle: what the way out takes at once goes now,
        // without waking it (the common case of a small message).
        const size_t iSent = FSource.SendNow(pData, iCount);
        if (iSent == iCount)
            return;
        // The rest is queued under the same lock, so no other message can get in between: if 300
        // of 1000 bytes went out, the remaining 700 go next.
        pData += iSent;
        iCount -= iSent;
    }
    // FQueuedBytes still counts the message SendLoop is writing, as it is subtracted only after
    // the write. Reaching kMaxQueued exactly is allowed.
    if (FQueuedBytes + iCount > kMaxQueued) {
        EndLocked("The server has not taken " + std::to_string(FQueuedBytes) + " bytes sent to it", true);
        throw ETCPConnClosed(FEndReason);
    }
    FQueue.emplace_back(pData, pData + iCount);
    FQueuedBytes += iCount;
    FQueued.notify_one();
}

bool TBackgroundIO::Finished() const {
    std::lock_guard<std::mutex> Guard(FLock);
    // After a failed write Take hands out nothing, so bytes still held must not keep this false.
    return FOver && (FWriteFailed || FHeldBytes == 0);
}

bool TBackgroundIO::WriteFailed() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FWriteFailed;
}

std::string TBackgroundIO::EndReason() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEndReason;
}

void TBackgroundIO::Stop() {
    {
        std::unique_lock<std::mutex> Lock(FLock);
        if (FStopping && !FReceiver.joinable() && !FSender.joinable())
            return;
        // The flush comes before FStopping is set, because SendLoop leaves on that flag even with
        // messages queued. FSending covers the message already taken off the queue.
        FOwnerNews.wait_for(Lock, std::chrono::milliseconds(kStopFlushMS),
                            [this] { return FOver || (FQueue.empty() && !FSending); });
        FStopping = true;
        FRoom.notify_all();
        FQueued.notify_all();
    }
    // Wakes a thread waiting on the connection; one waiting for room or a
    // message sees FStopping.
    FSource.Shutdown();
    if (FReceiver.joinable())
        FReceiver.join();
    if (FSender.joinable())
        FSender.join();
}

void TBackgroundIO::EndLocked(const std::string& sReason, bool bWriteFailed) {
    // The first reason stays. A write failure after an ordinary end still sets FWriteFailed and
    // drops the queue.
    if (!FOver) {
        FOver = true;
        FEndReason = sReason;
    }
    if (bWriteFailed) {
        FWriteFailed = true;
        // What is queued can never go out whole now.
        FQueue.clear();
        FQueuedBytes = 0;
    }
    FRoom.notify_all();
    FQueued.notify_all();
    FOwnerNews.notify_all();
}

void TBackgroundIO::ReceiveLoop() {
    TBlock Spare;
    for (;;) {
        {
            std::unique_lock<std::mutex> Lock(FLock);
            // The limit is checked before a receive, not after it, so the bytes held can pass
            // kMaxHeld by up to one block less a byte.
            FRoom.wait(Lock, [this] { return FStopping || FOver || FHeldBytes < kMaxHeld; });
            if (FStopping || FOver)
                return;
            // Spare still has its memory when the last piece was copied into an earlier block; it
            // is then simply filled again.
            if (!Spare.pData && !FSpareBlocks.empty()) {
                Spare.pData = std::move(FSpareBlocks.back());
                Spare.iCapacity = kReceiveChunk;
                FSpareBlocks.pop_back();
            }
        }
        if (!Spare.pData) {
            // Not zeroed: the receive writes it.
            Spare.pData.reset(new uint8_t[kReceiveChunk]);
            Spare.iCapacity = kReceiveChunk;
        }
        size_t iCount = 0;
        try {
            // FLock is not held here, so the owner can take and send during a wait that has no
            // time limit. Stop ends the wait through Shutdown.
            iCount = FSource.ReceiveWaiting(Spare.pData.get(), Spare.iCapacity, 0);
        } catch (const std::exception& e) {
            {
                std::lock_guard<std::mutex> Guard(FLock);
                if (!FStopping)
                    EndLocked(e.what(), false);
                else
                    FOwnerNews.notify_all();
            }
            NoticeArrival();
            return;
        }
        {
            std::lock_guard<std::mutex> Guard(FLock);
            TBlock* pLast = FHeld.empty() ? nullptr : &FHeld.back();
            // Small means at most 16384 bytes. With 65000 bytes in the last block, 536 are free: a
            // piece of 100 joins it, one of 600 starts a new block.
            if (iCount <= kReceiveChunk / 4 && pLast && pLast->iCapacity - pLast->iSize >= iCount) {
                // A small piece joins the last block, so that a stream of
                // small messages does not hold a whole block each.
                std::memcpy(pLast->pData.get() + pLast->iSize, Spare.pData.get(), iCount);
                pLast->iSize += iCount;
            } else {
                Spare.iSize = iCount;
                Spare.iHead = 0;
                FHeld.push_back(std::move(Spare));
                Spare = TBlock{};
            }
            FHeldBytes += iCount;
            FOwnerNews.notify_all();
        }
        NoticeArrival();
    }
}

void TBackgroundIO::SetArrivalNotice(TArrivalNotice Notice) {
    std::lock_guard<std::mutex> Guard(FNoticeLock);
    FArrivalNotice = std::move(Notice);
}

void TBackgroundIO::NoticeArrival() {
    // The notice runs under this lock, so a notice that called SetArrivalNotice would block on
    // itself.
    std::lock_guard<std::mutex> Guard(FNoticeLock);
    if (FArrivalNotice)
        FArrivalNotice();
}

void TBackgroundIO::SendLoop() {
    for (;;) {
        std::vector<uint8_t> vMessage;
        {
            std::unique_lock<std::mutex> Lock(FLock);
            FQueued.wait(Lock, [this] { return FStopping || FOver || !FQueue.empty(); });
            if (FStopping || FOver || FQueue.empty())
                return;
            vMessage = std::move(FQueue.front());
            FQueue.pop_front();
            // Set under the lock that empties the queue; otherwise Send could see an empty queue
            // and write directly into the middle of this message.
            FSending = true;
        }
        try {
            FSource.Send(vMessage.data(), vMessage.size(), FWriteTimeoutMS);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> Guard(FLock);
            FSending = false;
            // While stopping, a failed write is the expected result of Shutdown and is not
            // recorded as the end of the connection.
            const bool bStopping = FStopping;
            if (!bStopping)
                EndLocked(e.what(), true);
            FOwnerNews.notify_all();
            if (!bStopping)
                FSource.Shutdown(); // the receiver stops too
            return;
        }
        std::lock_guard<std::mutex> Guard(FLock);
        FSending = false;
        FQueuedBytes -= vMessage.size();
        FOwnerNews.notify_all();
    }
}
