// The session on the scripted server: what each program's configuration puts
// on the wire after the handshake, the order of update requests when the
// caller drives the turns, a refused connection, and the end of the frame
// threads with the session.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include "pacing/FrameUpdateThrd.h"
#include "protocol/VNCProto.h"
#include "session/VNCSession.h"
#include "support/CoreEventLoop.h"
#include "support/ScriptedRfbServer.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Upper limit in milliseconds, not a fixed delay: RunUntil returns as soon as its condition holds,
// so a passing run doesn't spend these 20 seconds.
constexpr int kWaitMS = 20000;

QCoreApplication& App() {
    return CoreTestApp();
}

// Runs the event loop until Done() holds or kWaitMS has passed.
bool RunUntil(const std::function<bool()>& Done) {
    return RunEventLoopUntil(Done, kWaitMS);
}

// RFB SetPixelFormat, 20 bytes: type 0 and three bytes of padding, then 32 bits per pixel, depth
// 24, little-endian, true colour. The maxima are 16-bit big-endian (0, 255), the shifts 16, 8 and
// 0 for red, green and blue, and three bytes of padding close it.
TRfbBytes SetPixelFormat32() {
    return {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
}
// Same 20-byte layout with 8 bits per pixel and the true-colour flag at 0. Pixels are then colour
// map indexes, so the maxima and shifts have no meaning and stay zero.
TRfbBytes SetPixelFormat8() {
    return {0, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// RFB KeyEvent, 8 bytes: type 4, down flag 0, two bytes of padding and a 32-bit big-endian keysym.
// The parameter holds 16 bits, so the upper two keysym bytes are fixed at zero: 0xFFE1 ends the
// message as 0, 0, 0xFF, 0xE1.
TRfbBytes KeyRelease(uint16_t iKeysym) {
    return {4, 0, 0, 0, 0, 0, uint8_t(iKeysym >> 8), uint8_t(iKeysym)};
}

// RFB FramebufferUpdateRequest, 10 bytes, with the origin fixed at 0,0. Sizes go out high byte
// first: a width of 320 (0x0140) becomes 1, 64 and a height of 200 becomes 0, 200.
TRfbBytes UpdateRequest(bool bIncremental, uint16_t iWidth, uint16_t iHeight) {
    return {3,
            uint8_t(bIncremental),
            0,
            0,
            0,
            0,
            uint8_t(iWidth >> 8),
            uint8_t(iWidth),
            uint8_t(iHeight >> 8),
            uint8_t(iHeight)};
}

// Joins the messages without separators, as the server sees them in its byte stream, so a swapped
// or missing message shows up as a difference.
TRfbBytes Concat(std::initializer_list<TRfbBytes> vParts) {
    TRfbBytes v;
    for (const TRfbBytes& Part : vParts)
        AppendBytes(v, Part);
    return v;
}

// One row of the table: the options given to Connect and the exact bytes they must lead to. szName
// becomes part of the test's name, so gtest needs it unique and made of letters, digits or
// underscores.
struct TConfigurationCase {
    const char* szName;
    TVNCSession::TOptions Options;
    TRfbBytes vExpected; // everything after ClientInit, in order
};

// In the SetEncodings message (type 2) the fourth byte is the low half of the count, followed by
// four bytes per encoding. The window row lists Hextile 5, RRE 2, CopyRect 1 and Raw 0, in that
// order of preference; the snapshot row lists 5 and 0. Raw closes both lists although no option
// asks for it. The window row comes to 20 + 20 + 6 * 8 = 88 bytes, the snapshot row to 12 + 20 =
// 32.
const TConfigurationCase kConfigurationCases[] = {
    // The main window: every encoding, true colour, then the six releases.
    {"Window",
     {.bCopyRect = true,
      .bRRE = true,
      .bHextile = true,
      .bTrueColor = true,
      .bReleaseModifiers = true,
      .Extensions = {}},
     Concat({{2, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0},
             SetPixelFormat32(),
             KeyRelease(0xFFE1),
             KeyRelease(0xFFE2),
             KeyRelease(0xFFE3),
             KeyRelease(0xFFE4),
             KeyRelease(0xFFE9),
             KeyRelease(0xFFEA)})},
    // The snapshot tool: its encodings and colour mode, and no key at all.
    {"Snapshot",
     {.bCopyRect = false,
      .bRRE = false,
      .bHextile = true,
      .bTrueColor = false,
      .bReleaseModifiers = false,
      .Extensions = {}},
     Concat({{2, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0}, SetPixelFormat8()})},
};

class SessionConfiguration : public testing::TestWithParam<TConfigurationCase> {};

TEST_P(SessionConfiguration, SendsItsMessagesInOrderAfterTheHandshake) {
    const TConfigurationCase& c = GetParam();
    TScriptedRfbServer Srv;
    TVNCProto Vnc;
    TVNCSession Session(Vnc);

    ASSERT_TRUE(Session.Connect(QStringLiteral("127.0.0.1"), Srv.Port(), c.Options));
    ASSERT_TRUE(Srv.WaitForHandshake()) << Srv.HandshakeError();
    EXPECT_TRUE(Session.Negotiate());
    EXPECT_TRUE(Vnc.Connected());
    EXPECT_EQ(Vnc.TrueColor(), c.Options.bTrueColor);
    // Waiting for the expected size first lets slow delivery pass; the comparison after the pause
    // then covers the whole stream, so one byte too many fails as well.
    ASSERT_TRUE(Srv.WaitForReceivedAfterHandshake(c.vExpected.size()));
    // Nothing more follows: the update cycle has not begun.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(Srv.ReceivedAfterHandshake(), c.vExpected);
}

INSTANTIATE_TEST_SUITE_P(Programs, SessionConfiguration, testing::ValuesIn(kConfigurationCases),
                         [](const testing::TestParamInfo<TConfigurationCase>& Info) {
                             return Info.param.szName;
                         });

// Two connections run through the same session and protocol objects. What the first one left
// behind must not leak into the second, whose first request has to be non-incremental again. The
// server gets one handshake script per connection.
TEST(Session, CallerDrivenTurnsAskForTheWholeFrameFirstAndAgainAfterAReconnect) {
    TRfbHandshake Hs;
    Hs.ServerInit.iWidth = 320;
    Hs.ServerInit.iHeight = 200;
    TScriptedRfbServer Srv(std::vector<TRfbHandshake>{Hs, Hs});
    TVNCProto Vnc;
    TVNCSession Session(Vnc);
    TVNCSession::TOptions Options;
    Options.bReleaseModifiers = false;

    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        SCOPED_TRACE(iConnection);
        ASSERT_TRUE(Session.Connect(QStringLiteral("127.0.0.1"), Srv.Port(), Options));
        // The second argument is 1, then 2, so that the second pass waits for its own handshake
        // and is not satisfied by the first.
        ASSERT_TRUE(Srv.WaitForHandshake(kWaitMS, iConnection + 1)) << Srv.HandshakeError();
        ASSERT_TRUE(Session.Negotiate());
        std::vector<bool> vIncremental;
        for (int iTurn = 0; iTurn < 3; ++iTurn) {
            const TVNCSession::TTurn Turn = Session.Turn();
            EXPECT_TRUE(Turn.bOk);
            vIncremental.push_back(Turn.bIncremental);
        }
        EXPECT_EQ(vIncremental, (std::vector<bool>{false, true, true}));

        // With the encoding options left at their defaults only Raw is announced, a count of 1.
        // The total is 8 + 20 + 3 * 10 = 58 bytes, and each pass compares the bytes of its own
        // connection alone.
        const TRfbBytes vExpected = Concat({{2, 0, 0, 1, 0, 0, 0, 0},
                                            SetPixelFormat32(),
                                            UpdateRequest(false, 320, 200),
                                            UpdateRequest(true, 320, 200),
                                            UpdateRequest(true, 320, 200)});
        ASSERT_TRUE(Srv.WaitForReceivedAfterHandshake(vExpected.size()));
        EXPECT_EQ(Srv.ReceivedAfterHandshake(), vExpected);
        Vnc.Disconnect();
    }
}

// An empty list of security types is how an RFB 3.8 server refuses: it sends a count of zero and
// then a reason text, which must come out as LastError.
TEST(Session, RefusedConnectFailsWithTheServersReasonAndSendsNothingMore) {
    TRfbHandshake Hs;
    Hs.vSecurityTypes = {};
    Hs.sReason = "too many clients";
    TScriptedRfbServer Srv(Hs);
    TVNCProto Vnc;
    TVNCSession Session(Vnc);

    EXPECT_FALSE(Session.Connect(QStringLiteral("127.0.0.1"), Srv.Port(), TVNCSession::TOptions()));
    EXPECT_EQ(Vnc.LastError(), QStringLiteral("too many clients"));
    EXPECT_FALSE(Vnc.Connected());
    // Negotiating a connection that is not open sends nothing.
    EXPECT_FALSE(Session.Negotiate());
    ASSERT_TRUE(Srv.WaitForClientClose());
    EXPECT_EQ(Srv.Received(), ToBytes("RFB 003.008\n")) << "only the version reply went out";
}

TEST(Session, EndsEveryFrameThreadStillRunningWhenItGoes) {
    App();
    TScriptedRfbServer Srv(std::vector<TRfbHandshake>{TRfbHandshake(), TRfbHandshake()});
    TVNCProto Vnc;
    auto pSession = std::make_unique<TVNCSession>(Vnc);
    std::vector<TFrameUpdateThrd*> vEnded;
    // The hook records the ended threads by address, so the end of the test can tell that each was
    // reported once.
    pSession->OnFrameThreadEnded = [&](TFrameUpdateThrd* Thrd) { vEnded.push_back(Thrd); };

    ASSERT_TRUE(pSession->Connect(QStringLiteral("127.0.0.1"), Srv.Port(), TVNCSession::TOptions()));
    ASSERT_TRUE(Srv.WaitForHandshake()) << Srv.HandshakeError();
    ASSERT_TRUE(pSession->Negotiate());
    QPointer<TFrameUpdateThrd> First = pSession->StartFrameThread(nullptr, 7);
    EXPECT_EQ(First->iTargetFrameIntervalMS.load(), 142u) << "1000 div 7";
    EXPECT_EQ(First->vncCli, &Vnc);
    // Its first two requests: the whole frame, then the changes.
    const size_t iNegotiation = 8 + 20 + 6 * 8;
    ASSERT_TRUE(RunUntil([&] { return Srv.ReceivedAfterHandshake().size() >= iNegotiation + 20; }));
    const TRfbBytes vAfter = Srv.ReceivedAfterHandshake();
    EXPECT_EQ(TRfbBytes(vAfter.begin() + long(iNegotiation), vAfter.begin() + long(iNegotiation + 20)),
              Concat({UpdateRequest(false, 64, 48), UpdateRequest(true, 64, 48)}));

    // A new connection as the window makes one: the old thread is asked to
    // end but not waited for, and neither thread gets to run a step.
    First->Terminate();
    Vnc.Disconnect();
    ASSERT_TRUE(pSession->Connect(QStringLiteral("127.0.0.1"), Srv.Port(), TVNCSession::TOptions()));
    ASSERT_TRUE(Srv.WaitForHandshake(kWaitMS, 2)) << Srv.HandshakeError();
    ASSERT_TRUE(pSession->Negotiate());
    QPointer<TFrameUpdateThrd> Second = pSession->StartFrameThread(nullptr, 20);
    // Plain addresses are kept because a QPointer turns null when its object is destroyed. After
    // the reset they serve only for comparison and must not be dereferenced.
    TFrameUpdateThrd* const pFirst = First.data();
    TFrameUpdateThrd* const pSecond = Second.data();

    // Destroying the session has to end both threads, the one already asked to terminate and the
    // one just started, and delete their objects before it returns: the null checks follow with no
    // event loop run between.
    pSession.reset();
    EXPECT_TRUE(First.isNull());
    EXPECT_TRUE(Second.isNull());
    EXPECT_EQ(vEnded.size(), 2u);
    EXPECT_EQ(std::count(vEnded.begin(), vEnded.end(), pFirst), 1);
    EXPECT_EQ(std::count(vEnded.begin(), vEnded.end(), pSecond), 1);
    Vnc.Disconnect();
}

} // namespace
