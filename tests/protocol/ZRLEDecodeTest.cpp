// ZRLE: every tile subencoding in both pixel sizes against the reference
// painter, rectangles of partial tiles and rectangles cut by the frame's
// edge, streams arriving in pieces, the zlib stream running on from
// rectangle to rectangle and starting afresh on a new connection, the
// extension switch, and damaged or hostile data.

#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ResidentMemory.h"
#include "support/ZrleEncoder.h"

namespace {

constexpr uint16_t kWidth = 150; // not a multiple of 64: the last tiles are partial
constexpr uint16_t kHeight = 100;

TProtocolExtensions ZrleOn() {
    TProtocolExtensions e;
    e.bZRLE = true;
    return e;
}

// Connects with ZRLE on; in palette mode every index gets a colour of its own.
::testing::AssertionResult OpenZrle(TMemoryViewer& Viewer, int P, TReferencePalette& Palette,
                                    uint16_t iWidth = kWidth, uint16_t iHeight = kHeight) {
    Viewer.Vnc.SetExtensions(ZrleOn());
    ::testing::AssertionResult r = Viewer.Open(iWidth, iHeight, P);
    if (!r)
        return r;
    Palette.vEntries[0] = 0xFF000000u;
    if (P == 4)
        return ::testing::AssertionSuccess();
    TRfbStreamBuilder b(P);
    std::vector<TRfbColour16> vColours;
    for (int i = 0; i < 256; ++i) {
        vColours.push_back({uint16_t(i * 251), uint16_t(i * 113), uint16_t(i * 37)});
        Palette.vEntries[size_t(i)] = 0xFF000000u | uint32_t(i * 251 >> 8 & 255) << 16 |
                                      uint32_t(i * 113 >> 8 & 255) << 8 | uint32_t(i * 37 >> 8 & 255);
    }
    b.SetColourMapEntries(0, vColours);
    return Viewer.Play(b.Take());
}

// Pixel values with iColours distinct values (per tile at most that many),
// in horizontal runs of about iRun pixels; with iColours 1 each 64 x 64
// tile of the rectangle is one colour, changing from tile to tile.
std::vector<uint32_t> Picture(int P, int w, int h, int iColours, int iRun, uint32_t iSeed) {
    std::mt19937 Random(iSeed);
    std::vector<uint32_t> vSet(size_t(std::max(iColours, 1)));
    for (uint32_t& c : vSet)
        c = P == 4 ? uint32_t(Random()) : uint32_t(Random() % 256);
    std::vector<uint32_t> v(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t& c = v[size_t(y) * size_t(w) + size_t(x)];
            if (iColours == 1)
                c = (P == 4 ? 0x10203u : 7u) * uint32_t(1 + x / 64 + 3 * (y / 64)) + iSeed;
            else
                c = vSet[size_t(x / iRun + y * 7 + (x * y) % 3) % vSet.size()];
        }
    }
    return v;
}

struct TKindCase {
    const char* sName;
    TZrleTileKind Kind;
    int iColours; // per picture, so per tile at most
    int iRun;
};

const TKindCase kKinds[] = {
    {"raw", TZrleTileKind::Raw, 1000, 1},
    {"solid", TZrleTileKind::Solid, 1, 1},
    {"packed palette of 2 (1 bit)", TZrleTileKind::PackedPalette, 2, 3},
    {"packed palette of 3 (2 bits)", TZrleTileKind::PackedPalette, 3, 1},
    {"packed palette of 4 (2 bits)", TZrleTileKind::PackedPalette, 4, 5},
    {"packed palette of 5 (4 bits)", TZrleTileKind::PackedPalette, 5, 2},
    {"packed palette of 16 (4 bits)", TZrleTileKind::PackedPalette, 16, 1},
    {"plain RLE, single pixels", TZrleTileKind::PlainRle, 1000, 1},
    {"plain RLE, long runs", TZrleTileKind::PlainRle, 3, 300},
    {"palette RLE of 2", TZrleTileKind::PaletteRle, 2, 4},
    {"palette RLE of 127", TZrleTileKind::PaletteRle, 127, 2},
    {"palette RLE, runs over 255", TZrleTileKind::PaletteRle, 4, 400},
    {"best per tile", TZrleTileKind::Best, 9, 6},
};

