// What the frame bitmap records as painted: each drawing operation's area
// cut to the bitmap, rectangles merged into their bounding box once there
// are many, and never a changed pixel outside the record.

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

// For readable failures; gtest finds it next to the type.
void PrintTo(const TDamageRect& r, std::ostream* os) {
    *os << "[" << r.x0 << ", " << r.y0 << ") - [" << r.x1 << ", " << r.y1 << ")";
}

namespace {

using TRects = std::vector<TDamageRect>;

// Copies the record into a vector so one EXPECT_EQ compares all of it, order included, and prints
// each rectangle through PrintTo on a mismatch.
TRects RectsOf(const TFrameDamage& Damage) {
    return TRects(Damage.Rects().begin(), Damage.Rects().end());
}

TEST(FrameDamage, KeepsDistinctRectanglesAndDropsContainedOnes) {
    TFrameDamage Damage;
    EXPECT_TRUE(Damage.Empty());
    Damage.Add({0, 0, 10, 10});
    Damage.Add({2, 2, 5, 5}); // inside the last one
    Damage.Add({20, 0, 30, 4});
    Damage.Add({1, 1, 9, 9}); // inside an earlier one
    EXPECT_EQ(RectsOf(Damage), (TRects{{0, 0, 10, 10}, {20, 0, 30, 4}}));
    Damage.Clear();
    EXPECT_TRUE(Damage.Empty());
}

TEST(FrameDamage, ManyRectanglesMergeIntoTheirBoundingBoxWhichThenGrows) {
    TFrameDamage Damage;
    // Steps of 10 with a width of 2 leave gaps, so none contains another and the record fills to
    // exactly kMaxRects.
    for (int i = 0; i < TFrameDamage::kMaxRects; ++i)
        Damage.Add({10 * i, i, 10 * i + 2, i + 3});
    EXPECT_EQ(Damage.Rects().size(), size_t(TFrameDamage::kMaxRects));
    // One more than the limit, and inside none of the others, so it forces the merge; it also sets
    // the box's bottom to 101.
    Damage.Add({5, 100, 6, 101});
    const int iRight = 10 * (TFrameDamage::kMaxRects - 1) + 2;
    EXPECT_EQ(RectsOf(Damage), (TRects{{0, 0, iRight, 101}}));
    // Rows 2 to 3 already lie in the box, so only its right edge moves. That needs iRight below
    // 401, which holds for a kMaxRects of up to 40.
    Damage.Add({400, 2, 401, 3});
    EXPECT_EQ(RectsOf(Damage), (TRects{{0, 0, 401, 101}}));
    // After a clear the next rectangles are kept one by one again.
    Damage.Clear();
    // Had merging stayed on, these two would come out as the single box {1, 1, 6, 6}.
    Damage.Add({1, 1, 2, 2});
    Damage.Add({5, 5, 6, 6});
    EXPECT_EQ(RectsOf(Damage), (TRects{{1, 1, 2, 2}, {5, 5, 6, 6}}));
}

// The table below spells these sizes out as 40 and 30, so both must change together.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Each drawing operation records its area cut to the bitmap, and nothing
// when the area misses the bitmap.
TEST(FrameBitmapDamage, EachOperationRecordsItsAreaCutToTheBitmap) {
    enum TOp { kDraw, kDraw8, kFill, kFill8, kTile, kCopy, kPixel, kPainter };
    // The input is a corner and a size, the expectation a list of half-open edges: 3, 4, 5, 6
    // becomes {3, 4, 8, 10}.
    struct TCase {
        const char* szName;
        TOp Op;
        int x, y, w, h;
        TRects vExpected;
    };
    // The painter row expects a right edge of 6 + o within the width of 40 and a bottom of 8 + o
    // cut at 30, so it holds for an overhang from 22 to 34.
    const int o = TFrameBitmap::kTileOverhang;
    const TCase vCases[] = {
        {"raw inside", kDraw, 3, 4, 5, 6, {{3, 4, 8, 10}}},
        {"raw past the corner", kDraw, 35, 25, 10, 10, {{35, 25, 40, 30}}},
        {"raw8 left of the frame", kDraw8, -3, 2, 5, 2, {{0, 2, 2, 4}}},
        {"fill above the frame", kFill, 1, -5, 3, 7, {{1, 0, 4, 2}}},
        {"fill outside", kFill, 41, 2, 3, 3, {}},
        {"fill of no width", kFill, 2, 2, 0, 3, {}},
        {"fill8", kFill8, 0, 0, 40, 30, {{0, 0, 40, 30}}},
        {"tile at the edge", kTile, 36, 28, 16, 16, {{36, 28, 40, 30}}},
        {"copy destination", kCopy, 30, 20, 20, 20, {{30, 20, 40, 30}}},
        {"pixel", kPixel, 7, 8, 1, 1, {{7, 8, 8, 9}}},
        {"pixel outside", kPixel, -1, 8, 1, 1, {}},
        {"painter grows by the overhang, cut at the bottom", kPainter, 2, 3, 4, 5, {{2, 3, 6 + o, kHeight}}},
    };
    const std::vector<uint8_t> vData(size_t(64) * 64 * 4, 0x5A);
    const std::array<TAlphaColor, 256> aColors{};
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szName);
        // A fresh bitmap for each case, so the record holds the work of one operation only.
        TFrameBitmap Bitmap(kWidth, kHeight);
        EXPECT_TRUE(Bitmap.Damage().Empty()) << "a new bitmap records nothing";
        switch (c.Op) {
        case kDraw:
            Bitmap.DrawRawRect(c.x, c.y, c.w, c.h, vData.data());
            break;
        case kDraw8:
            Bitmap.DrawRawRect8(c.x, c.y, c.w, c.h, vData.data(), aColors);
            break;
        case kFill:
            Bitmap.FillFrameRect(c.x, c.y, c.w, c.h, 0x123456);
            break;
        case kFill8:
            Bitmap.FillFrameRect8(c.x, c.y, c.w, c.h, 3, aColors);
            break;
        case kTile:
            Bitmap.FillTileRect(c.x, c.y, c.w, c.h, 0xFF00FF00u);
            break;
        case kCopy:
            // The source at 0, 0 must not show up in the record; only the destination is painted.
            Bitmap.CopyFrameRect(c.x, c.y, c.w, c.h, 0, 0);
            break;
        case kPixel:
            Bitmap.SetPixel(c.x, c.y, 0xFFFFFFFFu);
            break;
        case kPainter:
            // Nothing is painted through the returned painter: asking for it is enough to record
            // the area.
            Bitmap.TilePainter(c.x, c.y, c.w, c.h);
            break;
        }
        EXPECT_EQ(RectsOf(Bitmap.Damage()), c.vExpected);
        Bitmap.ClearDamage();
        EXPECT_TRUE(Bitmap.Damage().Empty());
    }
}

