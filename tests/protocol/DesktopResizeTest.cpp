// The remote desktop asked to take the view's size (SetDesktopSize) against
// the scripted server: nothing goes out before the server has sent an
// ExtendedDesktopSize rectangle, the server's screen ids are kept, one
// request at a time with the newest wish sent at the answer, no request for
// the size the desktop has, every refusal named in the log and not
// repeated, and answers nobody waits for or hostile ones handled. Then the
// layouts asked for, by wish and by the server's screens.

#include <chrono>
#include <memory>
#include <thread>

#include <QStringList>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// The size the handshake announces, so a wish for 64 x 48 asks for what the desktop already has.
constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 48;
// SetEncodings with Raw, ExtendedDesktopSize and DesktopSize (4 + 3 * 4
// bytes) and SetPixelFormat (20 bytes).
constexpr size_t kSetupBytes = 16 + 20;
// Reasons of an ExtendedDesktopSize rectangle: 0 marks a change from the server's side, 1 the
// answer to this client's own request. The same layout under a different reason must therefore be
// handled differently.
constexpr uint16_t kReasonServer = 0;
constexpr uint16_t kReasonThisClient = 1;

// One update holding a single rectangle. The status matters with kReasonThisClient, where 0 grants
// the request and another value refuses it.
TRfbBytes ExtendedDesktopSizeUpdate(uint16_t iReason, uint16_t iStatus, uint16_t w, uint16_t h,
                                    const std::vector<TRemoteScreen>& vScreens) {
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).ExtendedDesktopSizeRect(iReason, iStatus, w, h, vScreens);
    return b.Take();
}

// The request as it must appear on the wire: type 251, a padding byte, width, height, the screen
// count and another padding byte make 8 bytes, and each screen adds 16. One screen gives the 24
// bytes the tests wait for, two give 40.
TRfbBytes SetDesktopSize(uint16_t w, uint16_t h, const std::vector<TRemoteScreen>& vScreens) {
    TRfbStreamBuilder b(4);
    b.U8(251).U8(0).U16(w).U16(h).U8(uint8_t(vScreens.size())).U8(0).Screens(vScreens);
    return b.Take();
}

// With no monitors the wish means one screen covering the whole w x h area.
TDesktopLayoutWish Wish(int w, int h, std::vector<TScreenArea> vMonitors = {}) {
    return TDesktopLayoutWish{w, h, std::move(vMonitors)};
}

// A client on a real socket, driven from the test's own thread: it reads when Play or a test calls
// ReadArrived. A test calls Connect first, then ServerTakesRequests to let requests go out, and
// then compares the result of Sent with the exact bytes of a request.
class DesktopResize : public ::testing::Test {
  protected:
    // Created in Connect rather than with the fixture, so a test that loses its connection can
    // connect again to a fresh server.
    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto Vnc;
    QStringList vLog;

    // Turns on one of two switches: bResizeRemoteToWindow, which lets wishes go out as requests,
    // or bRemoteResize, which only follows the server's resizes. The setup is 36 bytes long either
    // way.
    void Connect(bool bFollowWindow = true) {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = kWidth;
        hs.ServerInit.iHeight = kHeight;
        Server = std::make_unique<TScriptedRfbServer>(hs);
        Vnc.SetLogFunc([this](const QString& sLine) { vLog << sLine; });
        ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        TProtocolExtensions Extensions;
        Extensions.bResizeRemoteToWindow = bFollowWindow;
        Extensions.bRemoteResize = !bFollowWindow;
        Vnc.SetExtensions(Extensions);
        ASSERT_TRUE(Vnc.SetEncodings());
        Vnc.SetTrueColor(true);
        ASSERT_TRUE(Vnc.SetPixelFormat());
        // The setup must have arrived whole before the mark is taken; bytes of it coming later
        // would look like a resize request to Sent. The log is emptied for the same reason, so
        // that tests see only lines written after the setup.
        ASSERT_TRUE(Server->WaitForReceivedAfterHandshake(kSetupBytes));
        FMark = Server->ReceivedAfterHandshake().size();
        vLog.clear();
    }

