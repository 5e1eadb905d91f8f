// The frame update thread driving a TVNCProto connected to the scripted
// server. The test's own thread plays the GUI thread: it runs the event loop
// that receives the thread's steps and its termination notification.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "protocol/ViewTarget.h"
#include "support/CoreEventLoop.h"
#include "support/ScriptedRfbServer.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

constexpr int kWaitMS = 20000; // bound of every wait for the thread
constexpr int kFrameWidth = 64, kFrameHeight = 48;

QCoreApplication& App() {
    return CoreTestApp();
}

// Runs the event loop until Done() holds or iTimeoutMS has passed.
bool RunUntil(const std::function<bool()>& Done, int iTimeoutMS = kWaitMS) {
    return RunEventLoopUntil(Done, iTimeoutMS);
}

// Runs the event loop for iMS.
void RunFor(int iMS) {
    RunUntil([] { return false; }, iMS);
}

// Ends the process when a call that must not block does block, so a
// deadlock fails the test at once instead of hanging the run.
class TWatchdog {
  public:
    explicit TWatchdog(int iMS)
        : FThread([this, iMS] {
              std::unique_lock<std::mutex> Lock(FLock);
              if (!FDone.wait_for(Lock, milliseconds(iMS), [this] { return FCancelled; })) {
                  std::fprintf(stderr, "watchdog: the frame update thread did not let go within %d ms\n",
                               iMS);
                  std::abort();
              }
          }) {}
    ~TWatchdog() {
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FCancelled = true;
        }
        FDone.notify_all();
        FThread.join();
    }

  private:
    std::mutex FLock;
    std::condition_variable FDone;
    bool FCancelled = false;
    std::thread FThread;
};

// The remote view: counts renders (one per turn, whether or not anything
// needed repainting) and notes, at each, how many update requests the
// connection had sent by then.
class TRecordingView : public TViewTarget {
  public:
    TVNCProto* pVnc = nullptr;
    int64_t iBytesSentAtStart = 0;
    std::vector<int64_t> vRequestsAtRender; // GUI thread only
    std::atomic<bool> bOffGuiThread{false};

    int ViewWidth() const override { return kFrameWidth; }
    int ViewHeight() const override { return kFrameHeight; }
    void InvalidateRect(int, int, int, int) override {}
    void RenderDone() override {
        if (QThread::currentThread() != App().thread())
            bOffGuiThread = true;
        vRequestsAtRender.push_back((pVnc->BytesSent() - iBytesSentAtStart) / 10);
    }
};

struct TUpdateRequest {
    bool bIncremental;
    int x, y, w, h;
};

// The FramebufferUpdateRequests among the client's messages after ClientInit
// (SetEncodings and SetPixelFormat are stepped over).
std::vector<TUpdateRequest> ParseRequests(const TRfbBytes& v) {
    std::vector<TUpdateRequest> vRequests;
    size_t i = 0;
    auto U16 = [&](size_t at) { return int(v[at]) << 8 | int(v[at + 1]); };
    while (i < v.size()) {
        const uint8_t iType = v[i];
        if (iType == 0) { // SetPixelFormat
            i += 20;
        } else if (iType == 2) { // SetEncodings
            if (i + 4 > v.size())
                break;
            i += 4 + 4 * size_t(U16(i + 2));
        } else if (iType == 3) { // FramebufferUpdateRequest
            if (i + 10 > v.size())
                break;
            vRequests.push_back({v[i + 1] != 0, U16(i + 2), U16(i + 4), U16(i + 6), U16(i + 8)});
            i += 10;
        } else {
            ADD_FAILURE() << "unexpected client message type " << int(iType);
            break;
        }
    }
    return vRequests;
}

class FrameUpdateThrdTest : public ::testing::Test {
  protected:
    TScriptedRfbServer FServer;
    TVNCProto FVnc;
    TRecordingView FView;
    QPointer<TFrameUpdateThrd> FThread;
    int iNotifications = 0;
    bool bNotifiedOffGuiThread = false;

    void SetUp() override { App(); }

    void TearDown() override {
        if (FThread) {
            TWatchdog Guard(kWaitMS);
            FThread->TerminateAndWait();
        }
        EXPECT_FALSE(FView.bOffGuiThread) << "a step ran outside the GUI thread";
        EXPECT_FALSE(bNotifiedOffGuiThread) << "the termination notification came on another thread";
    }

