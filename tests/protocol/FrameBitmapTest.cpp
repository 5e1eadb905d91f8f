// The frame bitmap's drawing operations on their own, with positions the
// decoders never produce (negative corners, sizes near the int limits), each
// checked pixel by pixel against the naive reference painter.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 9;

struct TArea {
    int x, y, w, h;
};

// The part of an area that can matter to a bitmap of kWidth x kHeight: the
// area cut to a one-pixel margin around it, so the per-pixel reference need
// not walk areas billions of pixels large.
struct TBoundedArea {
    int64_t x, y, w, h;
};
TBoundedArea Bounded(const TArea& a) {
    const int64_t x0 = std::max<int64_t>(a.x, -1), y0 = std::max<int64_t>(a.y, -1);
    const int64_t x1 = std::min<int64_t>(int64_t(a.x) + a.w, kWidth + 1);
    const int64_t y1 = std::min<int64_t>(int64_t(a.y) + a.h, kHeight + 1);
    if (a.w <= 0 || a.h <= 0 || x0 >= x1 || y0 >= y1)
        return {0, 0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::string Describe(const TArea& a) {
    return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.w) + ", " +
           std::to_string(a.h) + ")";
}

// Areas around every edge and corner of the 12 x 9 bitmap, partly and wholly
// outside, empty, and with sums that would overflow int.
const std::vector<TArea> kEdgeAreas = {
    {2, 3, 4, 2},         {-2, 3, 5, 2},
    {9, 3, 5, 2},         {2, -3, 4, 5},
    {2, 7, 4, 5},         {-3, -2, 5, 4},
    {10, 7, 4, 4},        {-1, -1, kWidth + 2, kHeight + 2},
    {kWidth, 0, 3, 3},    {0, kHeight, 3, 3},
    {-3, 0, 3, 3},        {0, -3, 3, 3},
    {3, 3, 0, 2},         {3, 3, 2, 0},
    {3, 3, -2, 2},        {11, 8, 1, 1},
    {0, 0, 1, 1},         {INT_MIN, 2, 3, 3},
    {2, INT_MIN, 3, 3},   {5, 5, INT_MAX, 2},
    {5, 5, 2, INT_MAX},   {INT_MAX, 4, INT_MAX, 1},
    {-10, 4, INT_MAX, 1}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
};

// A bitmap whose every pixel differs, and its reference.
struct TPaintedBitmap {
    TFrameBitmap Bmp{kWidth, kHeight};
    TReferenceFrame Ref{kWidth, kHeight};
    TPaintedBitmap() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const TAlphaColor c = 0x40000000u | uint32_t(y << 8 | x);
                Bmp.SetPixel(x, y, c);
                Ref.Set(x, y, c);
            }
    }
};

// A colour table whose entries differ in every channel, alpha included.
std::vector<TAlphaColor> Palette() {
    std::vector<TAlphaColor> v(256);
    for (uint32_t i = 0; i < 256; ++i)
        v[i] = (i * 0x01010101u) ^ 0x00A05000u;
    return v;
}

TEST(FrameBitmapDraw, FillsAreCutAtEveryEdge) {
    const std::vector<TAlphaColor> vPalette = Palette();
    const TPaletteColors Colors(vPalette.data(), 256);
    for (const TArea& a : kEdgeAreas) {
        SCOPED_TRACE(Describe(a));
        TPaintedBitmap Value, Index;
        Value.Bmp.FillFrameRect(a.x, a.y, a.w, a.h, 0x12345678u);
        const TBoundedArea b = Bounded(a);
        Value.Ref.Fill(b.x, b.y, b.w, b.h, 0xFF345678u);
        EXPECT_TRUE(FrameEquals(Value.Bmp, Value.Ref));
        Index.Bmp.FillFrameRect8(a.x, a.y, a.w, a.h, 0x21, Colors);
        Index.Ref.Fill(b.x, b.y, b.w, b.h, vPalette[0x21]);
        EXPECT_TRUE(FrameEquals(Index.Bmp, Index.Ref));
    }
}

