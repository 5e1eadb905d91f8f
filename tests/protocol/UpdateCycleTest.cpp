// The update cycle: the request, the drain of what has already arrived, the
// small server messages and the counters. Socket behaviour (bytes arriving
// between and during turns, stalls, a peer closing) runs against the scripted
// server; the message handlers run against an in-memory stream.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Width and height make 30000 pixels, or 120000 bytes of Raw at four bytes a pixel, enough to need
// several reads.
constexpr uint16_t kWidth = 200;
constexpr uint16_t kHeight = 150;
// SetEncodings with Hextile and RRE (16 bytes) and SetPixelFormat (20 bytes).
constexpr size_t kSetupBytes = 16 + 20;

class TRecordingSink : public TClipboardSink {
  public:
    // One entry per call, in order, so an empty text that was delivered can be told from no
    // delivery.
    std::vector<QString> vTexts;
    void SetClipboardText(const QString& sText) override { vTexts.push_back(sText); }
};

// --- against the scripted server ---

class UpdateCycle : public ::testing::Test {
  protected:
    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto Vnc;

    void SetUp() override {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = kWidth;
        hs.ServerInit.iHeight = kHeight;
        Server = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        // The encodings are chosen before SetEncodings sends the list, and UpdateFrameBuffer
        // refuses to work until that list has gone out.
        Vnc.SetEncodingHextile(true);
        Vnc.SetEncodingRRE(true);
        ASSERT_TRUE(Vnc.SetEncodings());
        Vnc.SetTrueColor(true);
        ASSERT_TRUE(Vnc.SetPixelFormat());
        // Waiting for the setup messages here gives the requests of a test a fixed place in what
        // the server receives: they start at offset kSetupBytes.
        ASSERT_TRUE(Server->WaitForReceivedAfterHandshake(kSetupBytes));
    }

    // One turn sends a ten-byte incremental request for the whole screen and handles what has
    // already arrived. False means that the connection has failed.
    bool Turn() { return Vnc.UpdateFrameBuffer(0, 0, kWidth, kHeight, true); }

    // Runs turns, 10 ms apart, until bDone() holds; false when a turn fails
    // or 20 s pass.
    template <class F>::testing::AssertionResult TurnUntil(F bDone) {
        const auto tEnd = TClock::now() + 20s;
        // The condition is tested first, so no turn runs when it already holds. The deadline is
        // looked at only between turns and cannot interrupt one that hangs.
        while (!bDone()) {
            if (!Turn())
                return ::testing::AssertionFailure() << "a turn failed";
            if (TClock::now() > tEnd)
                return ::testing::AssertionFailure() << "gave up after 20 s";
            std::this_thread::sleep_for(10ms);
        }
        return ::testing::AssertionSuccess();
    }

