// Connection, version exchange, ServerInit and the connection state of TVNCProto.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

// Polls cond every few milliseconds for at most iTimeoutMS.
template <typename F> bool Eventually(F cond, int iTimeoutMS = 5000) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TRfbBytes Prefix(const TRfbBytes& v, size_t n) {
    return TRfbBytes(v.begin(), v.begin() + long(std::min(n, v.size())));
}

// A connection made Ready (encodings sent) whose bytes are received by the
// reads of the owner's thread or, with bBackground, by the background I/O.
::testing::AssertionResult OpenReady(TVNCProto& vnc, const TScriptedRfbServer& srv, bool bBackground) {
    if (!vnc.Connect(kLocalHost, srv.Port()) || !vnc.SetEncodings())
        return ::testing::AssertionFailure() << "the connection did not become Ready";
    if (bBackground && !vnc.StartBackgroundIO())
        return ::testing::AssertionFailure() << "background I/O did not start";
    return ::testing::AssertionSuccess();
}

const char* IOName(bool bBackground) {
    return bBackground ? "background I/O" : "reads of the owner's thread";
}

} // namespace

// --- version exchange ---

struct TVersionCase {
    const char* sGreeting;
    const char* sReply;
    TRFBVer Ver;
    int64_t iReceived; // the greeting line without its end
};

class HandshakeVersion : public ::testing::TestWithParam<TVersionCase> {};

TEST_P(HandshakeVersion, AnswersAndCountsTheGreeting) {
    const TVersionCase& c = GetParam();
    TRfbHandshake hs;
    hs.sVersionLine = c.sGreeting;
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port())) << srv.HandshakeError();
    EXPECT_EQ(Prefix(srv.Received(), 12), ToBytes(c.sReply));
    EXPECT_EQ(vnc.RFBVersion(), c.Ver);
    EXPECT_EQ(vnc.BytesReceived(), c.iReceived);
    EXPECT_EQ(vnc.BytesSent(), 12);
}

INSTANTIATE_TEST_SUITE_P(
    Greetings, HandshakeVersion,
    ::testing::Values(TVersionCase{"RFB 003.003\n", "RFB 003.003\n", TRFBVer::VER3_3, 11},
                      TVersionCase{"RFB 003.005\n", "RFB 003.003\n", TRFBVer::VER3_3, 11},
                      TVersionCase{"RFB 003.006\n", "RFB 003.003\n", TRFBVer::VER3_3, 11},
                      TVersionCase{"RFB 003.007\n", "RFB 003.007\n", TRFBVer::VER3_7, 11},
                      TVersionCase{"RFB 003.008\n", "RFB 003.008\n", TRFBVer::VER3_8, 11},
                      TVersionCase{"RFB 003.889\n", "RFB 003.008\n", TRFBVer::VER3_8, 11},
                      TVersionCase{"RFB 004.001\n", "RFB 003.008\n", TRFBVer::VER3_8, 11},
                      TVersionCase{"RFB 003.008\r\n", "RFB 003.008\n", TRFBVer::VER3_8, 11},
                      TVersionCase{"RFB 003.003\r\n", "RFB 003.003\n", TRFBVer::VER3_3, 11},
                      TVersionCase{"RFB 003.007 \n", "RFB 003.008\n", TRFBVer::VER3_8, 12},
                      TVersionCase{"RFB 003.003xyz\n", "RFB 003.008\n", TRFBVer::VER3_8, 14},
                      TVersionCase{"RFB 003\n", "RFB 003.008\n", TRFBVer::VER3_8, 7},
                      TVersionCase{"RFB \n", "RFB 003.008\n", TRFBVer::VER3_8, 4}));

TEST(Handshake, GreetingNotStartingWithRfbIsRefusedWithoutAReply) {
    for (const char* sGreeting :
         {"XFB 003.008\n", "rfb 003.008\n", "RFB003.008\n", "\n", "HTTP/1.1 400\r\n"}) {
        SCOPED_TRACE(sGreeting);
        TRfbHandshake hs;
        hs.bRawOnly = true;
        hs.vScript = {TScriptStep::SendBytes(ToBytes(sGreeting))};
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_TRUE(srv.WaitForClientClose());
        EXPECT_TRUE(srv.Received().empty());
        EXPECT_FALSE(vnc.Initialized());
    }
}

TEST(Handshake, OverlongGreetingFailsAndCloses) {
    TRfbHandshake hs;
    hs.bRawOnly = true;
    hs.vScript = {TScriptStep::SendBytes(TRfbBytes(TTCPClient::kMaxLineLength + 100, 'A'))};
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_TRUE(srv.WaitForClientClose());
    EXPECT_TRUE(srv.Received().empty());
}