    // The server's update, read whole by the client.
    void Play(const TRfbBytes& vUpdate) {
        // The update counts as read once the byte counter has grown by its size. A turn that finds
        // nothing, or only part of the message, must still return true, so the loop keeps trying
        // for up to 20 seconds.
        const int64_t iTarget = Vnc.BytesReceived() + int64_t(vUpdate.size());
        ASSERT_TRUE(Server->Send(vUpdate));
        const auto tEnd = TClock::now() + 20s;
        while (Vnc.BytesReceived() < iTarget) {
            ASSERT_TRUE(Vnc.ReadArrived()) << Vnc.FailureReason().toStdString();
            ASSERT_LT(TClock::now(), tEnd) << "the update was not read";
            std::this_thread::sleep_for(5ms);
        }
    }

    // What the client sent since the last call, once n bytes have come (and
    // a little more time for bytes that should not have come).
    TRfbBytes Sent(size_t n) {
        // With n = 0 the wait is already satisfied and the pause does the work: Sent(0).empty()
        // means nothing went out within 50 ms. All new bytes are returned, not just n, so a second
        // request sent by mistake fails the comparison too.
        EXPECT_TRUE(Server->WaitForReceivedAfterHandshake(FMark + n));
        std::this_thread::sleep_for(50ms);
        const TRfbBytes v = Server->ReceivedAfterHandshake();
        const TRfbBytes vNew(v.begin() + std::ptrdiff_t(FMark), v.end());
        FMark = v.size();
        return vNew;
    }

    // The server has sent its layout: one screen of the frame's size.
    void ServerTakesRequests(uint32_t iScreenId = 7) {
        // The layout has the size the frame already has, so nothing changes in the picture; what
        // the client gains is the screen id that later requests must repeat.
        Play(ExtendedDesktopSizeUpdate(kReasonServer, 0, kWidth, kHeight,
                                       {{iScreenId, 0, 0, kWidth, kHeight, 0}}));
    }

  private:
    // Position in the bytes received after the handshake. Everything before it is setup or was
    // already returned by Sent, so each byte is reported once.
    size_t FMark = 0;
};

} // namespace

// The wish is made too early and has to be held, not dropped: the server's first rectangle alone
// sets it off, without a second wish. A held wish does not count as pending; only a request that
// was sent does, until its answer comes.
TEST_F(DesktopResize, AskedOnceTheServerHasShownItTakesTheRequestWithItsScreenId) {
    Connect();
    Vnc.WishDesktopLayout(Wish(1300, 900));
    EXPECT_TRUE(Sent(0).empty()) << "SetDesktopSize before any ExtendedDesktopSize";
    EXPECT_FALSE(Vnc.DesktopLayoutPending());

    ServerTakesRequests(7);
    EXPECT_EQ(Sent(24), SetDesktopSize(1300, 900, {{7, 0, 0, 1300, 900, 0}}));
    EXPECT_TRUE(Vnc.DesktopLayoutPending());

    Play(ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 1300, 900, {{7, 0, 0, 1300, 900, 0}}));
    EXPECT_FALSE(Vnc.DesktopLayoutPending());
    EXPECT_EQ(Vnc.Width(), 1300);
    EXPECT_EQ(Vnc.Height(), 900);
    EXPECT_TRUE(vLog.contains(QStringLiteral("Remote desktop resized to 1300 x 900")))
        << vLog.join(u'\n').toStdString();
}