struct TArea {
    uint16_t x, y, w, h;
};

const TArea kAreas[] = {
    {0, 0, 64, 64},    // one whole tile
    {5, 7, 130, 70},   // partial tiles at the right and bottom
    {149, 99, 1, 1},   // a single pixel in the corner
    {100, 40, 90, 80}, // cut by the frame's right and bottom edges
    {0, 0, 150, 100},  // the whole frame
    {200, 0, 10, 10},  // wholly outside: read, nothing painted
};

TEST(ZRLEDecode, EverySubencodingMatchesTheSourceInBothPixelSizes) {
    for (int P : {4, 1}) {
        SCOPED_TRACE(P == 4 ? "true colour" : "palette");
        TMemoryViewer Viewer;
        TReferencePalette Palette;
        ASSERT_TRUE(OpenZrle(Viewer, P, Palette));
        TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
        TZrleEncoder Encoder(P);
        uint32_t iSeed = 1;
        for (const TKindCase& k : kKinds) {
            for (const TArea& a : kAreas) {
                SCOPED_TRACE(std::string(k.sName) + ", area " + std::to_string(a.x) + "," +
                             std::to_string(a.y) + " " + std::to_string(a.w) + "x" + std::to_string(a.h));
                const std::vector<uint32_t> v = Picture(P, a.w, a.h, k.iColours, k.iRun, iSeed++);
                TRfbStreamBuilder b(P);
                b.FramebufferUpdate(1);
                Encoder.Rect(b, a.x, a.y, a.w, a.h, v, k.Kind);
                Ref.Raw(a.x, a.y, a.w, a.h, v, P, Palette);
                const int64_t iFrames = Viewer.Vnc.FramesReceived();
                ASSERT_TRUE(Viewer.Play(b.Take()));
                EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + 1);
                ASSERT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
            }
        }
    }
}

// Updates of several ZRLE rectangles among Raw, Hextile and CopyRect ones,
// the same pictures coming back (so the compressed data refers to earlier
// rectangles), fed whole or in random pieces with a turn after each.
void PlayMixedStream(int P, uint32_t iSeed, bool bInPieces) {
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrle(Viewer, P, Palette));
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    TZrleEncoder Encoder(P);
    std::mt19937 Random(iSeed);
    auto Int = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(Random); };
    std::vector<std::vector<uint32_t>> vPictures;
    for (int i = 0; i < 4; ++i)
        vPictures.push_back(Picture(P, 70, 50, Int(1, 40), Int(1, 20), iSeed * 10 + uint32_t(i)));

    for (int iBatch = 0; iBatch < 8; ++iBatch) {
        SCOPED_TRACE("batch " + std::to_string(iBatch));
        TRfbStreamBuilder b(P);
        const int iUpdates = Int(1, 3);
        for (int u = 0; u < iUpdates; ++u) {
            const int iRects = Int(1, 5);
            b.FramebufferUpdate(uint16_t(iRects));
            for (int r = 0; r < iRects; ++r) {
                const uint16_t x = uint16_t(Int(0, kWidth)), y = uint16_t(Int(0, kHeight));
                switch (Int(0, 5)) {
                case 0: {
                    const uint16_t w = uint16_t(Int(1, 30)), h = uint16_t(Int(1, 20));
                    std::vector<uint32_t> v(size_t(w) * h);
                    for (uint32_t& c : v)
                        c = P == 4 ? uint32_t(Random()) : uint32_t(Random() % 256);
                    b.RawRect(x, y, w, h, v);
                    Ref.Raw(x, y, w, h, v, P, Palette);
                    break;
                }
                case 1: {
                    const uint16_t w = uint16_t(Int(1, 60)), h = uint16_t(Int(1, 60));
                    const uint16_t sx = uint16_t(Int(0, kWidth)), sy = uint16_t(Int(0, kHeight));
                    b.CopyRect(x, y, w, h, sx, sy);
                    Ref.Copy(x, y, w, h, sx, sy);
                    break;
                }
                default: {
                    const std::vector<uint32_t>& v = vPictures[size_t(Int(0, 3))];
                    Encoder.Rect(b, x, y, 70, 50, v);
                    Ref.Raw(x, y, 70, 50, v, P, Palette);
                    break;
                }
                }
            }
        }
        const std::vector<uint8_t> vBatch = b.Take();
        const int64_t iFrames = Viewer.Vnc.FramesReceived();
        const int64_t iReceived = Viewer.Vnc.BytesReceived();
        if (!bInPieces) {
            ASSERT_TRUE(Viewer.Play(vBatch));
        } else {
            for (size_t iAt = 0; iAt < vBatch.size();) {
                const size_t n = std::min(vBatch.size() - iAt, size_t(Int(1, 700)));
                Viewer.Feed(std::vector<uint8_t>(vBatch.begin() + std::ptrdiff_t(iAt),
                                                 vBatch.begin() + std::ptrdiff_t(iAt + n)));
                iAt += n;
                ASSERT_TRUE(Viewer.Update()) << "a turn with part of a rectangle waits for the rest";
            }
            for (int i = 0; i < 1000 && Viewer.Vnc.BytesReceived() < iReceived + int64_t(vBatch.size()); ++i)
                ASSERT_TRUE(Viewer.Update());
        }
        EXPECT_EQ(Viewer.Vnc.BytesReceived(), iReceived + int64_t(vBatch.size()));
        EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + iUpdates);
        ASSERT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
    }
}