    // Connects FVnc and sends SetEncodings, so that Connected holds.
    void ConnectClient(bool bSendEncodings = true) {
        ASSERT_TRUE(FVnc.Connect(QStringLiteral("127.0.0.1"), FServer.Port())) << FServer.HandshakeError();
        ASSERT_TRUE(FServer.WaitForHandshake());
        if (bSendEncodings) {
            ASSERT_TRUE(FVnc.SetEncodings());
            ASSERT_TRUE(FVnc.Connected());
        }
        FView.pVnc = &FVnc;
        FView.iBytesSentAtStart = FVnc.BytesSent();
    }

    // Creates and starts a free-on-terminate thread as the main window does.
    void StartThread(uint32_t iIntervalMS, bool bFreeOnTerminate = true, TVNCProto* pVnc = nullptr) {
        FThread = new TFrameUpdateThrd;
        FThread->FreeOnTerminate = bFreeOnTerminate;
        FThread->OnTerminate = [this](TFrameUpdateThrd*) {
            ++iNotifications;
            if (QThread::currentThread() != App().thread())
                bNotifiedOffGuiThread = true;
        };
        FThread->DrawPanel = &FView;
        FThread->vncCli = pVnc;
        FThread->iTargetFrameIntervalMS = iIntervalMS;
        FThread->Start();
    }

    // Requests counted on the client side (10 bytes each since the start).
    int64_t RequestsSent() { return (FVnc.BytesSent() - FView.iBytesSentAtStart) / 10; }
    bool WaitForRequests(int64_t iCount, int iTimeoutMS = kWaitMS) {
        return RunUntil([&] { return RequestsSent() >= iCount; }, iTimeoutMS);
    }
    // The thread has ended, notified and (free-on-terminate) deleted itself.
    bool WaitForEnd() {
        return RunUntil([&] { return iNotifications > 0 && FThread.isNull(); });
    }
    // The requests as the server received them.
    std::vector<TUpdateRequest> ServerRequests(size_t iAtLeast) {
        std::vector<TUpdateRequest> v;
        RunUntil([&] {
            v = ParseRequests(FServer.ReceivedAfterHandshake());
            return v.size() >= iAtLeast;
        });
        return v;
    }
    static void ExpectWholeFrame(const TUpdateRequest& r) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.w, kFrameWidth);
        EXPECT_EQ(r.h, kFrameHeight);
    }
};

// --- the order of requests ---

TEST_F(FrameUpdateThrdTest, FullThenIncrementalBackToBackThenSleep) {
    ConnectClient();
    // A turn of a minute: the first two requests must not wait for it.
    StartThread(60000, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(2));
    RunFor(300);
    EXPECT_EQ(RequestsSent(), 2) << "the thread did not sleep after the first turn";
    const auto v = ServerRequests(2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_FALSE(v[0].bIncremental);
    EXPECT_TRUE(v[1].bIncremental);
    ExpectWholeFrame(v[0]);
    ExpectWholeFrame(v[1]);
    EXPECT_EQ(FView.vRequestsAtRender, (std::vector<int64_t>{1, 2}));

    // The minute-long sleep gives way to a termination request.
    FThread->Terminate();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(iNotifications, 1);
}

TEST_F(FrameUpdateThrdTest, EveryTurnSendsOneRequestThenRenders) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(RunUntil([&] { return FView.vRequestsAtRender.size() >= 8; }));
    FThread->Terminate();
    ASSERT_TRUE(WaitForEnd());

    // Render i followed request i and no other: one request per turn.
    const auto& vAtRender = FView.vRequestsAtRender;
    for (size_t i = 0; i < vAtRender.size(); ++i)
        EXPECT_EQ(vAtRender[i], int64_t(i) + 1) << "render " << i;
    EXPECT_EQ(RequestsSent(), int64_t(vAtRender.size()));

    const auto v = ServerRequests(vAtRender.size());
    ASSERT_EQ(v.size(), vAtRender.size());
    EXPECT_FALSE(v[0].bIncremental);
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_TRUE(v[i].bIncremental) << "request " << i;
    for (const TUpdateRequest& r : v)
        ExpectWholeFrame(r);
}