// While 800 x 600 is unanswered, 900 x 700 is replaced by 1000 x 750 and never reaches the server.
// The change with reason 2 must not end the wait, or the newest wish would go out before the real
// answer.
TEST_F(DesktopResize, OneRequestAtATimeAndTheNewestWishAtTheAnswer) {
    Connect();
    ServerTakesRequests();
    Vnc.WishDesktopLayout(Wish(800, 600));
    EXPECT_EQ(Sent(24), SetDesktopSize(800, 600, {{7, 0, 0, 800, 600, 0}}));
    Vnc.WishDesktopLayout(Wish(900, 700));
    Vnc.WishDesktopLayout(Wish(1000, 750));
    EXPECT_TRUE(Sent(0).empty()) << "a request while one is unanswered";

    // A change the server makes for another reason is no answer.
    Play(ExtendedDesktopSizeUpdate(2, 0, 640, 480, {{7, 0, 0, 640, 480, 0}}));
    EXPECT_TRUE(Sent(0).empty());
    Play(ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 800, 600, {{7, 0, 0, 800, 600, 0}}));
    EXPECT_EQ(Sent(24), SetDesktopSize(1000, 750, {{7, 0, 0, 1000, 750, 0}}));
}

// No request means no answer to wait for, so the layout must not be left pending.
TEST_F(DesktopResize, NothingForTheSizeTheDesktopHas) {
    Connect();
    ServerTakesRequests();
    Vnc.WishDesktopLayout(Wish(kWidth, kHeight));
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_FALSE(Vnc.DesktopLayoutPending());
}

// The server's own resizes are followed, but no request goes out.
TEST_F(DesktopResize, NothingWithTheSwitchOff) {
    // With the switch off the wish for 1300 x 900 stays unsent even when the server's rectangle
    // arrives, while the frame still follows the server to 100 x 80. That resize answers no
    // request and leaves no line in the log.
    Connect(false);
    ServerTakesRequests();
    Vnc.WishDesktopLayout(Wish(1300, 900));
    Play(ExtendedDesktopSizeUpdate(kReasonServer, 0, 100, 80, {{7, 0, 0, 100, 80, 0}}));
    EXPECT_EQ(Vnc.Width(), 100);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_TRUE(vLog.isEmpty()) << vLog.join(u'\n').toStdString();
}

// The extensions are copied from the client so that one switch changes and the others stay.
// SetExtensions itself must send the wish kept since before; the exact 24 bytes also show that no
// other message goes out with it.
TEST_F(DesktopResize, ASwitchTurnedOnLiveSendsTheStandingWish) {
    Connect(false);
    ServerTakesRequests();
    Vnc.WishDesktopLayout(Wish(1024, 768));
    EXPECT_TRUE(Sent(0).empty());
    TProtocolExtensions On = Vnc.Extensions();
    On.bResizeRemoteToWindow = true;
    Vnc.SetExtensions(On);
    EXPECT_EQ(Sent(24), SetDesktopSize(1024, 768, {{7, 0, 0, 1024, 768, 0}}));
}

// The server has one screen, 0x10, so the second monitor needs an id not in use, here 0x11. The
// widths 1920 and 1024 add up to 2944, and the second screen keeps its own height of 768 under the
// desktop's 1080.
TEST_F(DesktopResize, TwoMonitorsAskForTwoScreensTheFirstKeepingTheServersId) {
    Connect();
    ServerTakesRequests(0x10);
    Vnc.WishDesktopLayout(Wish(2944, 1080, {{0, 0, 1920, 1080}, {1920, 0, 1024, 768}}));
    EXPECT_EQ(Sent(8 + 2 * 16),
              SetDesktopSize(2944, 1080, {{0x10, 0, 0, 1920, 1080, 0}, {0x11, 1920, 0, 1024, 768, 0}}));
}

// A status the server refuses with, and the words the log must give for it after the fixed
// beginning of the line.
struct TRefusalCase {
    uint16_t iStatus;
    const char* pReason;
};

