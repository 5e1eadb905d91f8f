#include "transport/BackgroundIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "transport/TCPErrors.h"

namespace {

constexpr size_t kReceiveChunk = 65536;

} // namespace

TBackgroundIO::TBackgroundIO(TByteSource& Source, int iWriteTimeoutMS)
    : FSource(Source), FWriteTimeoutMS(iWriteTimeoutMS) {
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
    const size_t iCount = std::min(iMax, FHeld.size() - FHeldHead);
    if (iCount == 0)
        return 0;
    std::memcpy(pDest, FHeld.data() + FHeldHead, iCount);
    FHeldHead += iCount;
    if (FHeldHead == FHeld.size()) {
        FHeld.clear();
        FHeldHead = 0;
    } else if (FHeldHead >= FHeld.size() / 2) {
        // Taken in pieces while more arrives: drop the taken front once it
        // is the larger part, so the block does not grow without end.
        FHeld.erase(FHeld.begin(), FHeld.begin() + std::ptrdiff_t(FHeldHead));
        FHeldHead = 0;
    }
    // The receiver may be waiting for room.
    FRoom.notify_one();
    return iCount;
}

size_t TBackgroundIO::TakeWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) {
    {
        std::unique_lock<std::mutex> Lock(FLock);
        const auto Ready = [this] { return FHeld.size() > FHeldHead || FOver; };
        if (iTimeoutMS > 0) {
            if (!FOwnerNews.wait_for(Lock, std::chrono::milliseconds(iTimeoutMS), Ready))
                throw ETCPReadTimeout("Read timed out after " + std::to_string(iTimeoutMS) + " ms");
        } else {
            FOwnerNews.wait(Lock, Ready);
        }
    }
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
        pData += iSent;
        iCount -= iSent;
    }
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
    return FOver && (FWriteFailed || FHeld.size() == FHeldHead);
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
    std::vector<uint8_t> vChunk(kReceiveChunk);
    for (;;) {
        {
            std::unique_lock<std::mutex> Lock(FLock);
            FRoom.wait(Lock, [this] { return FStopping || FOver || FHeld.size() - FHeldHead < kMaxHeld; });
            if (FStopping || FOver)
                return;
        }
        size_t iCount = 0;
        try {
            iCount = FSource.ReceiveWaiting(vChunk.data(), vChunk.size(), 0);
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
            FHeld.insert(FHeld.end(), vChunk.data(), vChunk.data() + iCount);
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
            FSending = true;
        }
        try {
            FSource.Send(vMessage.data(), vMessage.size(), FWriteTimeoutMS);
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> Guard(FLock);
            FSending = false;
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
