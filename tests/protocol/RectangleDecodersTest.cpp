// Each rectangle decoder, case by case, in both colour modes: true colour
// (4-byte pixels) and palette (1-byte indices), driven through the decode
// manager alone: every rectangle goes straight to its decoder, with no
// connection or message around it. Every case is checked against the naive
// reference painter and, where the exact value matters, against literal
// colours; every rectangle's data must be consumed exactly.

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

// The case tables place rectangles relative to these sizes, so that their edges fall inside, on or
// beyond the bitmap. Changing them can turn an edge case into an ordinary one.
constexpr uint16_t kWidth = 80;
constexpr uint16_t kHeight = 60;

// The test parameter is the pixel size in bytes, 4 or 1. It goes to the pixel helper and to the
// bench alike, so that the stream, the decoder and the reference agree on the mode.
class RectangleDecoders : public ::testing::TestWithParam<int>, protected TTestPixels {
  protected:
    RectangleDecoders() : TTestPixels(GetParam()) {}
    // GoogleTest builds a new fixture for each test and parameter, so no frame content or palette
    // carries over from one test to the next.
    TDecodeBench Bench{kWidth, kHeight, GetParam()};

    // 1-byte pixels are indices, and the reference painter is handed the same Palette. The bench
    // needs it before the first rectangle is played, or the two would paint different colours.
    void SetUp() override {
        if (P == 1)
            Bench.SetPalette(Palette);
    }

    TRfbStreamBuilder Builder() const { return TRfbStreamBuilder(P); }

    // Paints the whole frame with distinct pixels and returns the reference.
    TReferenceFrame PaintBackdrop() {
        TRfbStreamBuilder b = Builder();
        // Backdrop fills the stream and gives back the matching reference. Once the stream is
        // played, frame and reference start out equal, and a later difference comes from the
        // rectangle under test.
        TReferenceFrame Ref = Backdrop(b, kWidth, kHeight);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does
        // not compile in a function that returns one.
        EXPECT_TRUE(Bench.Play(b.Take()));
        return Ref;
    }

    const TFrameBitmap& Frame() const { return Bench.Frame; }
};

INSTANTIATE_TEST_SUITE_P(PixelSize, RectangleDecoders, ::testing::Values(4, 1),
                         [](const auto& Info) { return Info.param == 4 ? "TrueColour" : "Palette"; });

TEST_P(RectangleDecoders, RawRectanglesAreClippedPerPixelAndFullyConsumed) {
    TReferenceFrame Ref = PaintBackdrop();
    struct TCase {
        uint16_t x, y, w, h;
    };
    // Inside, past the right edge by 10, past the bottom, past the corner,
    // wholly outside, and empty ones.
    const TCase vCases[] = {{3, 4, 7, 5},           {kWidth - 10, 2, 20, 3},
                            {5, kHeight - 2, 4, 6}, {kWidth - 3, kHeight - 3, 9, 9},
                            {kWidth + 5, 0, 4, 4},  {0, kHeight, 3, 3},
                            {10, 10, 0, 5},         {10, 10, 5, 0}};
    // All eight rectangles share one stream. Pixels cut off by the bitmap must still be read: of
    // the 20 x 3 rectangle at x 70, 10 columns are painted but all 60 pixels consumed, else the
    // next header would be read from leftover pixels.
    TRfbStreamBuilder b = Builder();
    uint32_t iSeed = 1;
    for (const TCase& c : vCases) {
        // Each rectangle gets its own seed (98, 195 and so on), so that its pixels differ from
        // those of its neighbours in the stream. The empty ones bring no pixels at all.
        const std::vector<uint32_t> v = Values(size_t(c.w) * c.h, iSeed += 97);
        b.RawRect(c.x, c.y, c.w, c.h, v);
        Ref.Raw(c.x, c.y, c.w, c.h, v, P, Palette);
    }
    ASSERT_TRUE(Bench.Play(b.Take()));
    EXPECT_TRUE(FrameEquals(Frame(), Ref));
}

