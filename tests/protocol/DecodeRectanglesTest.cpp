// Rectangles through the whole engine, in both colour modes: true colour
// (4-byte pixels) and palette (1-byte indices): empty updates, encodings
// never asked for, rectangles following each other within and across
// messages, and the colour map. Each encoding's own cases are in
// RectangleDecodersTest.cpp. Every case is checked against the naive
// reference painter; every stream must be consumed exactly.

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

constexpr uint16_t kWidth = 80;
constexpr uint16_t kHeight = 60;

class DecodeRectangles : public ::testing::TestWithParam<int>, protected TTestPixels {
  protected:
    DecodeRectangles() : TTestPixels(GetParam()) {}
    TMemoryViewer Viewer;

    void SetUp() override {
        ASSERT_TRUE(Viewer.Open(kWidth, kHeight, P));
        if (P == 1) {
            TRfbStreamBuilder b(P);
            b.SetColourMapEntries(0, ColourMap());
            ASSERT_TRUE(Viewer.Play(b.Take()));
        }
    }

    TRfbStreamBuilder Builder() const { return TRfbStreamBuilder(P); }

    // Paints the whole frame with distinct pixels and returns the reference.
    TReferenceFrame PaintBackdrop() {
        TRfbStreamBuilder b = Builder();
        b.FramebufferUpdate(1);
        TReferenceFrame Ref = Backdrop(b, kWidth, kHeight);
        EXPECT_TRUE(Viewer.Play(b.Take()));
        return Ref;
    }

    const TFrameBitmap& Frame() const { return *Viewer.Vnc.FFrameBuf; }
};

INSTANTIATE_TEST_SUITE_P(PixelSize, DecodeRectangles, ::testing::Values(4, 1),
                         [](const auto& Info) { return Info.param == 4 ? "TrueColour" : "Palette"; });

TEST_P(DecodeRectangles, EmptyUpdateCountsOneFrameAndFourBytes) {
    TReferenceFrame Ref = PaintBackdrop();
    const int64_t iFrames = Viewer.Vnc.FramesReceived();
    TRfbStreamBuilder b = Builder();
    b.FramebufferUpdate(0);
    ASSERT_EQ(b.Size(), 4u);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + 1);
    EXPECT_TRUE(FrameEquals(Frame(), Ref));
}

TEST_P(DecodeRectangles, UnknownEncodingConsumesOnlyItsHeader) {
    TReferenceFrame Ref = PaintBackdrop();
    const std::vector<uint32_t> v = Values(4, 77);
    TRfbStreamBuilder b = Builder();
    b.FramebufferUpdate(3)
        .RectHeader(1, 1, 50, 50, 16)
        .RectHeader(0, 0, 1000, 1000, -239)
        .RawRect(6, 7, 2, 2, v);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    Ref.Raw(6, 7, 2, 2, v, P, Palette);
    EXPECT_TRUE(FrameEquals(Frame(), Ref));
}

TEST_P(DecodeRectangles, RectanglesOfTheSameMessageFollowEachOther) {
    // One message with every encoding, then a second message: each rectangle
    // must start exactly where the one before ended.
    TReferenceFrame Ref = PaintBackdrop();
    const std::vector<uint32_t> vRaw = Values(6 * 5, 500);
    const std::vector<TRfbSubrect> vSubrects = {{Value(9), 1, 1, 3, 3}};
    const std::vector<THextileTile> vTiles = {{2 + 8, {}, Value(3), 0, {{0, 4, 4, 2, 2}}},
                                              {1, Values(4 * 16, 600), 0, 0, {}}};
    TRfbStreamBuilder b = Builder();
    b.FramebufferUpdate(4)
        .RawRect(1, 2, 6, 5, vRaw)
        .CopyRect(20, 20, 6, 5, 1, 2)
        .RRERect(40, 3, 10, 10, Value(8), vSubrects)
        .HextileRect(50, 30, 20, 16, vTiles);
    b.FramebufferUpdate(1).CopyRect(0, 40, 20, 20, 40, 3);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    Ref.Raw(1, 2, 6, 5, vRaw, P, Palette);
    Ref.Copy(20, 20, 6, 5, 1, 2);
    Ref.RRE(40, 3, 10, 10, Value(8), vSubrects, P, Palette);
    Ref.Hextile(50, 30, 20, 16, vTiles, P, Palette);
    Ref.Copy(0, 40, 20, 20, 40, 3);
    EXPECT_TRUE(FrameEquals(Frame(), Ref));
}

