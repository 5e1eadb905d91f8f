// Continuous updates and fences against the scripted server: the server's
// end marker enables them and stops the incremental requests; fences are
// answered in order, a SyncNext one after the message that follows it; a
// colour-mode change pauses them and resumes after the end marker; a server
// that never sends the marker gets one request kept in flight; and without
// the extension the messages stay unknown, as they always were.

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 48;
// SetEncodings with Raw and the two pseudo-encodings (4 + 3 * 4 bytes) and
// SetPixelFormat (20 bytes).
constexpr size_t kSetupBytes = 16 + 20;

constexpr uint8_t kEndOfContinuousUpdates = 150;
constexpr uint32_t kBlockBefore = 1;
constexpr uint32_t kSyncNext = 4;
constexpr uint32_t kRequest = 1u << 31;

TRfbBytes FenceMessage(uint32_t iFlags, const TRfbBytes& vPayload) {
    TRfbStreamBuilder b(4);
    b.U8(248).U8(0).U8(0).U8(0).U32(iFlags).U8(uint8_t(vPayload.size())).Bytes(vPayload);
    return b.Take();
}

TRfbBytes UpdateRequest(bool bIncremental, uint16_t w = kWidth, uint16_t h = kHeight) {
    return {
        3,         uint8_t(bIncremental ? 1 : 0), 0, 0, 0, 0, uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8),
        uint8_t(h)};
}

TRfbBytes EnableMessage(bool bEnable, uint16_t w = kWidth, uint16_t h = kHeight) {
    return {150,        uint8_t(bEnable ? 1 : 0), 0,         0, 0, 0, uint8_t(w >> 8),
            uint8_t(w), uint8_t(h >> 8),          uint8_t(h)};
}

TRfbBytes Concat(std::initializer_list<TRfbBytes> vParts) {
    TRfbBytes v;
    for (const TRfbBytes& Part : vParts)
        v.insert(v.end(), Part.begin(), Part.end());
    return v;
}

class ContinuousUpdates : public ::testing::Test {
  protected:
    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto Vnc;

    void Connect(bool bExtension) {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = kWidth;
        hs.ServerInit.iHeight = kHeight;
        Server = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        TProtocolExtensions Extensions;
        Extensions.bContinuousUpdates = bExtension;
        Vnc.SetExtensions(Extensions);
        ASSERT_TRUE(Vnc.SetEncodings());
        Vnc.SetTrueColor(true);
        ASSERT_TRUE(Vnc.SetPixelFormat());
        ASSERT_TRUE(Server->WaitForReceivedAfterHandshake(bExtension ? kSetupBytes : kSetupBytes - 8));
        Mark();
    }

    // What the client sent after the setup, or after the last Mark.
    TRfbBytes SentSinceMark() const {
        const TRfbBytes v = Server->ReceivedAfterHandshake();
        return TRfbBytes(v.begin() + std::ptrdiff_t(FMark), v.end());
    }
    void Mark() { FMark = Server->ReceivedAfterHandshake().size(); }
    // Waits until the client has sent n bytes since the mark, then a little
    // more to catch bytes that should not have come.
    TRfbBytes AwaitSent(size_t n) {
        EXPECT_TRUE(Server->WaitForReceivedAfterHandshake(FMark + n));
        std::this_thread::sleep_for(50ms);
        return SentSinceMark();
    }

    bool Turn(bool bIncremental = true) { return Vnc.UpdateFrameBuffer(0, 0, kWidth, kHeight, bIncremental); }

    // Reads what arrives until bDone() holds; false when a read fails or 20 s pass.
    template <class F>::testing::AssertionResult ReadUntil(F bDone) {
        const auto tEnd = TClock::now() + 20s;
        while (!bDone()) {
            if (!Vnc.ReadArrived())
                return ::testing::AssertionFailure()
                       << "a read failed: " << Vnc.FailureReason().toStdString();
            if (TClock::now() > tEnd)
                return ::testing::AssertionFailure() << "gave up after 20 s";
            std::this_thread::sleep_for(5ms);
        }
        return ::testing::AssertionSuccess();
    }

    // Sends the end marker and reads until the client has enabled updates.
    void ConfirmAndEnable() {
        ASSERT_TRUE(Server->Send({kEndOfContinuousUpdates}));
        ASSERT_TRUE(ReadUntil([&] { return Vnc.ContinuousUpdatesActive(); }));
        EXPECT_EQ(AwaitSent(10), EnableMessage(true));
        Mark();
    }

  private:
    size_t FMark = 0;
};

} // namespace

