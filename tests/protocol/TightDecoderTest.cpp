// The Tight decoder against a Tight encoder of the tests: every kind of
// rectangle and filter, in both pixel sizes, whole and in pieces, with the
// connection's four zlib streams carried from rectangle to rectangle, reset
// when the server says so and new on each connection.

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/TightEncoder.h"

namespace {

using TFilter = TTightEncoder::TFilter;
constexpr int32_t kTight = 7;

TProtocolExtensions TightOn() {
    TProtocolExtensions e;
    e.bTight = true;
    return e;
}

// A viewer on a frame of the given size with Tight switched on; on the
// palette path the colour table is filled with random colours first.
struct TTightViewer {
    TMemoryViewer Viewer;
    TReferencePalette Palette;

    ::testing::AssertionResult Open(uint16_t w, uint16_t h, int P, uint32_t iSeed = 1) {
        Viewer.Vnc.SetExtensions(TightOn());
        auto r = Viewer.Open(w, h, P);
        if (!r || P == 4)
            return r;
        std::mt19937 Random(iSeed);
        std::vector<TRfbColour16> vColours(256);
        for (TRfbColour16& c : vColours)
            for (uint16_t& v : c)
                v = uint16_t(Random());
        TRfbStreamBuilder b(1);
        b.SetColourMapEntries(0, vColours);
        r = Viewer.Play(b.Take());
        for (int i = 0; i < 256; ++i)
            Palette.vEntries[size_t(i)] = Viewer.Vnc.FrameBufColor(i);
        return r;
    }
};

// Pixel values of a w x h area: true colour 0x00RRGGBB or indices.
struct TArea {
    int x, y, w, h;
    std::vector<uint32_t> vPixels;
};

TArea Noise(std::mt19937& Random, int P, int x, int y, int w, int h, int iColors = 0) {
    TArea a{x, y, w, h, {}};
    std::vector<uint32_t> vChoice;
    for (int i = 0; i < iColors; ++i)
        vChoice.push_back(P == 4 ? (Random() & 0xFFFFFF) : uint32_t(i * 7 % 256));
    for (int i = 0; i < w * h; ++i) {
        if (iColors > 0)
            a.vPixels.push_back(i < iColors ? vChoice[size_t(i)] : vChoice[Random() % size_t(iColors)]);
        else
            a.vPixels.push_back(P == 4 ? (Random() & 0xFFFFFF) : (Random() & 0xFF));
    }
    return a;
}

// Smooth colours with a little noise: what the gradient filter and JPEG are for.
TArea Smooth(std::mt19937& Random, int x, int y, int w, int h, int iNoise) {
    TArea a{x, y, w, h, {}};
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            auto Part = [&](double v) {
                return uint32_t(std::clamp(int(v) + (iNoise ? int(Random() % unsigned(iNoise)) : 0), 0, 255));
            };
            a.vPixels.push_back(Part(128 + 100 * std::sin(i * 0.05 + j * 0.02)) << 16 |
                                Part(255.0 * i / std::max(1, w - 1)) << 8 |
                                Part(255.0 * j / std::max(1, h - 1)));
        }
    return a;
}

// An update of Tight rectangles and the frame it should leave.
struct TScene {
    std::vector<uint8_t> vStream;
    TReferenceFrame Expected;
};

