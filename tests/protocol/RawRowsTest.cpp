// Raw rectangles whose rows arrive in odd pieces, turn by turn: rectangles
// as wide as the frame on the true-colour path go from the connection
// straight into the frame, all others through the receive buffer, and both
// must paint, count and report damage alike. After every turn only the
// rectangle's whole rows count: their bytes as received, their area as
// painted.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

constexpr uint16_t kWidth = 37;
constexpr uint16_t kHeight = 23;
// The update's head, and with the rectangle's header.
constexpr size_t kUpdateHeadBytes = 4;
constexpr size_t kHeadBytes = kUpdateHeadBytes + 12;

struct TRawCase {
    const char* sName;
    int P;
    uint16_t x, y, w, h;
};

const TRawCase kCases[] = {
    {"full width, whole frame", 4, 0, 0, kWidth, kHeight},
    {"full width, rows in the middle", 4, 0, 5, kWidth, 9},
    {"full width, a single row", 4, 0, kHeight - 1, kWidth, 1},
    {"full width, hanging below the frame", 4, 0, kHeight - 4, kWidth, 10},
    {"full width, wholly below the frame", 4, 0, kHeight + 2, kWidth, 3},
    {"wider than the frame", 4, 0, 2, kWidth + 3, 6},
    {"one column short", 4, 0, 0, kWidth - 1, kHeight},
    {"full width from the second column", 4, 1, 3, kWidth - 1, 7},
    {"palette, full width", 1, 0, 0, kWidth, kHeight},
    {"palette, hanging below the frame", 1, 0, kHeight - 4, kWidth, 10},
};

// Piece sizes that end pieces inside pixels, inside rows, on row boundaries
// and across several rows.
const size_t kPieces[] = {1, 3, 2, 7, 4 * kWidth, 5, 4 * kWidth + 1, 4093, 11, 2 * kWidth - 1, 6};

struct TRawStream {
    std::vector<uint32_t> vValues;
    std::vector<uint8_t> vBytes; // the update, then a cut text
    size_t iRowBytes = 0;
    size_t iUpdateBytes = 0;
};

TRawStream MakeStream(const TRawCase& c) {
    TRawStream s;
    for (size_t i = 0; i < size_t(c.w) * c.h; ++i)
        s.vValues.push_back(uint32_t(i * 0x9E3779B1u + 0x01000000u * (i % 3))); // any top byte
    TRfbStreamBuilder b(c.P);
    b.FramebufferUpdate(1).RawRect(c.x, c.y, c.w, c.h, s.vValues);
    s.iUpdateBytes = b.Size();
    b.ServerCutText("after");
    s.vBytes = b.Take();
    s.iRowBytes = size_t(c.w) * size_t(c.P);
    return s;
}

// What counts as received once iFed bytes of the stream have arrived: the
// update's head and the rectangle's header each when it is whole, then the
// rectangle's whole rows.
int64_t CountedAfter(const TRawStream& s, size_t iFed) {
    if (iFed < kUpdateHeadBytes)
        return 0;
    if (iFed < kHeadBytes)
        return int64_t(kUpdateHeadBytes);
    if (iFed >= s.vBytes.size())
        return int64_t(s.vBytes.size());
    const size_t iRows = std::min(iFed, s.iUpdateBytes) - kHeadBytes;
    return int64_t(kHeadBytes + iRows / s.iRowBytes * s.iRowBytes);
}

class RawRows : public ::testing::TestWithParam<TRawCase> {
  protected:
    TMemoryViewer Viewer;
    TReferencePalette Palette;

    void SetUp() override {
        const TRawCase& c = GetParam();
        ASSERT_TRUE(Viewer.Open(kWidth, kHeight, c.P));
        if (c.P == 1) {
            std::vector<TRfbColour16> vColours;
            for (int i = 0; i < 256; ++i) {
                vColours.push_back({uint16_t(i * 251), uint16_t(i * 113), uint16_t(i * 37)});
                Palette.vEntries[size_t(i)] = 0xFF000000u | uint32_t(i * 251 >> 8 & 255) << 16 |
                                              uint32_t(i * 113 >> 8 & 255) << 8 | uint32_t(i * 37 >> 8 & 255);
            }
            TRfbStreamBuilder b(1);
            b.SetColourMapEntries(0, vColours);
            ASSERT_TRUE(Viewer.Play(b.Take()));
        }
        Viewer.Vnc.FFrameBuf->ClearDamage();
    }

    // Rows [y0, y1) of the rectangle, cut to the frame, as painted area.
    TDamageRect RowsArea(int y0, int y1) const {
        const TRawCase& c = GetParam();
        return {std::min<int>(c.x, kWidth), std::min(y0, int(kHeight)), std::min(c.x + c.w, int(kWidth)),
                std::min(y1, int(kHeight))};
    }
};