TEST_F(FrameUpdateThrdTest, RefreshReplacesExactlyOneIncrementalRequest) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(3));
    // Steps run on this thread, so no request goes out between these lines.
    const int64_t iBefore = RequestsSent();
    FThread->bRefresh = true;
    ASSERT_TRUE(WaitForRequests(iBefore + 6));
    FThread->Terminate();
    ASSERT_TRUE(WaitForEnd());

    const auto v = ServerRequests(size_t(RequestsSent()));
    ASSERT_EQ(int64_t(v.size()), RequestsSent());
    std::vector<size_t> vFull;
    for (size_t i = size_t(iBefore); i < v.size(); ++i)
        if (!v[i].bIncremental)
            vFull.push_back(i);
    ASSERT_EQ(vFull.size(), 1u);
    // The turn already under way when the flag was set may still have been
    // an incremental one; the next one is full.
    EXPECT_LE(vFull[0], size_t(iBefore) + 1);
    ExpectWholeFrame(v[vFull[0]]);
}

// --- intervals ---

TEST_F(FrameUpdateThrdTest, LongerIntervalAppliesFromTheNextTurn) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(3));
    FThread->iTargetFrameIntervalMS = 600000;
    const int64_t iAtChange = RequestsSent();
    RunFor(1500);
    // The sleep under way may still be a short one; after that the thread
    // sleeps for ten minutes.
    EXPECT_LE(RequestsSent(), iAtChange + 2);
}

TEST_F(FrameUpdateThrdTest, ShorterIntervalAppliesFromTheNextTurn) {
    ConnectClient();
    StartThread(1000, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(2));
    FThread->iTargetFrameIntervalMS = 20;
    const steady_clock::time_point tChange = steady_clock::now();
    ASSERT_TRUE(WaitForRequests(2 + 10));
    // At one turn a second ten more requests would take ten seconds; at 20 ms
    // a little over one (the sleep under way) is expected.
    EXPECT_LT(steady_clock::now() - tChange, milliseconds(9000));
}

TEST(FrameUpdateThrdSleep, RemainingSleepSubtractsWholeElapsedMilliseconds) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    const struct {
        steady_clock::duration Elapsed;
        uint32_t iInterval;
        int64_t iExpectedMS;
    } cases[] = {
        {milliseconds(0), 50, 50},
        {milliseconds(10), 50, 40},
        {microseconds(10900), 50, 40}, // 10.9 ms counts as 10
        {microseconds(49999), 50, 1},
        {milliseconds(50), 50, 0},
        {milliseconds(75), 50, 0}, // a long turn: no sleep
        {microseconds(500), 20, 20},
        {milliseconds(1), 1000, 999},
        {milliseconds(0), 0, 0},
        {microseconds(-500), 50, 50}, // never negative, never over the interval
        {-seconds(3600), 50, 50},
        {seconds(4000000), 4000000000u, 0},
        {milliseconds(0), 4000000000u, 4000000000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFrameUpdateThrd::RemainingSleep(c.Elapsed, c.iInterval).count(), c.iExpectedMS)
            << std::chrono::duration_cast<microseconds>(c.Elapsed).count() << " us of " << c.iInterval;
}

// --- pause ---

TEST_F(FrameUpdateThrdTest, PauseStopsTurnsAndResumeWithRefreshFetchesTheWholeFrame) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(3));
    FThread->Pause();
    EXPECT_TRUE(FThread->Paused());
    RunFor(1000); // the turn under way ends
    const int64_t iPaused = RequestsSent();
    const size_t iRendersPaused = FView.vRequestsAtRender.size();
    RunFor(1000);
    EXPECT_EQ(RequestsSent(), iPaused) << "a request went out while paused";
    EXPECT_EQ(FView.vRequestsAtRender.size(), iRendersPaused);

    // What the colour-mode change does: refresh flag, then resume.
    FThread->bRefresh = true;
    FThread->Resume();
    EXPECT_FALSE(FThread->Paused());
    ASSERT_TRUE(WaitForRequests(iPaused + 3));
    const auto v = ServerRequests(size_t(iPaused) + 3);
    ASSERT_GE(v.size(), size_t(iPaused) + 3);
    EXPECT_FALSE(v[size_t(iPaused)].bIncremental) << "the first request after the pause is full";
    EXPECT_TRUE(v[size_t(iPaused) + 1].bIncremental);
    EXPECT_TRUE(v[size_t(iPaused) + 2].bIncremental);
}

TEST_F(FrameUpdateThrdTest, TerminateEndsAPausedThread) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(2));
    FThread->Pause();
    RunFor(500);
    const int64_t iPaused = RequestsSent();
    FThread->Terminate();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(RequestsSent(), iPaused);
}

// --- ending ---

TEST_F(FrameUpdateThrdTest, NotConnectedThreadEndsWithoutSendingOrRendering) {
    ConnectClient(false); // no SetEncodings: Connected is false
    ASSERT_FALSE(FVnc.Connected());
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(iNotifications, 1);
    EXPECT_TRUE(FView.vRequestsAtRender.empty());
    RunFor(200);
    EXPECT_TRUE(FServer.ReceivedAfterHandshake().empty());
}