// --- ServerInit ---

TEST(Handshake, ServerInitFieldsAndFrameBitmap) {
    TRfbHandshake hs;
    hs.ServerInit.iWidth = 1024;
    hs.ServerInit.iHeight = 768;
    hs.ServerInit.iBitsPerPixel = 16;
    hs.ServerInit.iDepth = 15;
    hs.ServerInit.iBigEndian = 7;
    hs.ServerInit.iTrueColor = 0x80;
    hs.ServerInit.sName = "";
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_EQ(vnc.Width(), 1024);
    EXPECT_EQ(vnc.Height(), 768);
    EXPECT_EQ(vnc.BitsPerPixel(), 16);
    EXPECT_EQ(vnc.ColorDepth(), 15);
    EXPECT_TRUE(vnc.TrueColor());
    EXPECT_TRUE(vnc.DesktopName().isEmpty());
    ASSERT_NE(vnc.FFrameBuf, nullptr);
    EXPECT_EQ(vnc.FFrameBuf->Width(), 1024);
    EXPECT_EQ(vnc.FFrameBuf->Height(), 768);
    EXPECT_EQ(vnc.FrameBufColor(0), 0xFF000000u);
    // ClientInit asks to share the desktop.
    ASSERT_TRUE(srv.WaitForHandshake());
    const TRfbBytes v = srv.Received();
    ASSERT_EQ(v.size(), 14u); // version reply, chosen type, ClientInit
    EXPECT_EQ(v[13], 1);
}

TEST(Handshake, LargeUnsignedSizesAndLatin1Name) {
    TRfbHandshake hs;
    hs.ServerInit.iWidth = 65535;
    hs.ServerInit.iHeight = 2;
    hs.ServerInit.iTrueColor = 0;
    hs.ServerInit.sName = "Caf\xE9 \xFF";
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_EQ(vnc.Width(), 65535);
    EXPECT_EQ(vnc.Height(), 2);
    EXPECT_FALSE(vnc.TrueColor());
    EXPECT_EQ(vnc.DesktopName(), QString::fromUtf8("Caf\u00E9 \u00FF"));
    EXPECT_EQ(vnc.FFrameBuf->Width(), 65535);
}

// Declared name lengths: a top bit or 0 means no name; above the limit fails
// at once (no allocation, no waiting for bytes); a name of exactly the limit
// is taken.
TEST(Handshake, NameLengthBounds) {
    struct TCase {
        uint32_t iDeclared;
        size_t iSent;
        bool bOk;
        int iNameLength;
    };
    const TCase vCases[] = {
        {0xFFFFFFFFu, 0, true, 0},
        {0x80000000u, 0, true, 0},
        {0, 0, true, 0},
        {TVNCProto::kMaxTextLength, TVNCProto::kMaxTextLength, true, int(TVNCProto::kMaxTextLength)},
        {TVNCProto::kMaxTextLength + 1, 16, false, 0},
        {0x7FFFFFFFu, 16, false, 0},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.iDeclared);
        TRfbHandshake hs;
        hs.ServerInit.sName = std::string(c.iSent, 'n');
        hs.ServerInit.iDeclaredNameLength = c.iDeclared;
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        // A failure must come from the bound, not from waiting for bytes.
        vnc.SetHandshakeTimeoutMS(60000);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(vnc.Connect(kLocalHost, srv.Port()), c.bOk);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
        EXPECT_EQ(vnc.DesktopName().size(), c.iNameLength);
        if (!c.bOk) {
            EXPECT_TRUE(srv.WaitForClientClose());
        }
    }
}

TEST(Handshake, RefusedFrameSizeFailsTheConnection) {
    TRfbHandshake hs;
    hs.ServerInit.iWidth = 65535;
    hs.ServerInit.iHeight = 65535;
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_FALSE(vnc.Initialized());
    EXPECT_EQ(vnc.FFrameBuf, nullptr);
    EXPECT_TRUE(srv.WaitForClientClose());
}

// A name shorter than declared, then silence or a close: bounded either way.
TEST(Handshake, TruncatedServerInitFails) {
    for (bool bClose : {false, true}) {
        SCOPED_TRACE(bClose);
        TRfbHandshake hs;
        hs.ServerInit.sName = "abc";
        hs.ServerInit.iDeclaredNameLength = 100;
        if (bClose)
            hs.vScript = {TScriptStep::ClosePeer()};
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetHandshakeTimeoutMS(300);
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_FALSE(vnc.Initialized());
        EXPECT_TRUE(srv.WaitForClientClose());
    }
}