TEST_P(RawRows, PaintCountAndDamageOnlyWholeRowsWhateverThePieces) {
    const TRawCase& c = GetParam();
    const TRawStream s = MakeStream(c);
    const TFrameBitmap& Frame = *Viewer.Vnc.FFrameBuf;
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(Frame);
    const TReferenceFrame Before = Ref;
    Ref.Raw(c.x, c.y, c.w, c.h, s.vValues, c.P, Palette);
    const int64_t iReceived = Viewer.Vnc.BytesReceived(), iFrames = Viewer.Vnc.FramesReceived();

    size_t iFed = 0;
    for (size_t k = 0; iFed < s.vBytes.size(); ++k) {
        const size_t n = std::min(kPieces[k % std::size(kPieces)], s.vBytes.size() - iFed);
        Viewer.Feed({s.vBytes.begin() + std::ptrdiff_t(iFed), s.vBytes.begin() + std::ptrdiff_t(iFed + n)});
        iFed += n;
        ASSERT_TRUE(Viewer.Update());
        SCOPED_TRACE(std::to_string(iFed) + " bytes fed");

        const int64_t iCounted = CountedAfter(s, iFed);
        ASSERT_EQ(Viewer.Vnc.BytesReceived() - iReceived, iCounted);
        ASSERT_EQ(Viewer.Vnc.FramesReceived() - iFrames, iFed >= s.iUpdateBytes ? 1 : 0);
        const int iRowsDone =
            iCounted < int64_t(kHeadBytes)
                ? 0
                : int(std::min<size_t>(size_t(iCounted) - kHeadBytes, s.iUpdateBytes - kHeadBytes) /
                      s.iRowBytes);
        // The painted area is the whole rows that are in, nothing more.
        const TDamageRect Done = RowsArea(c.y, c.y + iRowsDone);
        TDamageRect Box{kWidth, kHeight, 0, 0};
        for (const TDamageRect& r : Frame.Damage().Rects()) {
            ASSERT_TRUE(Done.Contains(r)) << "damage past the rows that are in";
            Box = {std::min(Box.x0, r.x0), std::min(Box.y0, r.y0), std::max(Box.x1, r.x1),
                   std::max(Box.y1, r.y1)};
        }
        if (Done.x0 < Done.x1 && Done.y0 < Done.y1)
            ASSERT_EQ(Box, Done);
        else
            ASSERT_TRUE(Frame.Damage().Empty());
        // Whole rows are the new pixels, rows not yet begun the old ones,
        // and no pixel of the frame is ever left transparent by the wire's
        // top byte.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const TAlphaColor Pixel = Frame.Pixel(x, y);
                ASSERT_EQ(Pixel >> 24, 0xFFu) << x << ", " << y;
                if (y >= c.y && y < c.y + iRowsDone) {
                    ASSERT_EQ(Pixel, Ref.Get(x, y)) << x << ", " << y;
                } else if (y > c.y + iRowsDone || y < c.y) {
                    ASSERT_EQ(Pixel, Before.Get(x, y)) << x << ", " << y;
                }
            }
    }
    EXPECT_TRUE(FrameEquals(Frame, Ref));
    EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("after"));
    EXPECT_TRUE(Viewer.Vnc.TCPClient().InputBufferIsEmpty());
}

TEST_P(RawRows, APeerClosingInsideARowCountsOnlyTheWholeRows) {
    const TRawCase& c = GetParam();
    const TRawStream s = MakeStream(c);
    const int64_t iReceived = Viewer.Vnc.BytesReceived(), iFrames = Viewer.Vnc.FramesReceived();
    // Half the rows and a piece of the next.
    const size_t iFed =
        std::min(s.iUpdateBytes - 1, kHeadBytes + c.h / 2 * s.iRowBytes + s.iRowBytes / 2 + 1);
    Viewer.Feed({s.vBytes.begin(), s.vBytes.begin() + std::ptrdiff_t(iFed)});
    ASSERT_TRUE(Viewer.Update());
    Viewer.ClosePeer();
    EXPECT_FALSE(Viewer.Update());
    EXPECT_EQ(Viewer.Vnc.FailureReason(), QString("The server closed the connection"));
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iReceived, CountedAfter(s, iFed));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames);
}

INSTANTIATE_TEST_SUITE_P(Cases, RawRows, ::testing::ValuesIn(kCases), [](const auto& Info) {
    std::string sName = Info.param.sName;
    std::replace_if(
        sName.begin(), sName.end(), [](char ch) { return !std::isalnum(uint8_t(ch)); }, '_');
    return sName;
});

} // namespace