TEST(DecodeRawTrueColour, PixelsAreLittleEndianWithAlphaForcedOpaque) {
    TDecodeBench Bench(8, 8, 4);
    TRfbStreamBuilder b(4);
    b.RectHeader(1, 2, 2, 1, 0);
    // Written byte by byte, so the expected order does not depend on how the builder writes a
    // pixel. 11 22 33 00 becomes 0xFF332211; the fourth byte, 00 or 7F, is replaced by FF.
    b.Bytes({0x11, 0x22, 0x33, 0x00, 0x44, 0x55, 0x66, 0x7F});
    ASSERT_TRUE(Bench.Play(b.Take()));
    EXPECT_EQ(Bench.Frame.Pixel(1, 2), 0xFF332211u);
    EXPECT_EQ(Bench.Frame.Pixel(2, 2), 0xFF665544u);
}

TEST_P(RectangleDecoders, CopyRectCopiesTheSourceAsItWasBeforeTheCopy) {
    struct TCase {
        const char* sName;
        uint16_t x, y, w, h, sx, sy;
    };
    // Each overlap direction breaks a different naive copy loop. For "down 10 rows" the source is
    // rows 5 to 29 and the target rows 15 to 39: copying from the top down would overwrite rows 15
    // to 29 before they are read.
    const TCase vCases[] = {
        {"down 10 rows, overlapping", 5, 15, 30, 25, 5, 5},
        {"up 10 rows, overlapping", 5, 5, 30, 25, 5, 15},
        {"right 3 columns, overlapping", 8, 4, 40, 10, 5, 4},
        {"left 3 columns, overlapping", 5, 4, 40, 10, 8, 4},
        {"diagonal, overlapping", 12, 11, 30, 30, 10, 10},
        {"same place", 7, 7, 10, 10, 7, 7},
        {"disjoint", 50, 40, 20, 15, 0, 0},
        {"source past the right and bottom edges", 0, 0, 30, 20, kWidth - 10, kHeight - 5},
        {"source wholly outside", 10, 10, 8, 8, kWidth + 100, 3},
        {"destination past the edges", kWidth - 12, kHeight - 7, 30, 30, 2, 2},
        {"destination wholly outside", kWidth, 0, 10, 10, 0, 0},
        {"empty", 10, 10, 0, 10, 20, 20},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        // The backdrop is painted anew for each case, so a copy never starts from the result of
        // the case before.
        TReferenceFrame Ref = PaintBackdrop();
        TRfbStreamBuilder b = Builder();
        b.CopyRect(c.x, c.y, c.w, c.h, c.sx, c.sy);
        ASSERT_TRUE(Bench.Play(b.Take()));
        Ref.Copy(c.x, c.y, c.w, c.h, c.sx, c.sy);
        EXPECT_TRUE(FrameEquals(Frame(), Ref));
    }
}

TEST(DecodeCopyRectPalette, CopiesStoredColoursIncludingAlpha) {
    // Index 200 is never set, so it paints transparent black; the copy must
    // keep that, not look anything up.
    TDecodeBench Bench(16, 4, 1);
    TRfbStreamBuilder b(1);
    b.RawRect(0, 0, 2, 1, {200, 0}).CopyRect(4, 2, 2, 1, 0, 0);
    ASSERT_TRUE(Bench.Play(b.Take()));
    // The two pixels differ only in alpha. A copy that forced alpha to opaque would turn the first
    // into 0xFF000000 and fail here.
    EXPECT_EQ(Bench.Frame.Pixel(4, 2), 0u);
    EXPECT_EQ(Bench.Frame.Pixel(5, 2), 0xFF000000u);
}