// The right and bottom edges are exclusive, so a pixel at x1 or y1 counts as outside.
bool InDamage(const TFrameDamage& Damage, int x, int y) {
    for (const TDamageRect& r : Damage.Rects())
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1)
            return true;
    return false;
}

// Random operations, a few at a time: every pixel that changed lies inside
// what was recorded, also once the record has merged into one box.
TEST(FrameBitmapDamage, NoChangedPixelLiesOutsideTheRecord) {
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 Random(12);
    const std::vector<uint8_t> vData(size_t(kWidth + 20) * (kHeight + 20) * 4, 0xA7);
    std::array<TAlphaColor, 256> aColors{};
    for (size_t i = 0; i < aColors.size(); ++i)
        aColors[i] = 0xFF000000u | uint32_t(i * 0x010203u);
    TFrameBitmap Bitmap(kWidth, kHeight);
    for (int iRound = 0; iRound < 200; ++iRound) {
        // A deep copy, so the operations below cannot alter the pixels they are compared with.
        const QImage Before = Bitmap.Image().copy();
        const int iOps = 1 + int(Random() % 24);
        for (int k = 0; k < iOps; ++k) {
            // Corners run from -5 to 44 and from -5 to 34, so areas cross or miss every edge of
            // the bitmap.
            const int x = int(Random() % (kWidth + 10)) - 5, y = int(Random() % (kHeight + 10)) - 5;
            const int w = int(Random() % 16) + 1, h = int(Random() % 16) + 1;
            const uint32_t v = uint32_t(Random());
            switch (Random() % 6) {
            case 0:
                Bitmap.DrawRawRect(x, y, w, h, vData.data());
                break;
            case 1:
                Bitmap.DrawRawRect8(x, y, w, h, vData.data(), aColors);
                break;
            case 2:
                Bitmap.FillFrameRect(x, y, w, h, v);
                break;
            case 3:
                Bitmap.FillFrameRect8(x, y, w, h, uint8_t(v), aColors);
                break;
            case 4:
                Bitmap.CopyFrameRect(x, y, w, h, int(Random() % kWidth), int(Random() % kHeight));
                break;
            case 5:
                // The fill starts on the tile's last pixel and reaches 15 pixels past it both
                // ways, which only the recorded overhang covers. With x = 2 and w = 4 the tile
                // ends at 6, the fill at 21.
                if (x >= 0 && y >= 0)
                    Bitmap.TilePainter(x, y, w, h).FillTileRect(x + w - 1, y + h - 1, 16, 16, v);
                break;
            }
        }
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Only this direction is checked: a recorded pixel may well be unchanged, as when
                // a fill repeats the old colour or a merged box spans a gap.
                if (Before.pixel(x, y) != Bitmap.Pixel(x, y)) {
                    ASSERT_TRUE(InDamage(Bitmap.Damage(), x, y))
                        << "round " << iRound << ": (" << x << ", " << y << ") changed unrecorded";
                }
            }
        // Only the record is reset; the pixels carry over, and the next round takes its own copy
        // of them.
        Bitmap.ClearDamage();
    }
}

} // namespace