// A server that goes away at any point of the handshake fails Connect at
// once, without waiting for the handshake bound.
TEST(Handshake, PeerCloseDuringHandshakeFails) {
    const auto Greeting = TScriptStep::SendBytes(ToBytes("RFB 003.008\n"));
    const auto Reply = TScriptStep::AwaitBytes(12);
    const auto Close = TScriptStep::ClosePeer();
    const std::vector<std::vector<TScriptStep>> vScripts = {
        {Close},                                               // before the greeting
        {TScriptStep::SendBytes(ToBytes("RFB 003.0")), Close}, // inside the greeting
        {Greeting, Reply, Close},                              // before the security types
        {Greeting, Reply, TScriptStep::SendBytes({1, 2}), TScriptStep::AwaitBytes(13),
         TScriptStep::SendBytes(TRfbBytes(10, 0)), Close}, // inside the VNC challenge
        {Greeting, Reply, TScriptStep::SendBytes({1, 1}), TScriptStep::AwaitBytes(13),
         TScriptStep::SendBytes({0, 0}), Close}, // inside the SecurityResult
        {Greeting, Reply, TScriptStep::SendBytes({1, 1, 0, 0, 0, 0}), TScriptStep::AwaitBytes(14),
         TScriptStep::SendBytes(TRfbBytes(12, 0)), Close}, // inside ServerInit
    };
    for (size_t i = 0; i < vScripts.size(); ++i) {
        SCOPED_TRACE(i);
        TRfbHandshake hs;
        hs.bRawOnly = true;
        hs.vScript = vScripts[i];
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetPassword("pw");
        vnc.SetHandshakeTimeoutMS(60000);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
        EXPECT_FALSE(vnc.Initialized());
        EXPECT_TRUE(vnc.LastError().isEmpty());
        EXPECT_TRUE(srv.WaitForClientClose());
    }
}

// A server that accepts and stays silent, or stops in the middle of the
// handshake, makes Connect give up after the handshake bound.
TEST(Handshake, SilentServerTimesOut) {
    const std::vector<TScriptStep> vSilent = {};
    const std::vector<TScriptStep> vStalled = {TScriptStep::SendBytes(ToBytes("RFB 003.008\n")),
                                               TScriptStep::AwaitBytes(12), TScriptStep::SendBytes({1})};
    for (const auto& vScript : {vSilent, vStalled}) {
        TRfbHandshake hs;
        hs.bRawOnly = true;
        hs.vScript = vScript;
        TScriptedRfbServer srv(hs);
        TVNCProto vnc;
        vnc.SetHandshakeTimeoutMS(250);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(vnc.Connect(kLocalHost, srv.Port()));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
        EXPECT_TRUE(srv.WaitForClientClose());
    }
}

TEST(Handshake, UnreachableOrUnsetEndpointFails) {
    TVNCProto vnc;
    EXPECT_FALSE(vnc.Connect(QString(), -1)); // no host, port 0
    uint16_t iClosedPort;
    {
        TScriptedRfbServer srv; // take a free port, then let it go
        iClosedPort = srv.Port();
    }
    EXPECT_FALSE(vnc.Connect(kLocalHost, iClosedPort));
    EXPECT_FALSE(vnc.Connected());
}

// --- properties ---

TEST(Handshake, ConnectKeepsHostAndPortWhenNotGiven) {
    TScriptedRfbServer srv(std::vector<TRfbHandshake>(3));
    TVNCProto vnc;
    vnc.SetHost(kLocalHost);
    vnc.SetPort(srv.Port());
    ASSERT_TRUE(vnc.Connect(QString(), -1));
    ASSERT_TRUE(vnc.Connect(QString(), 70000)); // out of range: the old port stays
    EXPECT_EQ(vnc.Port(), srv.Port());
    ASSERT_TRUE(vnc.Connect(kLocalHost, -2));
    EXPECT_EQ(vnc.Host(), kLocalHost);
}

