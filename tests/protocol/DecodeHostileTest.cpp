// Hostile and broken servers: sizes declared far beyond what is sent, what the
// frame holds or what memory holds. Each must end the update turn with False
// soon after the stream stops, and memory must stay bounded whatever was
// declared.

#include <cctype>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ResidentMemory.h"

namespace {

struct THostileCase {
    const char* sName;
    int P;
    std::vector<uint8_t> (*Build)(int P);
};

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.sName;
}

std::vector<uint8_t> Filler(size_t n) {
    return std::vector<uint8_t>(n, 0x01);
}

// A declared size, then 4 MiB of data, then the peer closes.
const THostileCase kCases[] = {
    {"Raw 65535 x 65535 (17 GB declared)", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 65535, 0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"Raw 65535 x 65535 palette (4 GB declared)", 1,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 65535, 0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"Raw 65535 x 4096 (1 GiB declared)", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 4096, 0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"Raw far outside the frame", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(60000, 60000, 5000, 5000, 0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"RRE with 2^32 - 1 subrectangles", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 64, 48, 2).U32(0xFFFFFFFFu).Pixel(0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"RRE with 100 million subrectangles, palette", 1,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 64, 48, 2).U32(100000000u).Pixel(0).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"Hextile 65535 x 65535", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 65535, 5);
         // Plain tiles: each is one subencoding byte 0.
         return b.Bytes(std::vector<uint8_t>(4 << 20, 0)).Take();
     }},
    {"ServerCutText of 2^32 - 1 bytes", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         return b.ServerCutTextHeader(0xFFFFFFFFu).Bytes(Filler(4 << 20)).Take();
     }},
    {"ServerCutText of 1 GiB", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         return b.ServerCutTextHeader(1u << 30).Bytes(Filler(4 << 20)).Take();
     }},
    {"SetColourMapEntries of 65535 colours cut short", 1,
     [](int P) {
         TRfbStreamBuilder b(P);
         return b.U8(1).U8(0).U16(0).U16(65535).Bytes(Filler(1000)).Take();
     }},
    {"FramebufferUpdate of 65535 rectangles cut short", 4,
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(65535);
         for (int i = 0; i < 1000; ++i)
             b.CopyRect(0, 0, 65535, 65535, 1, 1);
         return b.Take();
     }},
};

class DecodeHostile : public ::testing::TestWithParam<THostileCase> {};

TEST_P(DecodeHostile, DeclaredSizesNeitherHangNorExhaustMemory) {
    const THostileCase& c = GetParam();
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(64, 48, c.P));
    Viewer.Feed(c.Build(c.P));
    Viewer.ClosePeer();
    const int64_t iFrames = Viewer.Vnc.FramesReceived();

    const bool bPeakKnown = ResetPeakResidentSize();
    const int64_t iResidentBefore = StatusKiB("VmRSS");
    const auto tStart = std::chrono::steady_clock::now();
    // A turn reads for a bounded time; the stream ends in a failed turn.
    bool bFailed = false;
    for (int iTurn = 0; iTurn < 100000 && !bFailed; ++iTurn)
        bFailed = !Viewer.Update();
    EXPECT_TRUE(bFailed);
    const auto tElapsed = std::chrono::steady_clock::now() - tStart;
    const int64_t iPeak = StatusKiB("VmHWM");

    EXPECT_LT(tElapsed, std::chrono::seconds(20));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames);
    if (bPeakKnown && iResidentBefore > 0 && iPeak > 0) {
        EXPECT_LT(iPeak - iResidentBefore, 64 * 1024)
            << "peak resident size grew by " << (iPeak - iResidentBefore) << " KiB";
    }
    // The viewer is still usable: later turns on the closed peer read what
    // is left within their time budget and then fail cleanly instead of
    // crashing.
    bool bLaterFailed = false;
    for (int iTurn = 0; iTurn < 100000 && !bLaterFailed; ++iTurn)
        bLaterFailed = !Viewer.Update();
    EXPECT_TRUE(bLaterFailed);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeHostile, ::testing::ValuesIn(kCases), [](const auto& Info) {
    std::string s;
    for (const char* p = Info.param.sName; *p; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
});