    // Runs turns until one fails; returns how long that last turn took, or
    // nothing when none failed within 30 s.
    std::optional<TClock::duration> TurnUntilFailure() {
        const auto tEnd = TClock::now() + 30s;
        while (TClock::now() < tEnd) {
            // The clock restarts for each turn, so the result leaves out the sleeps and the
            // successful turns before the failing one.
            const auto tStart = TClock::now();
            if (!Turn())
                return TClock::now() - tStart;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
};

TEST_F(UpdateCycle, ATurnWithNothingArrivedSendsOnlyTheRequest) {
    const int64_t iSent = Vnc.BytesSent(), iReceived = Vnc.BytesReceived();
    // Each field byte is different, so a swapped field or a wrong byte order shows up in the
    // comparison below.
    ASSERT_TRUE(Vnc.UpdateFrameBuffer(0x0102, 0x0304, 0x0506, 0x0708, true));
    ASSERT_TRUE(Vnc.UpdateFrameBuffer(1, 2, 300, 400, false));
    // Two requests of ten bytes: type, incremental flag and four 16-bit fields.
    EXPECT_EQ(Vnc.BytesSent(), iSent + 20);
    EXPECT_EQ(Vnc.BytesReceived(), iReceived);
    EXPECT_EQ(Vnc.TCPClient().ReadTimeoutMS(), TVNCProto::kUpdateReadTimeoutMS);

    // BytesSent counts on the client's side only; the server may not have read the requests yet,
    // so wait before comparing them.
    ASSERT_TRUE(Server->WaitForReceivedAfterHandshake(kSetupBytes + 20));
    const TRfbBytes vReceived = Server->ReceivedAfterHandshake();
    const TRfbBytes vRequests(vReceived.begin() + kSetupBytes, vReceived.end());
    // 300 is 0x012C, sent as 1, 44, and 400 is 0x0190, sent as 1, 144. The second byte of each
    // request is the incremental flag, 1 and then 0.
    const TRfbBytes vExpected = {3, 1, 1, 2, 3, 4, 5, 6, 7, 8, 3, 0, 0, 1, 0, 2, 1, 44, 1, 144};
    EXPECT_EQ(vRequests, vExpected);
}

TEST_F(UpdateCycle, RepliesArriveBetweenTurnsAndAreConsumedOnTheNext) {
    // The reference starts as a copy of the current frame, so the comparison also covers pixels
    // outside the rectangle, which must stay as they were.
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Vnc.FFrameBuf);
    TReferencePalette Palette;
    std::vector<uint32_t> vPixels(size_t(30) * 20);
    for (size_t i = 0; i < vPixels.size(); ++i)
        vPixels[i] = uint32_t(i * 2654435761u);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RawRect(10, 10, 30, 20, vPixels).Bell().ServerCutText("clip");
    Ref.Raw(10, 10, 30, 20, vPixels, 4, Palette);
    // Taken before Take() hands the bytes over. Here it is 4 + 12 + 2400 for the update, 1 for the
    // bell and 8 + 4 for the text, 2429 in all.
    const size_t iBytes = b.Size();

    const int64_t iReceived = Vnc.BytesReceived();
    ASSERT_TRUE(Server->Send(b.Take()));
    // The cut text is the last message, so once it is there the rectangle and the bell before it
    // have been handled.
    ASSERT_TRUE(TurnUntil([&] { return Vnc.CopyBuffer() == "clip"; }));
    EXPECT_EQ(Vnc.BytesReceived() - iReceived, int64_t(iBytes));
    EXPECT_TRUE(FrameEquals(*Vnc.FFrameBuf, Ref));
}

TEST_F(UpdateCycle, MessagesSplitAcrossReadsAndTurnsAreReassembled) {
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Vnc.FFrameBuf);
    TReferencePalette Palette;
    // About 120 KB of Raw (several transport chunks), then a Hextile and an
    // RRE rectangle, then two more messages.
    std::vector<uint32_t> vPixels(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < vPixels.size(); ++i)
        vPixels[i] = uint32_t(i * 40503u + 7);
    std::vector<THextileTile> vTiles;
    // 64 x 32 pixels are 4 x 2 tiles of 16 x 16. The flags 2, 4 and 8 say that a background, a
    // foreground and subrectangles follow.
    for (int i = 0; i < 4 * 2; ++i)
        vTiles.push_back({uint8_t(2 + 4 + 8), {}, uint32_t(i * 999), 0x00FF00, {{0, uint8_t(i), 1, 3, 4}}});
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(3)
        .RawRect(0, 0, kWidth, kHeight, vPixels)
        .HextileRect(50, 60, 64, 32, vTiles)
        .RRERect(120, 100, 40, 30, 0x123456, {{0xABCDEF, 5, 5, 10, 10}});
    // Source rows 90 to 139 and target rows 100 to 149 overlap. A copy from the top down would
    // read rows it had already overwritten and repeat the first ten.
    b.FramebufferUpdate(1).CopyRect(0, 100, 100, 50, 0, 90);
    b.ServerCutText("done");
    // The reference applies the rectangles in stream order. They overlap, and the copy reads
    // pixels drawn by the Raw and Hextile rectangles, so another order gives another picture.
    Ref.Raw(0, 0, kWidth, kHeight, vPixels, 4, Palette);
    Ref.Hextile(50, 60, 64, 32, vTiles, 4, Palette);
    Ref.RRE(120, 100, 40, 30, 0x123456, {{0xABCDEF, 5, 5, 10, 10}}, 4, Palette);
    Ref.Copy(0, 100, 100, 50, 0, 90);
    const size_t iBytes = b.Size();