// Adds the parameter to the plain fixture, which the TEST_F cases use without one.
class DesktopResizeRefused : public DesktopResize, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(DesktopResizeRefused, NamedInTheLogNotRepeatedAndTheSizeStays) {
    const TRefusalCase& Case = GetParam();
    Connect();
    ServerTakesRequests();
    Vnc.WishDesktopLayout(Wish(1300, 900));
    EXPECT_EQ(Sent(24).size(), 24u);
    // Emptied so that comparing the whole list proves the refusal writes exactly one line.
    vLog.clear();
    // The refusal carries the unchanged layout.
    Play(ExtendedDesktopSizeUpdate(kReasonThisClient, Case.iStatus, kWidth, kHeight,
                                   {{7, 0, 0, kWidth, kHeight, 0}}));
    EXPECT_EQ(vLog, QStringList{QStringLiteral("The server refused to resize the remote desktop: ") +
                                QString::fromUtf8(Case.pReason)});
    EXPECT_EQ(Vnc.Width(), kWidth);
    // The refusal ends the wait but the refused wish is remembered: 1300 x 900 stays unsent even
    // when the server shows its layout again. A width of 1280 makes it a different wish, which is
    // sent.
    EXPECT_FALSE(Vnc.DesktopLayoutPending());
    // The same wish again, or a change of the server's, asks nothing.
    Vnc.WishDesktopLayout(Wish(1300, 900));
    Play(ExtendedDesktopSizeUpdate(kReasonServer, 0, kWidth, kHeight, {{7, 0, 0, kWidth, kHeight, 0}}));
    EXPECT_TRUE(Sent(0).empty());
    // A new one does.
    Vnc.WishDesktopLayout(Wish(1280, 900));
    EXPECT_EQ(Sent(24), SetDesktopSize(1280, 900, {{7, 0, 0, 1280, 900, 0}}));
}

// Status 200 has no text of its own, so the log must show its number.
INSTANTIATE_TEST_SUITE_P(Statuses, DesktopResizeRefused,
                         ::testing::Values(TRefusalCase{1, "resizing is prohibited"},
                                           TRefusalCase{2, "out of resources"},
                                           TRefusalCase{3, "invalid screen layout"},
                                           TRefusalCase{200, "unknown reason 200"}));

// Reason 1 with nothing pending. The refusal's 10 x 10 must not end up as the frame's size,
// whereas the grant's 200 x 100 is taken over.
TEST_F(DesktopResize, AnswersNobodyWaitsForAreReadAndLeft) {
    Connect();
    ServerTakesRequests();
    // A refusal and a grant of requests never made: the grant's size is the
    // server's news all the same; neither is logged as an answer.
    Play(ExtendedDesktopSizeUpdate(kReasonThisClient, 3, 10, 10, {}));
    Play(ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 200, 100, {{7, 0, 0, 200, 100, 0}}));
    EXPECT_EQ(Vnc.Width(), 200);
    EXPECT_TRUE(vLog.isEmpty()) << vLog.join(u'\n').toStdString();
    // An answer cut in pieces is read once whole.
    Vnc.WishDesktopLayout(Wish(300, 200));
    EXPECT_EQ(Sent(24).size(), 24u);
    const TRfbBytes vAnswer =
        ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 300, 200, {{7, 0, 0, 300, 200, 0}});
    // Play sends an update in one go, so the reading loop is repeated here for an answer in
    // pieces. Running out of time does not fail in the loop itself; the width check after it does.
    Server->SendSplit(vAnswer, 5, 20);
    const int64_t iTarget = Vnc.BytesReceived() + int64_t(vAnswer.size());
    const auto tEnd = TClock::now() + 20s;
    while (Vnc.BytesReceived() < iTarget && TClock::now() < tEnd) {
        ASSERT_TRUE(Vnc.ReadArrived());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(Vnc.Width(), 300);
    EXPECT_FALSE(Vnc.DesktopLayoutPending());
}

