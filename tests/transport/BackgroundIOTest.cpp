// The background receiver on a scripted byte source: pieces of every size,
// tiny ones that join the block before them and large ones that keep their
// own, come out whole and in order however they are taken; the owner hears
// of every arrival and of the end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "transport/BackgroundIO.h"
#include "transport/TCPErrors.h"

namespace {

// Hands out the pieces it was given, one per receive, then reports the end.
class TPiecesSource : public TByteSource {
  public:
    explicit TPiecesSource(std::deque<std::vector<uint8_t>> vPieces) : FPieces(std::move(vPieces)) {}

    size_t ReceiveNow(uint8_t*, size_t) override { return 0; }
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int) override {
        std::unique_lock<std::mutex> Lock(FLock);
        FWake.wait(Lock, [&] { return !FPieces.empty() || FShutdown; });
        if (FPieces.empty())
            throw ETCPConnClosed("Connection closed by the peer");
        std::vector<uint8_t>& Piece = FPieces.front();
        const size_t n = std::min(iMax, Piece.size());
        std::copy_n(Piece.begin(), n, pDest);
        Piece.erase(Piece.begin(), Piece.begin() + std::ptrdiff_t(n));
        if (Piece.empty())
            FPieces.pop_front();
        if (FPieces.empty())
            FShutdown = true; // the peer closes after the last piece
        return n;
    }
    void Send(const uint8_t*, size_t, int) override {}
    void Close() override {}
    void Shutdown() override {
        std::lock_guard<std::mutex> Lock(FLock);
        FShutdown = true;
        FWake.notify_all();
    }
    bool IsOpen() const override { return true; }
    bool PeerClosed() const override { return false; }

  private:
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::vector<uint8_t>> FPieces;
    bool FShutdown = false;
};

} // namespace

TEST(BackgroundIO, PiecesOfEverySizeComeOutWholeAndInOrder) {
    const size_t aSizes[] = {1, 10, 16384, 16385, 65536, 3, 65535, 7, 100000, 1, 1, 40000, 24000, 2};
    std::deque<std::vector<uint8_t>> vPieces;
    std::vector<uint8_t> vAll;
    for (const size_t iSize : aSizes) {
        std::vector<uint8_t> vPiece(iSize);
        for (uint8_t& b : vPiece) {
            b = uint8_t(vAll.size() * 131 + vAll.size() / 251);
            vAll.push_back(b);
        }
        vPieces.push_back(std::move(vPiece));
    }
    TPiecesSource Source(vPieces);
    std::atomic<int> iNotices{0};
    std::vector<uint8_t> vGot;
    {
        TBackgroundIO IO(Source, 0, [&] { ++iNotices; });
        // Taken in odd amounts, so that takes end inside blocks.
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!IO.Finished() && std::chrono::steady_clock::now() < tEnd) {
            uint8_t aBuf[7001];
            const size_t n = IO.Take(aBuf, sizeof aBuf);
            vGot.insert(vGot.end(), aBuf, aBuf + n);
            if (n == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(IO.Finished());
        IO.SetArrivalNotice({});
    }
    EXPECT_EQ(vGot, vAll);
    // A notice per receive (a piece larger than a block takes more than
    // one) and one for the end.
    EXPECT_GE(iNotices.load(), int(std::size(aSizes)) + 1);
}