TEST_F(ContinuousUpdates, AnnouncedAfterTheOtherPseudoEncodings) {
    Connect(true);
    const TRfbBytes vSetup = Server->ReceivedAfterHandshake();
    // SetEncodings: Raw, then Fence (-312) and ContinuousUpdates (-313).
    const TRfbBytes vExpected = {2, 0, 0, 3, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xC8, 0xFF, 0xFF, 0xFE, 0xC7};
    EXPECT_EQ(TRfbBytes(vSetup.begin(), vSetup.begin() + 16), vExpected);
}

TEST_F(ContinuousUpdates, TheEndMarkerEnablesThemAndIncrementalRequestsStop) {
    Connect(true);
    ASSERT_TRUE(Turn(false));
    EXPECT_EQ(AwaitSent(10), UpdateRequest(false));
    Mark();
    ConfirmAndEnable();

    // The server sends by itself now: incremental turns ask for nothing,
    // and its updates are read.
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RawRect(1, 2, 3, 4, std::vector<uint32_t>(12, 0x123456));
    ASSERT_TRUE(Server->Send(b.Take()));
    const int64_t iFrames = Vnc.FramesReceived();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Turn());
    ASSERT_TRUE(ReadUntil([&] { return Vnc.FramesReceived() == iFrames + 1; }));
    EXPECT_EQ(Vnc.FFrameBuf->Pixel(2, 3), 0xFF123456u);
    // A refresh still asks for the whole frame.
    ASSERT_TRUE(Turn(false));
    EXPECT_EQ(AwaitSent(10), UpdateRequest(false));
}

TEST_F(ContinuousUpdates, FencesAreAnsweredInOrderAndSyncNextAfterTheNextMessage) {
    Connect(true);
    ConfirmAndEnable();
    // Flags the client does not know are not echoed; the request bit is
    // cleared in the answer.
    const TRfbBytes vFirst = FenceMessage(kRequest | kBlockBefore | 0x100, {1, 2, 3});
    const TRfbBytes vSecond = FenceMessage(kRequest, {});
    const TRfbBytes vSync = FenceMessage(kRequest | kSyncNext, {9});
    TRfbStreamBuilder Update(4);
    Update.FramebufferUpdate(1).RawRect(0, 0, 2, 2, {1, 2, 3, 4});
    const TRfbBytes vUpdate = Update.Take();
    // An answer to a fence of ours (no request bit) is not answered.
    const TRfbBytes vAnswerToUs = FenceMessage(kBlockBefore, {7});
    const TRfbBytes vFences = Concat({vFirst, vSecond, vAnswerToUs, vSync});
    const int64_t iReceived = Vnc.BytesReceived();
    ASSERT_TRUE(Server->Send(vFences));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.BytesReceived() == iReceived + int64_t(vFences.size()); }));
    // The SyncNext answer waits for the message after its fence.
    EXPECT_EQ(AwaitSent(21), Concat({FenceMessage(kBlockBefore, {1, 2, 3}), FenceMessage(0, {})}));
    const int64_t iFrames = Vnc.FramesReceived();
    ASSERT_TRUE(Server->Send(vUpdate));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.FramesReceived() == iFrames + 1; }));
    EXPECT_EQ(AwaitSent(21 + 10), Concat({FenceMessage(kBlockBefore, {1, 2, 3}), FenceMessage(0, {}),
                                          FenceMessage(kSyncNext, {9})}));
}

TEST_F(ContinuousUpdates, AColourModeChangePausesThemUntilTheEndMarker) {
    Connect(true);
    ConfirmAndEnable();
    ASSERT_TRUE(Vnc.ChangeColourModeAtPause(false));
    EXPECT_TRUE(Vnc.TrueColor()) << "the format changes at the end marker";
    EXPECT_EQ(AwaitSent(10), EnableMessage(false));
    Mark();

    // What the server sent before the marker is read in the old format.
    TRfbStreamBuilder Old(4);
    Old.FramebufferUpdate(1).RawRect(0, 0, 1, 1, {0x00ABCDEF});
    Old.U8(kEndOfContinuousUpdates);
    ASSERT_TRUE(Server->Send(Old.Take()));
    ASSERT_TRUE(ReadUntil([&] { return !Vnc.TrueColor(); }));
    EXPECT_EQ(Vnc.FFrameBuf->Pixel(0, 0), 0xFFABCDEFu);
    // Then the new format, the whole frame in it, and updates resume.
    const TRfbBytes vSent = AwaitSent(20 + 10 + 10);
    ASSERT_EQ(vSent.size(), 40u);
    EXPECT_EQ(vSent[0], 0); // SetPixelFormat
    EXPECT_EQ(vSent[4], 8); // 8 bits per pixel
    EXPECT_EQ(TRfbBytes(vSent.begin() + 20, vSent.begin() + 30), UpdateRequest(false));
    EXPECT_EQ(TRfbBytes(vSent.begin() + 30, vSent.end()), EnableMessage(true));
    EXPECT_TRUE(Vnc.ContinuousUpdatesActive());

    // A server that updates in the new format is read in it.
    TRfbStreamBuilder New(1);
    New.FramebufferUpdate(1).RawRect(0, 0, 1, 1, {5});
    const int64_t iFrames = Vnc.FramesReceived();
    ASSERT_TRUE(Server->Send(New.Take()));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.FramesReceived() == iFrames + 1; }));
}