TEST(FrameBitmapDraw, RawRowsAreCutAtEveryEdgeAndKeepTheirPlaceInTheData) {
    const std::vector<TAlphaColor> vPalette = Palette();
    TReferencePalette RefPalette;
    std::copy(vPalette.begin(), vPalette.end(), RefPalette.vEntries.begin());
    for (const TArea& a : kEdgeAreas) {
        // Only areas whose data can be held; the rest are the fill's business.
        if (a.w < 0 || a.h < 0 || int64_t(a.w) * a.h > 1000)
            continue;
        SCOPED_TRACE(Describe(a));
        std::vector<uint32_t> vValues;
        std::vector<uint8_t> vBytes4, vBytes1;
        for (int i = 0; i < a.w * a.h; ++i) {
            const uint32_t v = uint32_t(i) * 0x9E3779B1u;
            vValues.push_back(v);
            for (int b = 0; b < 4; ++b)
                vBytes4.push_back(uint8_t(v >> (8 * b)));
        }
        TPaintedBitmap True, Indexed;
        True.Bmp.DrawRawRect(a.x, a.y, a.w, a.h, vBytes4.data());
        True.Ref.Raw(a.x, a.y, a.w, a.h, vValues, 4, RefPalette);
        EXPECT_TRUE(FrameEquals(True.Bmp, True.Ref));

        for (uint32_t& v : vValues) {
            v &= 0xFF;
            vBytes1.push_back(uint8_t(v));
        }
        Indexed.Bmp.DrawRawRect8(a.x, a.y, a.w, a.h, vBytes1.data(), TPaletteColors(vPalette.data(), 256));
        Indexed.Ref.Raw(a.x, a.y, a.w, a.h, vValues, 1, RefPalette);
        EXPECT_TRUE(FrameEquals(Indexed.Bmp, Indexed.Ref));
    }
}