TEST_P(RectangleDecoders, RREPaintsBackgroundThenSubrectanglesAnywhereInTheBitmap) {
    struct TCase {
        const char* sName;
        uint16_t x, y, w, h;
        std::vector<TRfbSubrect> vSubrects;
    };
    // Subrectangle positions count from the rectangle's corner, but only the bitmap cuts them. In
    // "reaching past the rectangle" the second one lands at (40, 10), wholly outside the 8 x 8
    // area, and is still painted. In "reaching past the bitmap" the 40 x 40 one starts at (77,
    // 57), which leaves 3 x 3 pixels.
    const std::vector<TCase> vCases = {
        {"no subrectangles", 10, 10, 20, 15, {}},
        {"inside", 10, 10, 20, 15, {{3, 1, 1, 4, 4}, {4, 10, 5, 6, 2}}},
        {"reaching past the rectangle", 10, 10, 8, 8, {{5, 6, 6, 10, 12}, {6, 30, 0, 2, 2}}},
        {"reaching past the bitmap", kWidth - 8, kHeight - 8, 20, 20, {{7, 5, 5, 40, 40}}},
        {"zero-sized subrectangles", 2, 2, 10, 10, {{8, 1, 1, 0, 5}, {9, 1, 1, 5, 0}}},
        {"overlapping, later wins", 0, 0, 30, 30, {{10, 0, 0, 20, 20}, {11, 10, 10, 20, 20}}},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TReferenceFrame Ref = PaintBackdrop();
        std::vector<TRfbSubrect> vSubrects = c.vSubrects;
        // The table holds small numbers; Value turns them into pixels of the current mode, which
        // is why the subrectangles are copied first.
        for (TRfbSubrect& s : vSubrects)
            s.iPixel = Value(s.iPixel);
        TRfbStreamBuilder b = Builder();
        b.RRERect(c.x, c.y, c.w, c.h, Value(2), vSubrects);
        // The 12-byte header, then 4 + P + N * (P + 8).
        EXPECT_EQ(b.Size(), 12 + 4 + size_t(P) + vSubrects.size() * size_t(P + 8));
        ASSERT_TRUE(Bench.Play(b.Take()));
        Ref.RRE(c.x, c.y, c.w, c.h, Value(2), vSubrects, P, Palette);
        EXPECT_TRUE(FrameEquals(Frame(), Ref));
    }
}

TEST_P(RectangleDecoders, HextileWalksTheTileGridRowByRow) {
    // 40 x 20: tiles 16, 16 and 8 wide, 16 then 4 high, read left to right,
    // top row first. Raw tiles with distinct pixels show any misplacement.
    TReferenceFrame Ref = PaintBackdrop();
    const int aWidths[] = {16, 16, 8, 16, 16, 8};
    const int aHeights[] = {16, 16, 16, 4, 4, 4};
    std::vector<THextileTile> vTiles;
    // Starts with the rectangle header. Each tile adds its subencoding byte and its pixels, 800
    // pixels in all: 12 + 6 + 800 * 4 = 3218 bytes in true colour, 818 with a palette.
    size_t iExpectedBytes = 12;
    for (int i = 0; i < 6; ++i) {
        THextileTile t;
        t.S = 1;
        t.vRaw = Values(size_t(aWidths[i]) * size_t(aHeights[i]), uint32_t(i) * 1000);
        vTiles.push_back(t);
        iExpectedBytes += 1 + t.vRaw.size() * size_t(P);
    }
    ASSERT_EQ(HextileTileCount(40, 20), vTiles.size());
    TRfbStreamBuilder b = Builder();
    b.HextileRect(30, 35, 40, 20, vTiles);
    ASSERT_EQ(b.Size(), iExpectedBytes);
    ASSERT_TRUE(Bench.Play(b.Take()));
    Ref.Hextile(30, 35, 40, 20, vTiles, P, Palette);
    EXPECT_TRUE(FrameEquals(Frame(), Ref));
    // The first pixel of the last tile (x 62, y 51) is that tile's first value.
    EXPECT_EQ(Frame().Pixel(62, 51), Color(5000));
}

