// The throughput tick: the three figures, the first tick of a new connection,
// and the end of a connection whose frame thread has ended by itself.
#include <QLabel>
#include <QPointer>
#include <QStatusBar>

#include "StatusTestSupport.h"
#include "pacing/FrameUpdateThrd.h"

namespace {

using namespace uitest;

// Calls the window's throughput handler directly, so each test decides when a tick happens, and
// compares the three status labels with the client's counters. The window keeps the totals seen at
// the previous tick; a tick shows the growth since then and stores the new totals. Some tests
// overwrite those stored totals to create extreme differences. The last two end the frame thread
// and watch the connection close.
class StatusThroughputTest : public TStatusTest {
  protected:
    void Tick() { Wnd().tmrThroughputTimer(); }
    QString Recv() { return Wnd().lblRecvBPS->text(); }
    QString Sent() { return Wnd().lblSendBPS->text(); }
    QString Fps() { return Wnd().lblRecvFPS->text(); }
};

TEST_F(StatusThroughputTest, NotConnectedShowsZeroOnEveryTick) {
    // A placeholder no tick would produce: a handler that left the label alone would fail the
    // first check.
    Wnd().lblRecvBPS->setText(QStringLiteral("x"));
    for (int i = 0; i < 2; ++i) {
        Tick();
        EXPECT_EQ(Sent(), QStringLiteral("0 B/s"));
        EXPECT_EQ(Recv(), QStringLiteral("0 B/s"));
        EXPECT_EQ(Fps(), QStringLiteral("0 FPS"));
    }
}

TEST_F(StatusThroughputTest, TickShowsTheGrowthSinceThePreviousTick) {
    QLocale::setDefault(QLocale::c());
    Connect(160, 120);
    // Moves the stored totals past the handshake traffic, so the next tick counts little more than
    // the two frames.
    Tick();
    const int64_t iRecv0 = Wnd().vncCli->BytesReceived();
    const int64_t iFrames0 = Wnd().vncCli->FramesReceived();

    // Two frames of 160 x 120 raw pixels: 153600 bytes of pixels and headers.
    SendFrame(TestPattern(160, 120, 1));
    SendFrame(TestPattern(160, 120, 2));
    const int64_t iRecv = Wnd().vncCli->BytesReceived();
    const int64_t iSent = Wnd().vncCli->BytesSent();
    const int64_t iFrames = Wnd().vncCli->FramesReceived();
    // Must be read before the next tick, which overwrites it.
    const int64_t iSentBefore = Wnd().iLastSent;
    // Only a lower bound, because message headers come on top of the 2 * 160 * 120 * 4 = 153600
    // pixel bytes.
    ASSERT_GE(iRecv - iRecv0, 2 * 160 * 120 * 4);
    ASSERT_GE(iFrames - iFrames0, 2);

    Tick(); // nothing else runs between the samples above and the tick
    EXPECT_EQ(Recv(), TVelkVNCWnd::FormatByteRate(int(iRecv - iRecv0)));
    EXPECT_TRUE(Recv().endsWith(QStringLiteral(" KB/s"))) << Recv().toStdString();
    EXPECT_EQ(Sent(), TVelkVNCWnd::FormatByteRate(int(iSent - iSentBefore)));
    EXPECT_EQ(Fps(), QString::number(iFrames - iFrames0) + QStringLiteral(" FPS"));
    EXPECT_EQ(Wnd().iLastRecv, iRecv);
    EXPECT_EQ(Wnd().iLastSent, iSent);
    EXPECT_EQ(Wnd().iLastFrames, iFrames);
}

TEST_F(StatusThroughputTest, FirstTickOfANewConnectionIsNeverNegative) {
    // The samples of a long earlier connection, far above the new counters.
    Wnd().iLastRecv = int64_t(1) << 40;
    // The new connection has sent far less than this, so a plain subtraction would give a negative
    // rate.
    Wnd().iLastSent = 5'000'000;
    Connect();
    Tick();
    EXPECT_EQ(Recv(), QStringLiteral("0 B/s"));
    EXPECT_EQ(Sent(), QStringLiteral("0 B/s"));
    EXPECT_EQ(Wnd().iLastRecv, Wnd().vncCli->BytesReceived()) << "the next tick measures from here";
}

TEST_F(StatusThroughputTest, GrowthBeyondTheIntRangeShowsTheLargestRate) {
    Connect();
    // Puts the last sample 2^33 bytes below the counter. INT32_MAX is 2^31 - 1, and merely keeping
    // the low 32 bits of 2^33 would show 0.
    Wnd().iLastRecv = Wnd().vncCli->BytesReceived() - (int64_t(1) << 33);
    Tick();
    EXPECT_EQ(Recv(), TVelkVNCWnd::FormatByteRate(INT32_MAX));
}

TEST_F(StatusThroughputTest, ConnectionOfAFrameThreadThatEndsByItselfIsClosedAtOnce) {
    Connect();
    Tick();
    EXPECT_TRUE(Wnd().vncCli->Connected()) << "a running thread keeps its connection";
    const QString sDisconnectedCaption = QCoreApplication::applicationName();
    // Without this difference the caption check after the disconnect would prove nothing.
    ASSERT_NE(Wnd().windowTitle(), sDisconnectedCaption);

    // The thread ends by itself while the server keeps the connection open.
    Wnd().FrameUpd->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr; }));
    // Checked without a tick in between: the connection must already be closed once FrameUpd is
    // null.
    EXPECT_FALSE(Wnd().vncCli->Connected());
    EXPECT_TRUE(Srv->WaitForClientClose());
    EXPECT_EQ(Wnd().windowTitle(), sDisconnectedCaption);
    EXPECT_TRUE(Wnd().ToolbarReflectionOn());
    ASSERT_NE(Wnd().statusBar(), nullptr);
    EXPECT_TRUE(Wnd().statusBar()->currentMessage().startsWith(QStringLiteral("Disconnected from ")))
        << Wnd().statusBar()->currentMessage().toStdString();
    // A tick after the end must cope with the null FrameUpd.
    Tick();
    EXPECT_FALSE(Wnd().vncCli->Connected());
}

TEST_F(StatusThroughputTest, TimerRunsTheTickEverySecond) {
    // Stopping the timers in SetUp leaves their intervals readable, in milliseconds.
    EXPECT_EQ(Wnd().tmrThroughput->interval(), 1000);
    EXPECT_EQ(Wnd().tmrUglyPollClipboard->interval(), 500);
    Connect();
    QPointer<TFrameUpdateThrd> Thrd(Wnd().FrameUpd);
    Wnd().FrameUpd->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().FrameUpd == nullptr; }));
    Wnd().tmrThroughput->start();
    EXPECT_TRUE(WaitUntil([&] { return Srv->ClientClosed(); }, 5000)) << "closed within a tick or so";
}

} // namespace