TEST(ZRLEDecode, OneStreamRunsThroughRectanglesAndUpdates) {
    for (int P : {4, 1})
        for (uint32_t iSeed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(P) + " bytes per pixel, seed " + std::to_string(iSeed));
            PlayMixedStream(P, iSeed, false);
        }
}

TEST(ZRLEDecode, TheSameWhenTheStreamArrivesInPieces) {
    for (int P : {4, 1})
        for (uint32_t iSeed : {4u, 5u, 6u}) {
            SCOPED_TRACE(std::to_string(P) + " bytes per pixel, seed " + std::to_string(iSeed));
            PlayMixedStream(P, iSeed, true);
        }
}

// The server's stream starts afresh for each connection; so must the
// viewer's, or the new stream's header would be read as damaged data.
TEST(ZRLEDecode, ANewConnectionStartsANewStream) {
    const int P = 4;
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrle(Viewer, P, Palette));
    TZrleEncoder Encoder(P);
    const std::vector<uint32_t> v = Picture(P, 80, 60, 6, 3, 9);
    TRfbStreamBuilder b(P);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 0, 0, 80, 60, v);
    ASSERT_TRUE(Viewer.Play(b.Take()));

    Viewer.Vnc.Disconnect();
    ASSERT_TRUE(OpenZrle(Viewer, P, Palette));
    Encoder.Reset();
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    const std::vector<uint32_t> v2 = Picture(P, 100, 70, 12, 2, 10);
    b.FramebufferUpdate(2);
    Encoder.Rect(b, 10, 10, 100, 70, v2);
    Encoder.Rect(b, 0, 0, 80, 60, v);
    Ref.Raw(10, 10, 100, 70, v2, P, Palette);
    Ref.Raw(0, 0, 80, 60, v, P, Palette);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
}

// Connected with ZRLE in true colour, with a colour table set for a later
// switch to the palette.
::testing::AssertionResult OpenZrleForASwitch(TMemoryViewer& Viewer, TReferencePalette& Palette) {
    ::testing::AssertionResult r = OpenZrle(Viewer, 1, Palette); // sets the colour table
    if (!r)
        return r;
    Viewer.Vnc.SetTrueColor(true);
    if (!Viewer.Vnc.SetPixelFormat())
        return ::testing::AssertionFailure() << "SetPixelFormat failed";
    return ::testing::AssertionSuccess();
}