    const int64_t iReceived = Vnc.BytesReceived(), iFrames = Vnc.FramesReceived();
    Server->SendSplit(b.Take(), 7, 120);
    ASSERT_TRUE(TurnUntil([&] { return Vnc.CopyBuffer() == "done"; }));
    // Frames are counted per update message and not per rectangle: four rectangles in two messages
    // add two.
    EXPECT_EQ(Vnc.FramesReceived(), iFrames + 2);
    EXPECT_EQ(Vnc.BytesReceived() - iReceived, int64_t(iBytes));
    EXPECT_TRUE(FrameEquals(*Vnc.FFrameBuf, Ref));
}

TEST_F(UpdateCycle, AMessageWhoseTailStallsIsKeptAndReadOnceTheTailArrives) {
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RawRect(0, 0, 10, 10, std::vector<uint32_t>(100, 0x445566));
    TRfbBytes vMessage = b.Take();
    // The message has 4 + 12 + 400 bytes. The cut at 200 falls in the pixel data, after 184 of its
    // 400 bytes, so both headers have already arrived.
    const TRfbBytes vHead(vMessage.begin(), vMessage.begin() + 200);
    const TRfbBytes vTail(vMessage.begin() + 200, vMessage.end());
    const int64_t iFrames = Vnc.FramesReceived();
    const int64_t iReceived = Vnc.BytesReceived();
    ASSERT_TRUE(Server->Send(vHead));
    Server->AwaitReceived(Server->Received().size() + 10);

    // Turns go on while the tail is missing: none waits for it or fails.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Turn());
    // An unfinished update must not count as a frame, though the turns that met it succeeded.
    EXPECT_EQ(Vnc.FramesReceived(), iFrames);

    ASSERT_TRUE(Server->Send(vTail));
    // The tail may take a few turns to arrive. The loop stops at the first counted frame, and the
    // cap keeps a lost tail from hanging the test.
    for (int i = 0; i < 200 && Vnc.FramesReceived() == iFrames; ++i) {
        ASSERT_TRUE(Turn());
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(Vnc.FramesReceived(), iFrames + 1);
    // Each byte counts once, even though the message was met by several turns before it was
    // complete.
    EXPECT_EQ(Vnc.BytesReceived() - iReceived, int64_t(vMessage.size()));
    // The last pixel of the rectangle comes from the tail. The frame stores it with full alpha,
    // hence the leading FF.
    EXPECT_EQ(Vnc.FFrameBuf->Pixel(9, 9), 0xFF445566u);
}

TEST_F(UpdateCycle, APeerClosingInTheMiddleOfAMessageFailsTheTurnAtOnce) {
    TRfbStreamBuilder b(4);
    // The first rectangle is complete. The second announces 100 x 100 Raw pixels, 40000 bytes, and
    // gets 1000 before the peer closes.
    b.FramebufferUpdate(2)
        .RRERect(0, 0, 10, 10, 1, {})
        .RectHeader(0, 0, 100, 100, 0)
        .Bytes(TRfbBytes(1000, 9));
    ASSERT_TRUE(Server->Send(b.Take()));
    Server->Close();
    const auto tFailed = TurnUntilFailure();
    ASSERT_TRUE(tFailed.has_value()) << "no turn failed";
    EXPECT_LT(*tFailed, 4500ms) << "a closed peer must not wait for the read timeout";
    // Everything was consumed and the peer is gone: the next turn fails too.
    EXPECT_FALSE(Turn());
}

TEST_F(UpdateCycle, AnUnknownMessageTypeEndsTheTurnAndLeavesTheRestUnread) {
    // 2 is a bell and is handled; 4 is the unknown type. The length of an unknown message cannot
    // be known, so nothing after its type byte may be consumed, which leaves AA and BB in the
    // buffer.
    ASSERT_TRUE(Server->Send({2, 4, 0xAA, 0xBB}));
    ASSERT_TRUE(TurnUntilFailure().has_value());
    EXPECT_EQ(Vnc.TCPClient().InputBufferSize(), 2u);
}

TEST_F(UpdateCycle, AServerStreamingWithoutPauseCannotHoldATurn) {
    // Cut texts larger than one receive chunk: each one's read pulls in the
    // start of the next, so the receive buffer never runs dry while the
    // server keeps streaming.
    TRfbBytes vMessage = {3, 0, 0, 0};
    const uint32_t iLength = 48 * 1024;
    // A cut text is its type, three padding bytes, a 32-bit length and the text, so each message
    // comes to 8 + 49152 bytes.
    AppendU32BE(vMessage, iLength);
    vMessage.resize(vMessage.size() + iLength, 'x');

    std::atomic<bool> bStop{false};
    std::thread Streamer([&] {
        // The streamer has its own time limit, so it ends even if a turn never returns to set
        // bStop.
        const auto tEnd = TClock::now() + 40s;
        while (!bStop && TClock::now() < tEnd)
            Server->Send(vMessage);
    });
    // Four texts' worth of bytes shows that the stream is flowing before the one turn is timed;
    // otherwise that turn might find little to read.
    ASSERT_TRUE(TurnUntil([&] { return Vnc.BytesReceived() > int64_t(4 * iLength); }));
    const auto tStart = TClock::now();
    const bool bTurn = Turn();
    const auto tTurn = TClock::now() - tStart;
    // Stop and join come before the checks, so the thread is finished with the server and vMessage
    // when the results are judged.
    bStop = true;
    Streamer.join();
    EXPECT_TRUE(bTurn);
    // The streamer would keep a turn without a budget busy for 40 s.
    EXPECT_LT(tTurn, 20s);
}

// Walks one client through its states: never connected, connected without encodings, ready, and
// disconnected. A request goes out only in the ready state; in the others the call returns false
// and the sent count stays put.
TEST(UpdateCycleClosed, NothingIsSentWithoutAConnection) {
    TVNCProto Vnc;
    EXPECT_FALSE(Vnc.UpdateFrameBuffer(0, 0, 10, 10, false));
    EXPECT_EQ(Vnc.BytesSent(), 0);

    TScriptedRfbServer Server;
    ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server.Port()));
    ASSERT_TRUE(Server.WaitForHandshake());
    // Connected but encodings not sent yet: still not a ready connection.
    const int64_t iSent = Vnc.BytesSent();
    EXPECT_FALSE(Vnc.UpdateFrameBuffer(0, 0, 10, 10, false));
    EXPECT_EQ(Vnc.BytesSent(), iSent);

    ASSERT_TRUE(Vnc.SetEncodings());
    EXPECT_TRUE(Vnc.UpdateFrameBuffer(0, 0, 10, 10, false));
    Vnc.Disconnect();
    const int64_t iSentBeforeClose = Vnc.BytesSent();
    EXPECT_FALSE(Vnc.UpdateFrameBuffer(0, 0, 10, 10, false));
    EXPECT_EQ(Vnc.BytesSent(), iSentBeforeClose);
}