// --- palette only ---

class DecodePalette : public ::testing::Test {
  protected:
    TMemoryViewer Viewer;
    void SetUp() override { ASSERT_TRUE(Viewer.Open(16, 16, 1)); }
    TAlphaColor At(int x, int y) const { return Viewer.Vnc.FFrameBuf->Pixel(x, y); }
};

TEST_F(DecodePalette, IndicesPaintTheTableAsStored) {
    TRfbStreamBuilder b(1);
    b.SetColourMapEntries(7, {{0x10FF, 0x2000, 0x30AB}});
    // 7: set above; 9: never set (transparent black); 0: opaque black since connect.
    b.FramebufferUpdate(1).RawRect(0, 0, 3, 1, {7, 9, 0});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(At(0, 0), 0xFF102030u);
    EXPECT_EQ(At(1, 0), 0u);
    EXPECT_EQ(At(2, 0), 0xFF000000u);
}

TEST_F(DecodePalette, ALaterColourMapChangesOnlyWhatIsPaintedAfterIt) {
    TRfbStreamBuilder b(1);
    b.SetColourMapEntries(5, {{0xAA00, 0xBB00, 0xCC00}});
    b.FramebufferUpdate(1).RRERect(0, 0, 4, 4, 5, {});
    b.SetColourMapEntries(5, {{0x1100, 0x2200, 0x3300}});
    b.FramebufferUpdate(1).RRERect(8, 8, 4, 4, 5, {});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(At(0, 0), 0xFFAABBCCu);
    EXPECT_EQ(At(8, 8), 0xFF112233u);
}

TEST_F(DecodePalette, ByteCountsOfTheOneBytePixelForms) {
    // RRE: 4 + 1 + 9 N after the header; Hextile S = 26 with two
    // subrectangles: 1 + 1 header bytes and 2 x 3 subrectangle bytes.
    TRfbStreamBuilder b(1);
    b.FramebufferUpdate(2)
        .RRERect(0, 0, 8, 8, 1, {{2, 0, 0, 1, 1}, {3, 1, 1, 1, 1}, {4, 2, 2, 1, 1}})
        .HextileRect(0, 0, 16, 16, {{26, {}, 5, 0, {{6, 0, 0, 1, 1}, {7, 1, 1, 1, 1}}}});
    EXPECT_EQ(b.Size(), size_t(4 + 12 + (4 + 1 + 9 * 3) + 12 + (1 + 1 + 1 + 2 * 3)));
    const int64_t iBefore = Viewer.Vnc.BytesReceived();
    ASSERT_TRUE(Viewer.Play(b.Data()));
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iBefore, int64_t(b.Size()));
}

TEST(SetPaletteEntry, StoresOpaqueAndIgnoresIndicesOutsideTheTable) {
    TVNCProto Vnc;
    Vnc.SetPaletteEntry(3, 0x00ABCDEF);
    EXPECT_EQ(Vnc.FrameBufColor(3), 0xFFABCDEFu);
    Vnc.SetPaletteEntry(TVNCProto::kColorTableSize - 1, 0x12345678);
    EXPECT_EQ(Vnc.FrameBufColor(TVNCProto::kColorTableSize - 1), 0xFF345678u);
    for (int i : {-1, TVNCProto::kColorTableSize, 1 << 30, -(1 << 30)})
        Vnc.SetPaletteEntry(i, 0x00FFFFFF);
    for (int i = 0; i < TVNCProto::kColorTableSize; ++i) {
        if (i != 3 && i != TVNCProto::kColorTableSize - 1) {
            EXPECT_EQ(Vnc.FrameBufColor(i), 0u) << "entry " << i;
        }
    }
}

} // namespace