TEST(Handshake, SettersKeepTheirRanges) {
    TVNCProto vnc;
    EXPECT_EQ(vnc.Port(), 0);
    for (int iPort : {-1, 65536, 70000})
        vnc.SetPort(iPort);
    EXPECT_EQ(vnc.Port(), 0);
    vnc.SetPort(65535);
    EXPECT_EQ(vnc.Port(), 65535);

    vnc.SetBitsPerPixel(16);
    for (int iBits : {0, 7, 24, 64})
        vnc.SetBitsPerPixel(iBits);
    EXPECT_EQ(vnc.BitsPerPixel(), 16);

    vnc.SetColorDepth(8);
    vnc.SetColorDepth(7);
    vnc.SetColorDepth(-1);
    EXPECT_EQ(vnc.ColorDepth(), 8);
    vnc.SetColorDepth(30);
    EXPECT_EQ(vnc.ColorDepth(), 30);

    EXPECT_TRUE(vnc.SharedCopyBuffer());
    EXPECT_FALSE(vnc.EncodingCopyRect());
    EXPECT_FALSE(vnc.AuthPasswordFunc());
}

// --- connection state ---

TEST(Handshake, StateTransitionsAndDisconnect) {
    TRfbHandshake hs;
    hs.ServerInit.sName = "desk";
    TScriptedRfbServer srv(hs);
    TVNCProto vnc;
    EXPECT_FALSE(vnc.Connected());
    vnc.Disconnect(); // harmless while closed
    vnc.Disconnect();

    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_TRUE(vnc.Initialized());
    EXPECT_FALSE(vnc.Connected()); // encodings not sent yet
    vnc.SetEncodingCopyRect(true);
    ASSERT_TRUE(vnc.SetEncodings());
    EXPECT_TRUE(vnc.Connected());
    // A write is bounded, so a server that stops reading cannot freeze us;
    // the handshake's read bound stays in force after it.
    EXPECT_GT(vnc.TCPClient().WriteTimeoutMS, 0);
    EXPECT_EQ(vnc.TCPClient().ReadTimeoutMS(), TVNCProto::kDefaultHandshakeTimeoutMS);

    vnc.Disconnect();
    EXPECT_FALSE(vnc.Connected());
    EXPECT_FALSE(vnc.Initialized());
    EXPECT_FALSE(vnc.EncodingsSet());
    EXPECT_FALSE(vnc.EncodingCopyRect());
    EXPECT_TRUE(vnc.DesktopName().isEmpty());
    EXPECT_EQ(vnc.Width(), 64);
    EXPECT_EQ(vnc.Height(), 48);
    EXPECT_FALSE(vnc.TCPClient().HasIOHandler());
    EXPECT_NE(vnc.FFrameBuf, nullptr);
    vnc.Disconnect();
    EXPECT_TRUE(srv.WaitForClientClose());
}

// A peer close leaves the connection usable while unconsumed bytes remain.
// The connection test reads nothing itself: on the owner's thread the reads
// (an update turn's, here the transport's directly) see the end; with
// background I/O the receiver knows it, and no read is needed.
TEST(Handshake, PeerCloseEndsConnectedOnceTheBufferIsEmpty) {
    for (const bool bBackground : {false, true}) {
        SCOPED_TRACE(IOName(bBackground));
        TScriptedRfbServer srv;
        TVNCProto vnc;
        ASSERT_TRUE(OpenReady(vnc, srv, bBackground));
        srv.SendAsync({9, 9, 9});
        srv.Close();
        ASSERT_TRUE(srv.WaitForQueueEmpty());
        ASSERT_TRUE(Eventually([&] {
            vnc.TCPClient().TakeArrived(3);
            return vnc.Connected() && vnc.TCPClient().InputBufferSize() == 3;
        }));
        vnc.TCPClient().Skip(3);
        EXPECT_TRUE(Eventually([&] {
            if (!bBackground)
                vnc.TCPClient().TakeArrived(1);
            return !vnc.Connected();
        }));
        EXPECT_TRUE(vnc.Initialized()); // the flags stay until the owner disconnects
    }
}