// --- the small messages, against an in-memory stream ---

class UpdateMessages : public ::testing::Test {
  protected:
    TMemoryViewer Viewer;
    TRecordingSink Sink;
    void SetUp() override {
        ASSERT_TRUE(Viewer.Open(16, 16, 1));
        // The viewer is given the address of the fixture's sink, so each test can read from
        // Sink.vTexts what was passed on.
        Viewer.Vnc.SetClipboardSink(&Sink);
    }
};

TEST_F(UpdateMessages, BellAndCutTextWaitingTogetherAreBothHandledInOneTurn) {
    TRfbStreamBuilder b(1);
    b.Bell().ServerCutText("both");
    const int64_t iReceived = Viewer.Vnc.BytesReceived();
    // Both messages are in the stream before the single Update call, so a turn that stopped after
    // one message would leave the text unread.
    Viewer.Feed(b.Data());
    ASSERT_TRUE(Viewer.Update());
    EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("both"));
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iReceived, int64_t(1 + 8 + 4));
}

TEST_F(UpdateMessages, CutTextGoesToTheSinkOnlyWhenSharing) {
    struct TCase {
        std::string sBytes;
        bool bShared;
        QString sExpected;
    };
    const TCase vCases[] = {
        {"plain", true, "plain"},
        {"", true, ""},
        {"caf\xE9 \xFF", true, QString::fromUtf8("caf\u00E9 \u00FF")}, // one byte per Latin-1 character
        {"private", false, "private"},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sBytes);
        // Cleared for each case, so that the count of one below means this case's text and not an
        // earlier one.
        Sink.vTexts.clear();
        Viewer.Vnc.SetSharedCopyBuffer(c.bShared);
        TRfbStreamBuilder b(1);
        b.ServerCutText(c.sBytes);
        ASSERT_TRUE(Viewer.Play(b.Take()));
        // The text is kept in CopyBuffer whether or not it is shared; sharing decides only if the
        // sink hears of it.
        EXPECT_EQ(Viewer.Vnc.CopyBuffer(), c.sExpected);
        if (c.bShared) {
            // An empty text is passed on as well, so the sink gets exactly one call for it too.
            ASSERT_EQ(Sink.vTexts.size(), 1u);
            EXPECT_EQ(Sink.vTexts[0], c.sExpected);
        } else {
            EXPECT_TRUE(Sink.vTexts.empty());
        }
    }
    // Without a sink the text is only kept.
    Viewer.Vnc.SetSharedCopyBuffer(true);
    Viewer.Vnc.SetClipboardSink(nullptr);
    TRfbStreamBuilder b(1);
    b.ServerCutText("kept");
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("kept"));
}