TEST_F(ContinuousUpdates, WithoutTheMarkerOneRequestIsKeptInFlight) {
    Connect(true);
    ASSERT_TRUE(Turn(false));
    EXPECT_EQ(AwaitSent(10), UpdateRequest(false));
    Mark();
    // One is in flight: the turns ask for nothing more.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Turn());
    EXPECT_EQ(AwaitSent(0), TRfbBytes{});

    // The next request goes out as soon as an update begins, before its
    // rectangles have all come.
    TRfbStreamBuilder Head(4);
    Head.FramebufferUpdate(2).RawRect(0, 0, 1, 1, {1});
    const int64_t iSent = Vnc.BytesSent();
    ASSERT_TRUE(Server->Send(Head.Take()));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.BytesSent() == iSent + 10; }));
    EXPECT_EQ(AwaitSent(10), UpdateRequest(true));
    EXPECT_FALSE(Vnc.ContinuousUpdatesActive());
    // Reads and turns until the update ends add none.
    Mark();
    TRfbStreamBuilder Tail(4);
    Tail.RawRect(1, 1, 1, 1, {2});
    const int64_t iFrames = Vnc.FramesReceived();
    ASSERT_TRUE(Server->Send(Tail.Take()));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.FramesReceived() == iFrames + 1; }));
    ASSERT_TRUE(Turn());
    EXPECT_EQ(AwaitSent(0), TRfbBytes{});
}

// Without the extension nothing changes: every turn asks, and the messages
// of the extension are unknown ones, which end the connection as before.
TEST_F(ContinuousUpdates, WithoutTheExtensionTheMessagesStayUnknown) {
    for (const TRfbBytes& vMessage : {TRfbBytes{kEndOfContinuousUpdates}, FenceMessage(kRequest, {1})}) {
        Connect(false);
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(Turn());
        EXPECT_EQ(AwaitSent(20), Concat({UpdateRequest(true), UpdateRequest(true)}));
        ASSERT_TRUE(Server->Send(vMessage));
        ASSERT_FALSE(ReadUntil([] { return false; }));
        EXPECT_EQ(Vnc.FailureReason(), QStringLiteral("The server sent a message this viewer does not know"));
        Vnc.Disconnect();
    }
}

TEST_F(ContinuousUpdates, AFenceWithAnOversizedPayloadEndsTheConnectionCleanly) {
    Connect(true);
    TRfbStreamBuilder b(4);
    b.U8(248).U8(0).U8(0).U8(0).U32(kRequest).U8(65).Bytes(TRfbBytes(65, 0));
    ASSERT_TRUE(Server->Send(b.Take()));
    ASSERT_FALSE(ReadUntil([] { return false; }));
    EXPECT_NE(Vnc.FailureReason().indexOf(QStringLiteral("fence")), -1) << Vnc.FailureReason().toStdString();
}

// A full-width Raw update is received straight into the frame: the answer
// held for it still goes out as soon as it has been read.
TEST_F(ContinuousUpdates, ASyncNextAnswerFollowsAnUpdateReadStraightIntoTheFrame) {
    Connect(true);
    ConfirmAndEnable();
    TRfbStreamBuilder Update(4);
    Update.FramebufferUpdate(1).RawRect(0, 0, kWidth, 2, std::vector<uint32_t>(size_t(kWidth) * 2, 0x445566));
    const int64_t iFrames = Vnc.FramesReceived();
    ASSERT_TRUE(Server->Send(Concat({FenceMessage(kRequest | kSyncNext, {5}), Update.Take()})));
    ASSERT_TRUE(ReadUntil([&] { return Vnc.FramesReceived() == iFrames + 1; }));
    EXPECT_EQ(AwaitSent(10), FenceMessage(kSyncNext, {5}));
    EXPECT_EQ(Vnc.FFrameBuf->Pixel(kWidth - 1, 1), 0xFF445566u);
}