// Every kind of rectangle: fill; copy implied and explicit on all four
// streams; palettes of 2 (bit rows, width not a multiple of 8), 7 and 256
// colours; gradient (true colour); data under 12 bytes sent as it is;
// rectangles clipped by the frame's edge; whole-frame rectangles that
// inflate in several bands; stream resets on a fill and on basic rectangles;
// data sent without zlib.
TScene BuildScene(int P, const TReferencePalette& Palette, TTightEncoder& Encoder, uint32_t iSeed,
                  TReferenceFrame Start) {
    std::mt19937 Random(iSeed);
    TScene Scene{{}, std::move(Start)};
    struct TRect {
        TArea Area;
        std::vector<uint8_t> vData;
    };
    std::vector<TRect> vRects;
    auto Add = [&](TArea a, std::vector<uint8_t> vData) {
        vRects.push_back({std::move(a), std::move(vData)});
    };
    auto AddBasic = [&](int iStream, TFilter f, TArea a, unsigned iResets = 0, bool bExplicit = true) {
        auto v = Encoder.Basic(iStream, f, a.vPixels, a.w, a.h, iResets, bExplicit);
        Add(std::move(a), std::move(v));
    };

    const uint32_t iFill = P == 4 ? 0x00336699 : 77;
    Add(TArea{3, 4, 20, 10, std::vector<uint32_t>(200, iFill)}, Encoder.Fill(iFill));
    AddBasic(0, TFilter::Copy, Noise(Random, P, 0, 0, 300, 240), 0, false); // several bands
    AddBasic(0, TFilter::Copy, Noise(Random, P, 30, 2, 17, 9), 0, false);
    AddBasic(1, TFilter::Copy, Noise(Random, P, 50, 40, 40, 30));
    AddBasic(2, TFilter::Palette, Noise(Random, P, 0, 20, 13, 11, 2));
    AddBasic(3, TFilter::Palette, Noise(Random, P, 20, 30, 25, 25, 7));
    AddBasic(1, TFilter::Palette, Noise(Random, P, 0, 50, 32, 30, 256));
    AddBasic(P == 4 ? 3 : 2, TFilter::Copy,
             Noise(Random, P, P == 4 ? 7 : 5, 60, P == 4 ? 2 : 3, P == 4 ? 1 : 3));
    AddBasic(2, TFilter::Palette, Noise(Random, P, 60, 100, 5, 2, 2)); // 2 bytes, not compressed
    AddBasic(3, TFilter::Copy, Noise(Random, P, 280, 230, 40, 20));    // past the corner
    AddBasic(1, TFilter::Palette, Noise(Random, P, 290, 5, 33, 20, 2));
    // Resets: stream 2 through a fill, stream 3 and 1 through basic ones.
    Add(TArea{100, 100, 5, 5, std::vector<uint32_t>(25, iFill ^ 0x55)}, Encoder.Fill(iFill ^ 0x55, 4));
    AddBasic(2, TFilter::Copy, Noise(Random, P, 110, 100, 20, 20));
    AddBasic(3, TFilter::Palette, Noise(Random, P, 140, 100, 20, 20, 9), 8 | 2);
    AddBasic(1, TFilter::Copy, Noise(Random, P, 170, 100, 20, 20));
    // Without zlib (compression level 0), copy implied and palette.
    {
        TArea a = Noise(Random, P, 200, 10, 30, 20);
        auto v = Encoder.Uncompressed(TFilter::Copy, a.vPixels, a.w, a.h, false);
        Add(std::move(a), std::move(v));
        a = Noise(Random, P, 200, 40, 30, 20, 5);
        v = Encoder.Uncompressed(TFilter::Palette, a.vPixels, a.w, a.h);
        Add(std::move(a), std::move(v));
    }
    if (P == 4) {
        AddBasic(2, TFilter::Gradient, Smooth(Random, 0, 0, 300, 240, 6)); // several bands
        AddBasic(3, TFilter::Gradient, Noise(Random, P, 200, 150, 19, 13));
        AddBasic(0, TFilter::Gradient, Smooth(Random, 295, 235, 20, 20, 0));
        AddBasic(1, TFilter::Gradient, Noise(Random, P, 10, 200, 1, 3)); // 9 bytes, not compressed
    }

    TRfbStreamBuilder b(P);
    b.FramebufferUpdate(uint16_t(vRects.size()));
    for (const TRect& r : vRects) {
        b.RectHeader(uint16_t(r.Area.x), uint16_t(r.Area.y), uint16_t(r.Area.w), uint16_t(r.Area.h), kTight);
        b.Bytes(r.vData);
        Scene.Expected.Raw(r.Area.x, r.Area.y, r.Area.w, r.Area.h, r.Area.vPixels, P, Palette);
    }
    Scene.vStream = b.Take();
    return Scene;
}

class TightDecode : public ::testing::TestWithParam<int> {};