// After a switch to the palette, the stream goes on with an 8-bit rectangle.
// A new pixel format repaints nothing by itself; the rectangle is compared.
void ExpectThePaletteRectangleFollows(TMemoryViewer& Viewer, TZrleEncoder& Encoder, TReferenceFrame& Ref,
                                      const TReferencePalette& Palette, uint32_t iSeed) {
    Encoder.SetBytesPerPixel(1);
    const std::vector<uint32_t> vIndices = Picture(1, 100, 80, 30, 2, iSeed);
    TRfbStreamBuilder b(1);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 20, 10, 100, 80, vIndices);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    Ref.Raw(20, 10, 100, 80, vIndices, 1, Palette);
    for (int y = 10; y < 90; ++y)
        for (int x = 20; x < 120; ++x)
            ASSERT_EQ(Viewer.Vnc.FFrameBuf->Pixel(x, y), Ref.Get(x, y)) << x << "," << y;
}

// The server keeps its one stream when the viewer switches between true
// colour and the palette; the viewer's two paths must share theirs.
TEST(ZRLEDecode, TheStreamGoesOnAcrossAColourModeSwitch) {
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrleForASwitch(Viewer, Palette));
    TZrleEncoder Encoder(4);
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    const std::vector<uint32_t> vTrue = Picture(4, 90, 70, 20, 3, 21);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 0, 0, 90, 70, vTrue);
    Ref.Raw(0, 0, 90, 70, vTrue, 4, Palette);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    ASSERT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));

    Viewer.Vnc.SetTrueColor(false);
    ASSERT_TRUE(Viewer.Vnc.SetPixelFormat());
    ExpectThePaletteRectangleFollows(Viewer, Encoder, Ref, Palette, 22);
}

// The colour-mode switch takes what the server sent in the old format out
// of the way. Dropping it would leave the viewer's zlib stream behind the
// server's, and the next ZRLE rectangle would fail the connection; so it is
// read, in the format it was sent in, and the stream runs on.
TEST(ZRLEDecode, AColourModeSwitchReadsWhatArrivedInsteadOfDroppingIt) {
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrleForASwitch(Viewer, Palette));
    TZrleEncoder Encoder(4);
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);

    // Arrived, not yet read: a whole update and the start of another.
    const std::vector<uint32_t> vFirst = Picture(4, 90, 70, 20, 3, 31);
    const std::vector<uint32_t> vSecond = Picture(4, 60, 40, 5, 4, 32);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 0, 0, 90, 70, vFirst);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 80, 50, 60, 40, vSecond);
    const std::vector<uint8_t> vArrived = b.Take();
    const size_t iHalf = vArrived.size() - 40;
    const int64_t iReceived = Viewer.Vnc.BytesReceived();
    Viewer.Feed(std::vector<uint8_t>(vArrived.begin(), vArrived.begin() + std::ptrdiff_t(iHalf)));
    ASSERT_TRUE(Viewer.Vnc.DrainReceiveBuffer());
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), 1);
    Ref.Raw(0, 0, 90, 70, vFirst, 4, Palette);
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));

    // The rest of the begun update comes after the switch: it is still read
    // in the pixel size it began in.
    Viewer.Vnc.SetTrueColor(false);
    ASSERT_TRUE(Viewer.Vnc.SetPixelFormat());
    Viewer.Feed(std::vector<uint8_t>(vArrived.begin() + std::ptrdiff_t(iHalf), vArrived.end()));
    ASSERT_TRUE(Viewer.UpdateUntilConsumed(vArrived.size() - size_t(Viewer.Vnc.BytesReceived() - iReceived)));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), 2);
    Ref.Raw(80, 50, 60, 40, vSecond, 4, Palette);
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));

    // And the stream goes on in the new format.
    ExpectThePaletteRectangleFollows(Viewer, Encoder, Ref, Palette, 33);
}