TEST(DecodeHostileCutText, TextAbove16MiBIsConsumedAndDropped) {
    struct TSink : TClipboardSink {
        std::vector<QString> vTexts;
        std::vector<QString> vNotices;
        void SetClipboardText(const QString& s) override { vTexts.push_back(s); }
        void ClipboardNotice(const QString& s) override { vNotices.push_back(s); }
    } Sink;
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(16, 16, 4));
    Viewer.Vnc.SetClipboardSink(&Sink);

    const std::string sAtLimit(size_t(16) << 20, 'a');
    const std::string sAboveLimit((size_t(16) << 20) + 1, 'b');
    TRfbStreamBuilder b(4);
    b.ServerCutText(sAtLimit);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    ASSERT_EQ(Sink.vTexts.size(), 1u);
    EXPECT_EQ(Viewer.Vnc.CopyBuffer().size(), qsizetype(sAtLimit.size()));

    b.ServerCutText(sAboveLimit).Bell().ServerCutText("after");
    ASSERT_TRUE(Viewer.Play(b.Take()));
    ASSERT_EQ(Sink.vTexts.size(), 2u);
    EXPECT_EQ(Sink.vTexts[1], QString("after"));
    EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("after"));
    // The user learns that the server's text was left out, once.
    ASSERT_EQ(Sink.vNotices.size(), 1u);
    EXPECT_EQ(Sink.vNotices[0],
              QStringLiteral("The server's clipboard (16777217 bytes) was not taken: this viewer "
                             "takes at most 16777216 bytes"));
}

// Random bytes after the handshake, then a close: whatever the bytes say, the
// turns must end (False at the latest when the stream runs out) without a
// crash, a hang or a sanitizer report.
TEST(DecodeGarbage, RandomStreamsEndCleanly) {
    for (uint32_t iSeed = 1; iSeed <= 60; ++iSeed) {
        SCOPED_TRACE(iSeed);
        const int P = iSeed % 2 ? 4 : 1;
        std::mt19937 Random(iSeed);
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(40, 30, P));
        // Start most streams with a plausible message type so the decoders,
        // not only the dispatch, see the garbage.
        std::vector<uint8_t> v(size_t(std::uniform_int_distribution<int>(1, 6000)(Random)));
        for (uint8_t& b : v)
            b = uint8_t(Random());
        v[0] = uint8_t(iSeed % 5);
        Viewer.Feed(v);
        Viewer.ClosePeer();
        int iTurns = 0;
        while (Viewer.Update())
            ASSERT_LT(++iTurns, 10000) << "the turns never end";
    }
}

TEST(DecodeWithoutFrameBitmap, UpdatesAreConsumedWithoutPainting) {
    for (int P : {4, 1}) {
        SCOPED_TRACE(P);
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(32, 32, P));
        Viewer.Vnc.FFrameBuf.reset();
        TRfbStreamBuilder b(P);
        b.FramebufferUpdate(4)
            .RawRect(0, 0, 2, 2, {1, 2, 3, 4})
            .CopyRect(0, 0, 8, 8, 4, 4)
            .RRERect(0, 0, 8, 8, 1, {{2, 1, 1, 3, 3}})
            .HextileRect(0, 0, 20, 20,
                         {{2 + 8, {}, 1, 0, {{0, 1, 1, 2, 2}}},
                          {0, {}, 0, 0, {}},
                          {0, {}, 0, 0, {}},
                          {1, std::vector<uint32_t>(16, 7), 0, 0, {}}});
        const int64_t iFrames = Viewer.Vnc.FramesReceived();
        ASSERT_TRUE(Viewer.Play(b.Take()));
        EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + 1);
    }
}

TEST(DecodeEmptyFrame, ZeroSizedFrameTakesEveryEncoding) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(0, 0, 4));
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(4)
        .RawRect(0, 0, 2, 2, {1, 2, 3, 4})
        .CopyRect(0, 0, 8, 8, 4, 4)
        .RRERect(0, 0, 8, 8, 1, {{2, 1, 1, 3, 3}})
        .HextileRect(0, 0, 16, 16, {{2 + 8, {}, 1, 0, {{0, 1, 1, 2, 2}}}});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FFrameBuf->Width(), 0);
}

} // namespace