TEST_P(TightDecode, EveryKindOfRectanglePaintsItsPixels) {
    const int P = GetParam();
    TTightViewer t;
    ASSERT_TRUE(t.Open(300, 240, P));
    TTightEncoder Encoder(P);
    TReferenceFrame Expected = TReferenceFrame::FromBitmap(*t.Viewer.Vnc.FFrameBuf);
    // Two updates: the second finds the streams as the first left them.
    for (uint32_t iSeed : {1u, 2u}) {
        SCOPED_TRACE(iSeed);
        TScene Scene = BuildScene(P, t.Palette, Encoder, iSeed, Expected);
        ASSERT_TRUE(t.Viewer.Play(Scene.vStream));
        EXPECT_TRUE(FrameEquals(*t.Viewer.Vnc.FFrameBuf, Scene.Expected));
        Expected = Scene.Expected;
    }
    EXPECT_EQ(t.Viewer.Vnc.FramesReceived(), 2);
}

TEST_P(TightDecode, TheSameWhenTheStreamArrivesInPieces) {
    const int P = GetParam();
    TTightViewer t;
    ASSERT_TRUE(t.Open(300, 240, P));
    TTightEncoder Encoder(P);
    TReferenceFrame Expected = TReferenceFrame::FromBitmap(*t.Viewer.Vnc.FFrameBuf);
    std::mt19937 Random(7);
    for (uint32_t iSeed : {3u, 4u}) {
        TScene Scene = BuildScene(P, t.Palette, Encoder, iSeed, Expected);
        const int64_t iStart = t.Viewer.Vnc.BytesReceived();
        for (size_t i = 0; i < Scene.vStream.size();) {
            const size_t n = std::min(Scene.vStream.size() - i, size_t(1 + Random() % 3000));
            t.Viewer.Feed(std::vector<uint8_t>(Scene.vStream.begin() + ptrdiff_t(i),
                                               Scene.vStream.begin() + ptrdiff_t(i + n)));
            i += n;
            ASSERT_TRUE(t.Viewer.Update()) << t.Viewer.Vnc.FailureReason().toStdString();
        }
        ASSERT_TRUE(t.Viewer.UpdateUntilConsumed(Scene.vStream.size() -
                                                 size_t(t.Viewer.Vnc.BytesReceived() - iStart)));
        EXPECT_TRUE(FrameEquals(*t.Viewer.Vnc.FFrameBuf, Scene.Expected));
        Expected = Scene.Expected;
    }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, TightDecode, ::testing::Values(4, 1),
                         [](const auto& Info) { return Info.param == 4 ? "TrueColour" : "Palette"; });