// Without a compression stream the switch drops what has arrived, as it
// always did; a broken stream found while reading ends the connection on
// the next turn, with its reason.
TEST(ZRLEDecode, DrainingDropsWithoutAStreamAndStopsAtABrokenOne) {
    {
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(kWidth, kHeight, 4));
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RawRect(0, 0, 2, 2, {1, 2, 3, 4});
        const int64_t iReceived = Viewer.Vnc.BytesReceived();
        Viewer.Feed(b.Take());
        ASSERT_TRUE(Viewer.Vnc.DrainReceiveBuffer());
        EXPECT_EQ(Viewer.Vnc.FramesReceived(), 0);
        EXPECT_EQ(Viewer.Vnc.BytesReceived(), iReceived) << "dropped, not read";
        EXPECT_TRUE(Viewer.Vnc.TCPClient().InputBufferIsEmpty());
    }
    {
        TMemoryViewer Viewer;
        TReferencePalette Palette;
        ASSERT_TRUE(OpenZrle(Viewer, 4, Palette));
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RectHeader(0, 0, 64, 64, RfbEncoding::kZRLE).U32(6).Bytes({1, 2, 3, 4, 5, 6});
        Viewer.Feed(b.Take());
        EXPECT_FALSE(Viewer.Vnc.DrainReceiveBuffer());
        const QString sReason = Viewer.Vnc.FailureReason();
        EXPECT_NE(sReason.toStdString().find("damaged"), std::string::npos) << sReason.toStdString();
        EXPECT_FALSE(Viewer.Update()) << "the turn after a broken stream fails";
    }
}

// Switched off, ZRLE may still come until the server has read the new list;
// the stream keeps being followed, and a later switch back on finds it
// where the server is.
TEST(ZRLEDecode, AfterTheSwitchOffRectanglesInFlightAreStillRead) {
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrle(Viewer, 4, Palette));
    Viewer.Vnc.SetExtensions(TProtocolExtensions{});
    ASSERT_TRUE(Viewer.Vnc.SetEncodings());
    TZrleEncoder Encoder(4);
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    for (uint32_t iSeed : {41u, 42u}) {
        const std::vector<uint32_t> v = Picture(4, 70, 50, 9, 3, iSeed);
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1);
        Encoder.Rect(b, uint16_t(iSeed - 41) * 30, 10, 70, 50, v);
        ASSERT_TRUE(Viewer.Play(b.Take()));
        Ref.Raw((iSeed - 41) * 30, 10, 70, 50, v, 4, Palette);
        if (iSeed == 41) {
            Viewer.Vnc.SetExtensions(ZrleOn());
            ASSERT_TRUE(Viewer.Vnc.SetEncodings());
        }
    }
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
}

// With the extension off a ZRLE rectangle is what it always was: an
// encoding never asked for, of which only the header is read.
TEST(ZRLEDecode, WithTheExtensionOffOnlyTheHeaderIsRead) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(kWidth, kHeight, 4));
    const TReferenceFrame Before = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 64, 64, 16).Bell();
    const std::vector<uint8_t> v = b.Take();
    ASSERT_TRUE(Viewer.Play(v));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), 1);
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Before));
}

// The fuzzer's ZRLE seeds are streams the decoder takes whole, so that
// fuzzing starts from inputs that reach every subencoding.
TEST(ZRLEDecode, TheFuzzSeedsDecodeCleanly) {
    for (const char* sName : {"zrle-truecolour-every-subencoding", "zrle-palette-every-subencoding",
                              "zrle-small-partial-tiles"}) {
        SCOPED_TRACE(sName);
        std::ifstream f(std::string(VELK_SOURCE_DIR) + "/tests/fuzz/corpus/" + sName, std::ios::binary);
        ASSERT_TRUE(f);
        std::vector<uint8_t> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(v.size(), 3u);
        const int P = (v[0] & 1) ? 4 : 1;
        TMemoryViewer Viewer;
        TReferencePalette Palette;
        ASSERT_TRUE(OpenZrle(Viewer, P, Palette, uint16_t(1 + v[1] % 64), uint16_t(1 + v[2] % 64)));
        const int64_t iFrames = Viewer.Vnc.FramesReceived();
        ASSERT_TRUE(Viewer.Play(std::vector<uint8_t>(v.begin() + 3, v.end())));
        EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + 2);
    }
}

// --- damaged and hostile data ---