TEST_P(RectangleDecoders, HextileSubencodingsAndCarriedColours) {
    const uint32_t iRed = Value(40), iGreen = Value(41), iBlue = Value(42), iGrey = Value(43);
    struct TCase {
        const char* sName;
        uint16_t w, h;
        std::vector<THextileTile> vTiles;
        // 0 leaves the size unchecked.
        size_t iTileBytes; // bytes after the rectangle header
    };
    const size_t p = size_t(P);
    // Colours carry over separately. In the S = 26 case the third tile brings neither: its
    // background is the grey of the second tile, its foreground still the green of the first. In
    // the "cut only by the bitmap" case the fourth tile sits at (10, 28) and its subrectangle
    // covers (25, 43) to (40, 58). The fifth tile paints over part of it, but rows 44 to 58 stay
    // visible below the rectangle.
    const std::vector<TCase> vCases = {
        {"first tile without a background is filled with value 0", 16, 16, {{0, {}, 0, 0, {}}}, 1},
        {"a plain tile reuses the background of the tile before",
         32,
         16,
         {{2, {}, iRed, 0, {}}, {0, {}, 0, 0, {}}},
         1 + p + 1},
        {"background, foreground and one subrectangle (S = 14)",
         16,
         16,
         {{14, {}, iRed, iGreen, {{0, 2, 3, 5, 2}}}},
         1 + 2 * p + 1 + 2},
        {"coloured subrectangles leave the foreground alone (S = 26)",
         48,
         16,
         {{2 + 4, {}, iRed, iGreen, {}},
          {26, {}, iGrey, 0, {{iBlue, 0, 0, 4, 4}, {iRed, 8, 8, 3, 3}}},
          {8, {}, 0, 0, {{0, 1, 1, 2, 2}}}},
         (1 + 2 * p) + (1 + p + 1 + 2 * (p + 2)) + (1 + 1 + 2)},
        {"a raw tile with the background bit keeps the background (S = 3)",
         48,
         16,
         {{2, {}, iRed, 0, {}}, {3, {}, 0, 0, {}}, {0, {}, 0, 0, {}}},
         0},
        {"bits 5 to 7 alone act like S = 0",
         32,
         16,
         {{2, {}, iBlue, 0, {}}, {0xE0, {}, 0, 0, {}}},
         1 + p + 1},
        {"subrectangles are cut only by the bitmap, not by their tile",
         48,
         32,
         {{2 + 4 + 8, {}, iGrey, iBlue, {{0, 15, 15, 16, 16}}},
          {0, {}, 0, 0, {}},
          {0, {}, 0, 0, {}},
          {8, {}, 0, 0, {{0, 15, 15, 16, 16}}},
          {0, {}, 0, 0, {}},
          {0, {}, 0, 0, {}}},
         0},
        {"edge tiles narrower and lower than 16",
         21,
         19,
         {{2 + 8 + 16, {}, iGrey, 0, {{iRed, 0, 0, 16, 16}}},
          {8 + 16, {}, 0, 0, {{iBlue, 0, 0, 16, 16}}},
          {2, {}, iGreen, 0, {}},
          {0, {}, 0, 0, {}}},
         0},
    };
    for (TCase c : vCases) {
        SCOPED_TRACE(c.sName);
        // Raw tiles need their pixels in the current mode and size.
        for (size_t i = 0; i < c.vTiles.size(); ++i) {
            if (c.vTiles[i].S & 1) {
                // The column is i modulo the tiles per row, rounded up, and the last column gets
                // what remains: at width 21 there are two columns, 16 and 21 - 16 = 5 wide. The
                // height below works the same way with the row.
                const int tw = std::min(16, c.w - int(i % ((c.w + 15) / 16)) * 16);
                const int th = std::min(16, c.h - int(i / ((c.w + 15) / 16)) * 16);
                c.vTiles[i].vRaw = Values(size_t(tw) * size_t(th), uint32_t(i) * 300);
            }
        }
        TReferenceFrame Ref = PaintBackdrop();
        TRfbStreamBuilder b = Builder();
        b.HextileRect(10, 12, c.w, c.h, c.vTiles);
        if (c.iTileBytes != 0) {
            EXPECT_EQ(b.Size() - 12, c.iTileBytes);
        }
        ASSERT_TRUE(Bench.Play(b.Take()));
        Ref.Hextile(10, 12, c.w, c.h, c.vTiles, P, Palette);
        EXPECT_TRUE(FrameEquals(Frame(), Ref));
    }
}