// JPEG is lossy: each component within kMaxJpegError of the source and on
// average within 3, at quality 90 on smooth pictures (4:4:4, as the encoder
// makes them). Into the frame directly and, where the rectangle reaches past
// the frame's edge, decoded aside and clipped. The decoder alone, through the
// decode manager.
TEST(TightJpeg, PaintsThePictureWithinTolerance) {
    constexpr int kMaxJpegError = 24;
    TDecodeBench Bench(200, 150, 4);
    TTightEncoder Encoder(4);
    std::mt19937 Random(5);
    const TArea aAreas[] = {Smooth(Random, 10, 10, 64, 48, 4), Smooth(Random, 150, 120, 70, 40, 0),
                            Smooth(Random, 0, 100, 7, 5, 0)};
    TRfbStreamBuilder b(4);
    for (const TArea& a : aAreas)
        b.RectHeader(uint16_t(a.x), uint16_t(a.y), uint16_t(a.w), uint16_t(a.h), kTight)
            .Bytes(Encoder.Jpeg(a.vPixels, a.w, a.h, 90));
    ASSERT_TRUE(Bench.Play(b.Take()));

    const TFrameBitmap& Frame = Bench.Frame;
    for (const TArea& a : aAreas) {
        int iMax = 0;
        double dSum = 0;
        int iCount = 0;
        for (int j = 0; j < a.h; ++j)
            for (int i = 0; i < a.w; ++i) {
                if (a.x + i >= Frame.Width() || a.y + j >= Frame.Height())
                    continue;
                const TAlphaColor c = Frame.Pixel(a.x + i, a.y + j);
                ASSERT_EQ(c >> 24, 0xFFu);
                const uint32_t s = a.vPixels[size_t(j * a.w + i)];
                for (int iShift : {0, 8, 16}) {
                    const int d = std::abs(int((c >> iShift) & 0xFF) - int((s >> iShift) & 0xFF));
                    iMax = std::max(iMax, d);
                    dSum += d;
                    ++iCount;
                }
            }
        EXPECT_LE(iMax, kMaxJpegError) << "area at " << a.x << "," << a.y;
        EXPECT_LE(dSum / iCount, 3.0) << "area at " << a.x << "," << a.y;
    }
    // Nothing outside the rectangles was touched.
    EXPECT_EQ(Frame.Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(Frame.Pixel(149, 119), 0xFF000000u);
}

// The streams keep their state from rectangle to rectangle, so a server that
// starts a stream anew without the reset bit cannot be followed, and one that
// sets the bit can.
TEST(TightStreams, ResetBitsAreHonoured) {
    std::mt19937 Random(9);
    const TArea a = Noise(Random, 4, 0, 0, 16, 16);
    for (bool bTell : {true, false}) {
        SCOPED_TRACE(bTell);
        TTightViewer t;
        ASSERT_TRUE(t.Open(32, 32, 4));
        TTightEncoder Encoder(4);
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(2);
        b.RectHeader(0, 0, 16, 16, kTight).Bytes(Encoder.Basic(1, TFilter::Copy, a.vPixels, 16, 16));
        Encoder.ResetStream(1);
        b.RectHeader(16, 16, 16, 16, kTight)
            .Bytes(Encoder.Basic(1, TFilter::Copy, a.vPixels, 16, 16, bTell ? 2 : 0));
        t.Viewer.Feed(b.Take());
        EXPECT_EQ(t.Viewer.Update(), bTell);
        if (bTell) {
            EXPECT_EQ(t.Viewer.Vnc.FFrameBuf->Pixel(31, 31), a.vPixels.back() | 0xFF000000u);
        } else {
            EXPECT_TRUE(t.Viewer.Vnc.FailureReason().contains("zlib data"))
                << t.Viewer.Vnc.FailureReason().toStdString();
        }
    }
}

// A new connection starts new streams, whatever the last one left in them.
TEST(TightStreams, ANewConnectionStartsNewStreams) {
    std::mt19937 Random(11);
    const TArea a = Noise(Random, 4, 0, 0, 20, 20);
    TTightViewer t;
    for (int iConnection = 0; iConnection < 2; ++iConnection) {
        SCOPED_TRACE(iConnection);
        ASSERT_TRUE(t.Open(40, 40, 4));
        TTightEncoder Encoder(4);
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(4);
        for (int iStream = 0; iStream < 4; ++iStream)
            b.RectHeader(uint16_t(iStream * 5), uint16_t(iStream * 5), 20, 20, kTight)
                .Bytes(Encoder.Basic(iStream, TFilter::Copy, a.vPixels, 20, 20));
        ASSERT_TRUE(t.Viewer.Play(b.Take())) << t.Viewer.Vnc.FailureReason().toStdString();
        EXPECT_EQ(t.Viewer.Vnc.FFrameBuf->Pixel(34, 34), a.vPixels.back() | 0xFF000000u);
    }
}

// With Tight switched off a Tight rectangle is what any encoding never asked
// for is: its header alone is read, and nothing is painted.
TEST(TightSwitch, OffReadsTheHeaderOnly) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(16, 16, 4));
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 16, 16, kTight);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(3, 3), 0xFF000000u);

    // The same with it on: the fill that follows the header is painted.
    Viewer.Vnc.SetExtensions(TightOn());
    ASSERT_TRUE(Viewer.Vnc.SetEncodings());
    TTightEncoder Encoder(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 16, 16, kTight).Bytes(Encoder.Fill(0x123456));
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(3, 3), 0xFF123456u);
}

} // namespace