// One compact pixel of value c.
std::vector<uint8_t> CPix(int P, uint32_t c) {
    if (P == 1)
        return {uint8_t(c)};
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct THostileZrle {
    const char* sName;
    // Words the failure reason must contain.
    const char* sReason;
    std::vector<uint8_t> (*Build)(int P, TZrleEncoder& Encoder);
};

// A 16 x 16 rectangle at the origin whose unpacked data is vUnpacked.
std::vector<uint8_t> Unpacked16(int P, TZrleEncoder& Encoder, const std::vector<uint8_t>& vUnpacked) {
    TRfbStreamBuilder b(P);
    b.FramebufferUpdate(1);
    Encoder.RectFromUnpacked(b, 0, 0, 16, 16, vUnpacked);
    return b.Take();
}

const THostileZrle kHostile[] = {
    {"declared length beyond what the rectangle can need", "more than it can need",
     [](int P, TZrleEncoder&) {
         TRfbStreamBuilder b(P);
         return b.FramebufferUpdate(1)
             .RectHeader(0, 0, 16, 16, 16)
             .U32(100u << 20)
             .Bytes(std::vector<uint8_t>(4096))
             .Take();
     }},
    {"declared length of 4 GiB for the largest rectangle, cut short", "closed the connection",
     [](int P, TZrleEncoder&) {
         TRfbStreamBuilder b(P);
         return b.FramebufferUpdate(1)
             .RectHeader(0, 0, 65535, 65535, 16)
             .U32(0xFFFFFFFFu)
             .Bytes(std::vector<uint8_t>(4 << 20, 0x01))
             .Take();
     }},
    {"unpacked data ends inside a tile", "ends inside a tile",
     [](int P, TZrleEncoder& e) {
         return Unpacked16(P, e, std::vector<uint8_t>{0} + std::vector<uint8_t>(100));
     }},
    {"no data at all", "ends inside a tile",
     [](int P, TZrleEncoder&) {
         TRfbStreamBuilder b(P);
         return b.FramebufferUpdate(1).RectHeader(0, 0, 16, 16, 16).U32(0).Take();
     }},
    {"unpacked data longer than the rectangle", "more than its rectangle needs",
     [](int P, TZrleEncoder& e) {
         return Unpacked16(P, e, std::vector<uint8_t>{1} + CPix(P, 5) + std::vector<uint8_t>{1, 2, 3});
     }},
    {"subencoding 17 (a palette of 17)", "undefined subencoding 17",
     [](int P, TZrleEncoder& e) { return Unpacked16(P, e, std::vector<uint8_t>(2000, 17)); }},
    {"subencoding 127", "undefined subencoding 127",
     [](int P, TZrleEncoder& e) { return Unpacked16(P, e, std::vector<uint8_t>(2000, 127)); }},
    {"subencoding 129", "undefined subencoding 129",
     [](int P, TZrleEncoder& e) { return Unpacked16(P, e, std::vector<uint8_t>(2000, 129)); }},
    {"packed index past a palette of 3", "colour 3 of a palette of 3",
     [](int P, TZrleEncoder& e) {
         // 2 bits an index, 16 pixels: 4 bytes a row; index 3 in the last row.
         std::vector<uint8_t> v = std::vector<uint8_t>{3} + CPix(P, 1) + CPix(P, 2) + CPix(P, 3);
         return Unpacked16(P, e, v + std::vector<uint8_t>(15 * 4, 0x1B) + std::vector<uint8_t>{0, 0, 0, 3});
     }},
    {"palette RLE index past its palette", "colour 5 of a palette of 5",
     [](int P, TZrleEncoder& e) {
         std::vector<uint8_t> v{128 + 5};
         for (uint32_t c = 0; c < 5; ++c)
             v = v + CPix(P, c);
         return Unpacked16(P, e, v + std::vector<uint8_t>{0, 1, 2, 5});
     }},
    {"plain RLE run past the tile", "past the end of its tile",
     [](int P, TZrleEncoder& e) {
         return Unpacked16(P, e, std::vector<uint8_t>{128} + CPix(P, 9) + std::vector<uint8_t>{255, 1});
     }},
    {"palette RLE run past the tile", "past the end of its tile",
     [](int P, TZrleEncoder& e) {
         return Unpacked16(P, e,
                           std::vector<uint8_t>{130} + CPix(P, 1) + CPix(P, 2) +
                               std::vector<uint8_t>{0x81, 200, 0x80, 60});
     }},
    {"a run of 4 MiB length bytes", "past the end of its tile",
     [](int P, TZrleEncoder& e) {
         return Unpacked16(P, e,
                           std::vector<uint8_t>{128} + CPix(P, 9) + std::vector<uint8_t>(4 << 20, 255) +
                               std::vector<uint8_t>{0});
     }},
    {"data that is no zlib stream", "damaged",
     [](int P, TZrleEncoder&) {
         TRfbStreamBuilder b(P);
         return b.FramebufferUpdate(1)
             .RectHeader(0, 0, 16, 16, 16)
             .U32(64)
             .Bytes(std::vector<uint8_t>(64, 0xA5))
             .Take();
     }},
    {"bytes after the end of the zlib stream", "past the end of its zlib stream",
     [](int P, TZrleEncoder& e) {
         // The stream ends with this rectangle's solid tile; junk follows.
         TRfbStreamBuilder b(P);
         std::vector<uint8_t> vData = e.Compress(std::vector<uint8_t>{1} + CPix(P, 7), true);
         vData = vData + std::vector<uint8_t>{1, 2, 3};
         return b.FramebufferUpdate(1)
             .RectHeader(0, 0, 16, 16, 16)
             .U32(uint32_t(vData.size()))
             .Bytes(vData)
             .Take();
     }},
};

class ZRLEHostile : public ::testing::TestWithParam<std::tuple<THostileZrle, int>> {};

TEST_P(ZRLEHostile, FailsTheUpdateWithAReasonAndBoundedMemory) {
    const auto& [c, P] = GetParam();
    TMemoryViewer Viewer;
    TReferencePalette Palette;
    ASSERT_TRUE(OpenZrle(Viewer, P, Palette, 64, 48));
    TZrleEncoder Encoder(P);
    // A good rectangle first: the stream has begun when the bad one comes.
    TRfbStreamBuilder b(P);
    b.FramebufferUpdate(1);
    Encoder.Rect(b, 0, 0, 20, 20, Picture(P, 20, 20, 5, 2, 3));
    ASSERT_TRUE(Viewer.Play(b.Take()));
    const int64_t iFrames = Viewer.Vnc.FramesReceived();

    Viewer.Feed(c.Build(P, Encoder));
    Viewer.ClosePeer();
    const bool bPeakKnown = ResetPeakResidentSize();
    const int64_t iResidentBefore = StatusKiB("VmRSS");
    bool bFailed = false;
    for (int iTurn = 0; iTurn < 10000 && !bFailed; ++iTurn)
        bFailed = !Viewer.Update();
    EXPECT_TRUE(bFailed);
    EXPECT_NE(Viewer.Vnc.FailureReason().toStdString().find(c.sReason), std::string::npos)
        << "reason: " << Viewer.Vnc.FailureReason().toStdString();
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames);
    const int64_t iPeak = StatusKiB("VmHWM");
    if (bPeakKnown && iResidentBefore > 0 && iPeak > 0) {
        EXPECT_LT(iPeak - iResidentBefore, 64 * 1024)
            << "peak resident size grew by " << (iPeak - iResidentBefore) << " KiB";
    }
    // A later turn on the closed peer neither crashes nor hangs.
    Viewer.Update();
}

INSTANTIATE_TEST_SUITE_P(Cases, ZRLEHostile,
                         ::testing::Combine(::testing::ValuesIn(kHostile), ::testing::Values(4, 1)),
                         [](const auto& Info) {
                             std::string s;
                             for (const char* p = std::get<0>(Info.param).sName; *p; ++p)
                                 s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s + (std::get<1>(Info.param) == 4 ? "_TrueColour" : "_Palette");
                         });

} // namespace