TEST(FrameBitmapDraw, PaletteEntriesArePaintedAsStoredAlphaIncluded) {
    std::vector<TAlphaColor> vPalette(256, 0);
    vPalette[7] = 0xFF102030u;
    vPalette[8] = 0x80405060u;
    TFrameBitmap Bmp(4, 1);
    const uint8_t aIndices[3] = {7, 8, 9};
    Bmp.DrawRawRect8(0, 0, 3, 1, aIndices, TPaletteColors(vPalette.data(), 256));
    Bmp.FillFrameRect8(3, 0, 1, 1, 8, TPaletteColors(vPalette.data(), 256));
    EXPECT_EQ(Bmp.Pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(Bmp.Pixel(1, 0), 0x80405060u);
    EXPECT_EQ(Bmp.Pixel(2, 0), 0u); // an entry never set is transparent black
    EXPECT_EQ(Bmp.Pixel(3, 0), 0x80405060u);
}

TEST(FrameBitmapDraw, OverlappingCopiesInEveryDirectionCopyTheSourceAsItWas) {
    for (int dy = -3; dy <= 3; dy += 3) {
        for (int dx = -3; dx <= 3; dx += 3) {
            SCOPED_TRACE(testing::Message() << "source offset " << dx << ", " << dy);
            TPaintedBitmap p;
            p.Bmp.CopyFrameRect(3, 2, 6, 5, 3 + dx, 2 + dy);
            p.Ref.Copy(3, 2, 6, 5, 3 + dx, 2 + dy);
            EXPECT_TRUE(FrameEquals(p.Bmp, p.Ref));
            // The same shift over the whole bitmap: the source runs out at
            // one side and reads as 0 there.
            TPaintedBitmap q;
            q.Bmp.CopyFrameRect(0, 0, kWidth, kHeight, dx, dy);
            q.Ref.Copy(0, 0, kWidth, kHeight, dx, dy);
            EXPECT_TRUE(FrameEquals(q.Bmp, q.Ref));
        }
    }
}

TEST(FrameBitmapDraw, CopiesFromAndToOutsideTheBitmap) {
    const struct {
        TArea Dest;
        int sx, sy;
    } Cases[] = {
        {{2, 2, 4, 4}, -2, -2},     {{2, 2, 4, 4}, 10, 7},      {{-2, -1, 5, 4}, 4, 3},
        {{9, 6, 6, 6}, 1, 1},       {{0, 0, 4, 4}, 100, 100},   {{3, 3, 3, 3}, INT_MIN, INT_MAX},
        {{INT_MIN, 0, 5, 5}, 0, 0}, {{0, 0, INT_MAX, 2}, 0, 1}, {{4, 4, 0, 3}, 0, 0},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(Describe(c.Dest) + " from " + std::to_string(c.sx) + ", " + std::to_string(c.sy));
        TPaintedBitmap p;
        p.Bmp.CopyFrameRect(c.Dest.x, c.Dest.y, c.Dest.w, c.Dest.h, c.sx, c.sy);
        const TBoundedArea b = Bounded(c.Dest);
        if (b.w > 0)
            p.Ref.Copy(b.x, b.y, b.w, b.h, c.sx + (b.x - c.Dest.x), c.sy + (b.y - c.Dest.y));
        EXPECT_TRUE(FrameEquals(p.Bmp, p.Ref));
    }
}

TEST(FrameBitmapDraw, TileFillsOfEveryWidthAreCutAtTheRightAndBottomEdges) {
    for (int w = 1; w <= TFrameBitmap::kMaxTileFillWidth; ++w) {
        for (const int x : {0, 1, kWidth - w, kWidth - 2, kWidth}) {
            for (const int y : {0, kHeight - 2}) {
                if (x < 0)
                    continue;
                SCOPED_TRACE(Describe({x, y, w, 3}));
                TPaintedBitmap p;
                p.Bmp.FillTileRect(x, y, w, 3, 0x11223344u);
                p.Ref.Fill(x, y, w, 3, 0x11223344u);
                EXPECT_TRUE(FrameEquals(p.Bmp, p.Ref));
            }
        }
    }
}

TEST(FrameBitmapRawRows, RowsAreHandedOutOnlyWhenAllLieInside) {
    TPaintedBitmap p;
    p.Bmp.ClearDamage();
    const TArea vInside[] = {{0, 0, kWidth, kHeight}, {0, 3, kWidth, 2}, {0, kHeight - 1, kWidth, 1}};
    for (const TArea& a : vInside) {
        SCOPED_TRACE(Describe(a));
        EXPECT_EQ(p.Bmp.RowsForRawBytes(a.y, a.h), reinterpret_cast<uint8_t*>(p.Bmp.ScanLine(a.y)));
    }
    const TArea vOutside[] = {{0, kHeight - 1, kWidth, 2}, {0, -1, kWidth, 2},     {0, kHeight, kWidth, 1},
                              {0, 2, kWidth, 0},           {0, 2, kWidth, -1},     {0, INT_MIN, kWidth, 3},
                              {0, 2, kWidth, INT_MAX},     {0, INT_MAX, kWidth, 1}};
    for (const TArea& a : vOutside) {
        SCOPED_TRACE(Describe(a));
        EXPECT_EQ(p.Bmp.RowsForRawBytes(a.y, a.h), nullptr);
    }
    EXPECT_EQ(TFrameBitmap(0, 0).RowsForRawBytes(0, 1), nullptr);
    EXPECT_TRUE(p.Bmp.Damage().Empty());
}

// Rows stored in place piece by piece, each piece made opaque after it
// lands (a pixel split between pieces with the later one), come out as
// DrawRawRect paints them, damage included; a copy of the image taken before
// keeps the old frame.
TEST(FrameBitmapRawRows, BytesStoredInPlaceAndMadeOpaqueMatchDrawRawRect) {
    const TArea vRows[] = {{0, 0, kWidth, kHeight}, {0, 2, kWidth, 3}, {0, kHeight - 1, kWidth, 1}};
    for (const TArea& a : vRows) {
        SCOPED_TRACE(Describe(a));
        std::vector<uint8_t> vBytes;
        for (int i = 0; i < a.w * a.h * 4; ++i)
            vBytes.push_back(uint8_t(i * 37 + 11));
        TPaintedBitmap InPlace, Drawn;
        InPlace.Bmp.ClearDamage();
        Drawn.Bmp.ClearDamage();
        const QImage Lent = InPlace.Bmp.Image();
        const QImage LentCopy = Lent.copy();
        Drawn.Bmp.DrawRawRect(a.x, a.y, a.w, a.h, vBytes.data());

        uint8_t* pRows = InPlace.Bmp.RowsForRawBytes(a.y, a.h);
        ASSERT_NE(pRows, nullptr);
        size_t iAt = 0;
        for (size_t iPiece : {size_t(1), size_t(6), size_t(4 * kWidth - 3), size_t(9), vBytes.size()}) {
            const size_t n = std::min(iPiece, vBytes.size() - iAt);
            std::copy_n(vBytes.begin() + std::ptrdiff_t(iAt), n, pRows + iAt);
            InPlace.Bmp.MakeRawPixelsOpaque(a.y, iAt / 4, (iAt + n) / 4 - iAt / 4);
            iAt += n;
        }
        InPlace.Bmp.RowsPainted(a.y, a.h);
        EXPECT_EQ(InPlace.Bmp.Image(), Drawn.Bmp.Image());
        EXPECT_TRUE(std::ranges::equal(InPlace.Bmp.Damage().Rects(), Drawn.Bmp.Damage().Rects()));
        EXPECT_EQ(Lent, LentCopy);
    }
}

TEST(FrameBitmapRawRows, MakingOpaqueStopsAtTheLastRowAndRowsPaintedAreCut) {
    TPaintedBitmap p;
    TReferenceFrame Ref = p.Ref;
    p.Bmp.ClearDamage();
    // From the middle of row 7 to far past the end: rows 7 and 8 only.
    p.Bmp.MakeRawPixelsOpaque(7, 5, size_t(1) << 40);
    for (int y = 7; y < kHeight; ++y)
        for (int x = y == 7 ? 5 : 0; x < kWidth; ++x)
            Ref.Set(x, y, Ref.Get(x, y) | 0xFF000000u);
    p.Bmp.MakeRawPixelsOpaque(kHeight, 0, 10);
    p.Bmp.MakeRawPixelsOpaque(-1, 0, 10);
    p.Bmp.MakeRawPixelsOpaque(0, size_t(kWidth) * kHeight, 10);
    EXPECT_TRUE(FrameEquals(p.Bmp, Ref));
    EXPECT_TRUE(p.Bmp.Damage().Empty());

    p.Bmp.RowsPainted(kHeight - 2, 5);
    ASSERT_EQ(p.Bmp.Damage().Rects().size(), 1u);
    EXPECT_EQ(p.Bmp.Damage().Rects()[0], (TDamageRect{0, kHeight - 2, kWidth, kHeight}));
}

TEST(FrameBitmapImage, ACopyOfTheImageKeepsTheFrameAsItWasWhenTheBitmapIsDrawnOn) {
    TPaintedBitmap p;
    const QImage Before = p.Bmp.Image();
    const QImage Snapshot = Before.copy();
    p.Bmp.FillFrameRect(0, 0, kWidth, kHeight, 0x00ABCDEFu);
    p.Bmp.SetPixel(1, 1, 0x01020304u);
    EXPECT_EQ(Before, Snapshot);
    EXPECT_EQ(p.Bmp.Pixel(0, 0), 0xFFABCDEFu);
    EXPECT_EQ(p.Bmp.Pixel(1, 1), 0x01020304u);
    EXPECT_EQ(p.Bmp.Image().pixel(1, 1), 0x01020304u);

    // Lent again: the next write unshares again.
    const QImage After = p.Bmp.Image();
    p.Bmp.CopyFrameRect(0, 0, 2, 2, 1, 1);
    EXPECT_EQ(After.pixel(0, 0), 0xFFABCDEFu);
    EXPECT_EQ(p.Bmp.Pixel(0, 0), 0x01020304u);
}

} // namespace