// Each case needs a connection of its own, because the answer must end it. The request goes out
// first, so the bad layout arrives as the answer the client is waiting for.
TEST_F(DesktopResize, HostileAnswersEndTheConnectionWithAReason) {
    const struct {
        const char* pWhat;
        TRfbBytes vUpdate;
        const char* pReason;
    } Cases[] = {
        {"too many screens",
         ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 100, 100, std::vector<TRemoteScreen>(65)),
         "screens"},
        {"a size no frame holds", ExtendedDesktopSizeUpdate(kReasonThisClient, 0, 65535, 65535, {}),
         "larger than this viewer can show"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.pWhat);
        Connect();
        ServerTakesRequests();
        Vnc.WishDesktopLayout(Wish(1300, 900));
        EXPECT_EQ(Sent(24).size(), 24u);
        ASSERT_TRUE(Server->Send(Case.vUpdate));
        bool bFailed = false;
        // The bad answer may take several turns to arrive, so turns that succeed are repeated
        // until one fails or 20 seconds pass.
        for (const auto tEnd = TClock::now() + 20s; !bFailed && TClock::now() < tEnd;) {
            bFailed = !Vnc.ReadArrived();
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(bFailed);
        EXPECT_TRUE(Vnc.FailureReason().contains(QString::fromUtf8(Case.pReason)))
            << Vnc.FailureReason().toStdString();
        Vnc.Disconnect();
    }
}

// --- the layouts asked for ---

TEST(DesktopLayoutForWish, SizesAndMonitorsCutToTheLimitsWithTheServersIds) {
    // The first screen carries a flag of 1 while the expected layouts have 0 throughout: ids are
    // taken over from the server, flags are not.
    const std::vector<TRemoteScreen> vServer = {{5, 0, 0, 800, 600, 1}, {9, 800, 0, 800, 600, 0}};
    // A side is held between 1 and 16384, so -4 becomes 1 and 40000 becomes 16384. Monitors are
    // clipped to the wished area: in 150 x 100, one at x = -50 and 100 wide keeps the columns 0 to
    // 49, its height of 120 becomes 100, and one starting at x = 200 lies outside and is dropped.
    // Ids 5 and 9 are used in order, and the third screen gets the unused 10.
    const struct {
        const char* pWhat;
        TDesktopLayoutWish Wish;
        std::vector<TRemoteScreen> vServer;
        TDesktopLayout Expected;
    } Cases[] = {
        {"one screen, a fresh id without the server's",
         Wish(1300, 900),
         {},
         {1300, 900, {{0, 0, 0, 1300, 900, 0}}}},
        {"one screen keeps the first id", Wish(1300, 900), vServer, {1300, 900, {{5, 0, 0, 1300, 900, 0}}}},
        {"no size is 1 x 1", Wish(0, -4), {}, {1, 1, {{0, 0, 0, 1, 1, 0}}}},
        {"beyond the frame's limit", Wish(40000, 20000), {}, {16384, 16384, {{0, 0, 0, 16384, 16384, 0}}}},
        {"three monitors: ids in order, then unused",
         Wish(300, 100, {{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}),
         vServer,
         {300, 100, {{5, 0, 0, 100, 100, 0}, {9, 100, 0, 100, 100, 0}, {10, 200, 0, 100, 100, 0}}}},
        {"monitors cut to the area, empty ones dropped",
         Wish(150, 100, {{-50, 0, 100, 120}, {200, 0, 100, 100}}),
         {},
         {150, 100, {{0, 0, 0, 50, 100, 0}}}},
        {"no monitor left: one screen",
         Wish(150, 100, {{500, 500, 10, 10}}),
         {},
         {150, 100, {{0, 0, 0, 150, 100, 0}}}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.pWhat);
        const TDesktopLayout Layout = DesktopLayout::ForWish(Case.Wish, Case.vServer);
        EXPECT_EQ(Layout.iWidth, Case.Expected.iWidth);
        EXPECT_EQ(Layout.iHeight, Case.Expected.iHeight);
        EXPECT_EQ(Layout.vScreens, Case.Expected.vScreens);
    }
    // Forty equal monitors are not merged into one; the list is cut at kMaxScreens.
    std::vector<TScreenArea> vMany(40, TScreenArea{0, 0, 10, 10});
    EXPECT_EQ(DesktopLayout::ForWish(Wish(10, 10, vMany), {}).vScreens.size(),
              size_t(DesktopLayout::kMaxScreens));
}