TEST_P(RectangleDecoders, HextileLiteralColours) {
    PaintBackdrop();
    const uint32_t iRed = Value(40), iGreen = Value(41);
    // S = 14 with the subrectangle bytes 0x23 and 0x41: a 5 x 2 area at (2, 3).
    TRfbStreamBuilder b = Builder();
    b.HextileRect(16, 16, 32, 16, {{14, {}, iRed, iGreen, {{0, 2, 3, 5, 2}}}, {0, {}, 0, 0, {}}});
    ASSERT_TRUE(Bench.Play(b.Take()));
    const TFrameBitmap& F = Frame();
    // The area covers x 18 to 22 and y 19 to 20. The checks take its first and last pixel, then
    // the nearest ones to the right and below, so a size off by one shows.
    EXPECT_EQ(F.Pixel(16 + 2, 16 + 3), Color(41));
    EXPECT_EQ(F.Pixel(16 + 6, 16 + 4), Color(41));
    EXPECT_EQ(F.Pixel(16 + 7, 16 + 4), Color(40));
    EXPECT_EQ(F.Pixel(16 + 2, 16 + 5), Color(40));
    EXPECT_EQ(F.Pixel(16, 16), Color(40));
    // The second tile (S = 0) is all background.
    EXPECT_EQ(F.Pixel(32, 16), Color(40));
    EXPECT_EQ(F.Pixel(47, 31), Color(40));
}

TEST(DecodeHextileTrueColour, FirstTileWithoutBackgroundIsOpaqueBlack) {
    TDecodeBench Bench(16, 16, 4);
    TRfbStreamBuilder b(4);
    // The white pixel is there first so that black at (0, 0) can only come from the Hextile tile.
    b.RawRect(0, 0, 1, 1, {0x00FFFFFF}).HextileRect(0, 0, 16, 16, {{0, {}, 0, 0, {}}});
    ASSERT_TRUE(Bench.Play(b.Take()));
    EXPECT_EQ(Bench.Frame.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(Bench.Frame.Pixel(15, 15), 0xFF000000u);
}

// The manager's own rules: an encoding without a decoder is left unread,
// and without a bitmap a rectangle's data is read all the same.
TEST(DecodeManager, AnEncodingWithoutADecoderIsLeftUnread) {
    TDecodeManager Decoders;
    TFrameBitmap Frame(4, 4);
    const std::array<TAlphaColor, 256> Colors{};
    const uint8_t aData[8] = {};
    for (const int32_t iEncoding : {4, -239, RfbEncoding::kCursor}) {
        SCOPED_TRACE(iEncoding);
        EXPECT_FALSE(Decoders.Decodes(iEncoding));
        // Both pixel sizes are tried on the same reader. A position of 0 afterwards shows that
        // neither attempt took a byte, so a caller can still handle the data itself.
        TRfbReader Input(aData, sizeof aData);
        EXPECT_FALSE(Decoders.Decode<4>(iEncoding, Input, &Frame, Colors, TUpdateRect{0, 0, 1, 1}));
        EXPECT_FALSE(Decoders.Decode<1>(iEncoding, Input, &Frame, Colors, TUpdateRect{0, 0, 1, 1}));
        EXPECT_EQ(Input.Consumed(), 0u);
    }
    for (const int32_t iEncoding : {0, 1, 2, 5, RfbEncoding::kZRLE, RfbEncoding::kTight})
        EXPECT_TRUE(Decoders.Decodes(iEncoding)) << iEncoding;
}

TEST(DecodeManager, WithoutABitmapTheDataIsReadAndNothingPainted) {
    TDecodeManager Decoders;
    const std::array<TAlphaColor, 256> Colors{};
    TRfbStreamBuilder b(4);
    b.RRERect(0, 0, 8, 8, 0x123456, {{0x654321, 1, 1, 2, 2}});
    // Decode gets the encoding and the rectangle as arguments, so the 12-byte header is cut off.
    // What remains is 4 bytes of count, 4 of background and 12 for the one subrectangle: 20 bytes.
    const std::vector<uint8_t> vData(b.Data().begin() + 12, b.Data().end());
    TRfbReader Input(vData.data(), vData.size());
    // Encoding 2 is RRE. Its length depends on the count inside the data, so the decoder has to
    // read it even with nothing to paint on, or the next rectangle would start at the wrong byte.
    EXPECT_TRUE(Decoders.Decode<4>(2, Input, nullptr, Colors, TUpdateRect{0, 0, 8, 8}));
    EXPECT_EQ(Input.Consumed(), vData.size());
}

} // namespace