// The connection test, asked as often as a window repaints, moves no byte:
// what has arrived waits for the next update turn.
TEST(Handshake, ConnectedMovesNoBytes) {
    for (const bool bBackground : {false, true}) {
        SCOPED_TRACE(IOName(bBackground));
        TScriptedRfbServer srv;
        TVNCProto vnc;
        ASSERT_TRUE(OpenReady(vnc, srv, bBackground));
        const int64_t iReceived = vnc.BytesReceived();
        ASSERT_TRUE(srv.Send({2, 2, 2, 2}));
        for (int i = 0; i < 50; ++i) {
            EXPECT_TRUE(vnc.Connected());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(vnc.TCPClient().InputBufferIsEmpty());
        EXPECT_EQ(vnc.BytesReceived(), iReceived);
        // The bytes were there all along: an update turn reads the four Bells.
        EXPECT_TRUE(vnc.UpdateFrameBuffer(0, 0, 1, 1, true));
        EXPECT_TRUE(Eventually([&] {
            vnc.UpdateFrameBuffer(0, 0, 1, 1, true);
            return vnc.BytesReceived() == iReceived + 4;
        }));
        EXPECT_TRUE(vnc.TCPClient().InputBufferIsEmpty());
    }
}

TEST(Handshake, SecondConnectionReplacesTheFirst) {
    std::vector<TRfbHandshake> vHs(2);
    vHs[0].ServerInit.iWidth = 300;
    vHs[0].ServerInit.sName = "first";
    vHs[1].ServerInit.iWidth = 100;
    vHs[1].ServerInit.iHeight = 50;
    vHs[1].ServerInit.sName = "second";
    vHs[1].sVersionLine = "RFB 003.003\n";
    TScriptedRfbServer srv(vHs);
    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    EXPECT_FALSE(vnc.EncodingsSet()); // the old connection's state went with it
    EXPECT_EQ(vnc.DesktopName(), QString("second"));
    EXPECT_EQ(vnc.RFBVersion(), TRFBVer::VER3_3);
    ASSERT_NE(vnc.FFrameBuf, nullptr);
    EXPECT_EQ(vnc.FFrameBuf->Width(), 100);
    EXPECT_EQ(vnc.FFrameBuf->Height(), 50);
    EXPECT_EQ(srv.ConnectionCount(), 2);
}

TEST(Handshake, ReconnectSendsEncodingsWithoutCopyRect) {
    TScriptedRfbServer srv(std::vector<TRfbHandshake>(2));
    TVNCProto vnc;
    EXPECT_FALSE(vnc.Reconnect()); // nothing to reconnect
    vnc.SetHost(kLocalHost);
    vnc.SetPort(srv.Port());
    EXPECT_FALSE(vnc.Reconnect()); // still no I/O handler
    ASSERT_TRUE(vnc.Connect(QString(), -1));
    vnc.SetEncodingHextile(true);
    vnc.SetEncodingCopyRect(true);
    ASSERT_TRUE(vnc.SetEncodings());

    ASSERT_TRUE(vnc.Reconnect());
    EXPECT_TRUE(vnc.Connected());
    EXPECT_FALSE(vnc.EncodingCopyRect());
    ASSERT_TRUE(srv.WaitForHandshake(10000, 2));
    ASSERT_TRUE(srv.WaitForReceivedAfterHandshake(12));
    EXPECT_EQ(srv.ReceivedAfterHandshake(), (TRfbBytes{2, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0}));
    // Counters restart with the new connection: version reply and encodings.
    EXPECT_EQ(vnc.BytesSent(), 12 + 12);
}

TEST(Handshake, EmptyReceiveBufferDropsOnlyWhatHasArrived) {
    TScriptedRfbServer srv;
    TVNCProto vnc;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    ASSERT_TRUE(srv.Send({1, 2, 3, 4}));
    // Not Connected yet (no encodings sent): nothing is dropped, though the
    // bytes are in the receive buffer.
    ASSERT_TRUE(Eventually([&] {
        vnc.TCPClient().TakeArrived(4);
        return vnc.TCPClient().InputBufferSize() == 4;
    }));
    vnc.EmptyReceiveBuffer();
    EXPECT_EQ(vnc.TCPClient().InputBufferSize(), 4u);

    ASSERT_TRUE(vnc.SetEncodings());
    const int64_t iReceived = vnc.BytesReceived();
    vnc.EmptyReceiveBuffer();
    EXPECT_TRUE(vnc.TCPClient().InputBufferIsEmpty());
    EXPECT_EQ(vnc.BytesReceived(), iReceived); // discarded bytes are not counted

    // Bytes still on their way stay for the next read.
    srv.SendSplit({5, 6, 7, 8}, 2, 1500);
    ASSERT_TRUE(Eventually([&] {
        vnc.TCPClient().TakeArrived(2);
        return vnc.TCPClient().InputBufferSize() == 2;
    }));
    vnc.EmptyReceiveBuffer();
    EXPECT_EQ(vnc.TCPClient().ReadByte(), 7);
}

TEST(Handshake, DestroyWhileConnectedClosesTheSocket) {
    TScriptedRfbServer srv;
    {
        TVNCProto vnc;
        ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
        ASSERT_TRUE(vnc.SetEncodings());
    }
    EXPECT_TRUE(srv.WaitForClientClose());
}