TEST_F(UpdateMessages, ColourMapTakesHighBytesAndResetsEntryZero) {
    // Entry 0 starts out white, so that its reset to black can be seen.
    Viewer.Vnc.SetPaletteEntry(0, 0xFFFFFF);
    TRfbStreamBuilder b(1);
    // Components have 16 bits and the table keeps the high byte: FF00 gives FF, 8000 gives 80 and
    // 00FF gives 00. The message starts at entry 1, yet entry 0 turns black as well.
    b.SetColourMapEntries(1, {{0xFF00, 0x8000, 0x00FF}});
    ASSERT_EQ(b.Size(), 1u + 5 + 6);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FrameBufColor(1), 0xFFFF8000u);
    EXPECT_EQ(Viewer.Vnc.FrameBufColor(0), 0xFF000000u);

    // A message that sets entry 0 itself keeps its own colour there.
    b.SetColourMapEntries(0, {{0x1200, 0x3400, 0x5600}});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FrameBufColor(0), 0xFF123456u);
}

TEST_F(UpdateMessages, ColourMapEntriesPastTheTableAreDropped) {
    const int iLast = TVNCProto::kColorTableSize - 1;
    // Six colours starting two before the last entry: the first three fit, with red 10, 20 and 30,
    // and the other three fall past the end.
    std::vector<TRfbColour16> vColours;
    for (int k = 0; k < 6; ++k)
        vColours.push_back({uint16_t(0x1000 * (k + 1)), 0, 0});
    TRfbStreamBuilder b(1);
    b.SetColourMapEntries(uint16_t(iLast - 2), vColours);
    b.SetColourMapEntries(65535, {{0xFF00, 0xFF00, 0xFF00}});
    // Dropped entries must still be read from the stream. If their bytes were left there, they
    // would be taken for message types and this text would not come through.
    b.ServerCutText("still in step");
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FrameBufColor(iLast - 2), 0xFF100000u);
    EXPECT_EQ(Viewer.Vnc.FrameBufColor(iLast), 0xFF300000u);
    EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("still in step"));
}

TEST_F(UpdateMessages, EveryMessageIsCountedOnceAndFramesOnlyForUpdates) {
    TRfbStreamBuilder b(1);
    // One message of each kind, so that a byte counted twice or missed in one handler changes the
    // total.
    b.Bell()
        .SetColourMapEntries(3, {{1, 2, 3}, {4, 5, 6}})
        .ServerCutText("abc")
        .FramebufferUpdate(1)
        .RawRect(0, 0, 2, 2, {1, 2, 3, 4})
        .FramebufferUpdate(0);
    const int64_t iReceived = Viewer.Vnc.BytesReceived(), iFrames = Viewer.Vnc.FramesReceived();
    const size_t iBytes = b.Size();
    // The message sizes are 1, 18, 11, 20 and 4, so 54 bytes. This pins down the builder's output
    // before the viewer's count is compared with it.
    ASSERT_EQ(iBytes, size_t(1 + (1 + 5 + 12) + (1 + 7 + 3) + (4 + 12 + 4) + 4));
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iReceived, int64_t(iBytes));
    // The update without rectangles counts as a frame too; the bell, the colours and the text do
    // not.
    EXPECT_EQ(Viewer.Vnc.FramesReceived() - iFrames, 2);
}

} // namespace