TEST_F(FrameUpdateThrdTest, ThreadWithoutConnectionObjectEnds) {
    StartThread(20, true, nullptr);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_TRUE(FView.vRequestsAtRender.empty());
}

TEST_F(FrameUpdateThrdTest, FailingUpdateEndsTheThreadAfterThatTurnsRender) {
    ConnectClient();
    // After the first two requests the server sends a message type the
    // client cannot follow; the update step that reads it fails.
    const size_t iBase = FServer.Received().size();
    FServer.AwaitReceived(iBase + 20);
    FServer.SendAsync(TRfbBytes{7});
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(iNotifications, 1);

    const auto& vAtRender = FView.vRequestsAtRender;
    ASSERT_GE(vAtRender.size(), 3u);
    // The failing turn still rendered, and no turn came after it.
    EXPECT_EQ(int64_t(vAtRender.size()), RequestsSent());
    EXPECT_EQ(vAtRender.back(), RequestsSent());
    RunFor(200);
    EXPECT_EQ(ParseRequests(FServer.ReceivedAfterHandshake()).size(), size_t(RequestsSent()));
}

TEST_F(FrameUpdateThrdTest, DisconnectAfterTerminateLetsPendingStepsFailHarmlessly) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    ASSERT_TRUE(WaitForRequests(3));
    // What the Disconnect command does: ask, then close at once.
    FThread->Terminate();
    FVnc.Disconnect();
    const int64_t iAtDisconnect = RequestsSent();
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(RequestsSent(), iAtDisconnect);
}

TEST_F(FrameUpdateThrdTest, TerminateBeforeTheFirstStepStillEndsPromptly) {
    ConnectClient();
    StartThread(60000, true, &FVnc);
    FThread->Terminate();
    ASSERT_TRUE(WaitForEnd());
    // The start-up steps already handed over still ran: one full request
    // and its render, and nothing after them.
    EXPECT_LE(RequestsSent(), 1);
    EXPECT_EQ(int64_t(FView.vRequestsAtRender.size()), RequestsSent());
}

// --- shutdown while the GUI thread does not run its event loop ---

TEST_F(FrameUpdateThrdTest, TerminateAndWaitWithAStepPendingNeitherBlocksNorRunsIt) {
    ConnectClient();
    StartThread(20, true, &FVnc);
    // The thread has handed over its connection test, but this thread runs
    // no event loop: a plain wait would deadlock here.
    std::this_thread::sleep_for(milliseconds(100));
    {
        TWatchdog Guard(kWaitMS);
        FThread->TerminateAndWait();
    }
    EXPECT_EQ(iNotifications, 1) << "notified before TerminateAndWait returned";
    EXPECT_TRUE(FThread.isNull()) << "free-on-terminate deletes at once";
    RunFor(300); // the abandoned step must not run later either
    EXPECT_EQ(iNotifications, 1);
    EXPECT_TRUE(FView.vRequestsAtRender.empty());
    EXPECT_EQ(RequestsSent(), 0);
}

TEST_F(FrameUpdateThrdTest, TerminateAndWaitWhileRunningKeepsAnObjectNotFreedOnTerminate) {
    ConnectClient();
    StartThread(20, false, &FVnc);
    ASSERT_TRUE(WaitForRequests(3));
    {
        TWatchdog Guard(kWaitMS);
        FThread->TerminateAndWait();
    }
    ASSERT_FALSE(FThread.isNull());
    EXPECT_TRUE(FThread->isFinished());
    EXPECT_EQ(iNotifications, 1);
    const size_t iRenders = FView.vRequestsAtRender.size();
    RunFor(300); // no second notification from the queued finished signal
    EXPECT_EQ(iNotifications, 1);
    EXPECT_EQ(FView.vRequestsAtRender.size(), iRenders);
    delete FThread.data();
}

TEST_F(FrameUpdateThrdTest, ThreadNeverStartedIsDeletedByTerminateAndWait) {
    FThread = new TFrameUpdateThrd;
    FThread->FreeOnTerminate = true;
    FThread->OnTerminate = [this](TFrameUpdateThrd*) { ++iNotifications; };
    FThread->TerminateAndWait();
    EXPECT_TRUE(FThread.isNull());
    EXPECT_EQ(iNotifications, 0);
}

} // namespace
