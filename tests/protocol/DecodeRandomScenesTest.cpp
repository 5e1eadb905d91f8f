// Random streams of FramebufferUpdates (every encoding, rectangles reaching
// past the bitmap, overlapping copies, all Hextile subencodings) and colour
// map changes, decoded by the viewer and painted by the reference painter;
// the two frames must agree pixel for pixel and every byte must be counted.

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

constexpr uint16_t kWidth = 97; // not a multiple of 16, so edge tiles are partial
constexpr uint16_t kHeight = 61;

class TSceneGenerator {
  public:
    TSceneGenerator(int P, uint32_t iSeed) : P(P), FRandom(iSeed) {}

    int Int(int iLow, int iHigh) { return std::uniform_int_distribution<int>(iLow, iHigh)(FRandom); }
    bool Chance(int iPercent) { return Int(0, 99) < iPercent; }
    uint32_t Value() {
        // Palette: mostly set entries, sometimes unset ones (transparent).
        if (P == 1)
            return uint32_t(Chance(90) ? Int(0, 199) : Int(200, 255));
        return uint32_t(FRandom());
    }
    std::vector<uint32_t> Values(size_t n) {
        std::vector<uint32_t> v(n);
        for (uint32_t& i : v)
            i = Value();
        return v;
    }
    // A coordinate, mostly inside the frame, sometimes past its far edge.
    uint16_t Coord(int iExtent) { return uint16_t(Int(0, iExtent + 12)); }
    uint16_t Size(int iMax) { return uint16_t(Chance(3) ? 0 : Int(1, iMax)); }

    // Adds one random rectangle to the stream and paints it on the reference.
    void Rectangle(TRfbStreamBuilder& b, TReferenceFrame& Ref, const TReferencePalette& Palette) {
        const uint16_t x = Coord(kWidth), y = Coord(kHeight);
        switch (Int(0, 9)) {
        case 0:
        case 1: {
            const uint16_t w = Size(40), h = Size(30);
            const std::vector<uint32_t> v = Values(size_t(w) * h);
            b.RawRect(x, y, w, h, v);
            Ref.Raw(x, y, w, h, v, P, Palette);
            break;
        }
        case 2:
        case 3: {
            const uint16_t w = Size(50), h = Size(40);
            // Sources near the destination overlap it; some lie past the edges.
            const uint16_t sx = Chance(60) ? uint16_t(std::max(0, x + Int(-8, 8))) : Coord(kWidth);
            const uint16_t sy = Chance(60) ? uint16_t(std::max(0, y + Int(-8, 8))) : Coord(kHeight);
            b.CopyRect(x, y, w, h, sx, sy);
            Ref.Copy(x, y, w, h, sx, sy);
            break;
        }
        case 4:
        case 5: {
            const uint16_t w = Size(40), h = Size(40);
            std::vector<TRfbSubrect> vSubrects(size_t(Int(0, 12)));
            for (TRfbSubrect& s : vSubrects)
                s = {Value(), uint16_t(Int(0, w + 5)), uint16_t(Int(0, h + 5)), Size(25), Size(25)};
            const uint32_t iBackground = Value();
            b.RRERect(x, y, w, h, iBackground, vSubrects);
            Ref.RRE(x, y, w, h, iBackground, vSubrects, P, Palette);
            break;
        }
        case 6:
        case 7:
        case 8: {
            const uint16_t w = Size(50), h = Size(40);
            std::vector<THextileTile> vTiles;
            for (int ty = 0; ty < h; ty += 16) {
                for (int tx = 0; tx < w; tx += 16) {
                    const int tw = std::min(16, w - tx), th = std::min(16, h - ty);
                    vTiles.push_back(Tile(tw, th));
                }
            }
            b.HextileRect(x, y, w, h, vTiles);
            Ref.Hextile(x, y, w, h, vTiles, P, Palette);
            break;
        }
        default:
            b.RectHeader(x, y, Size(40), Size(40), Chance(50) ? 16 : -223);
            break;
        }
    }

    THextileTile Tile(int tw, int th) {
        THextileTile t;
        if (Chance(15)) {
            t.S = uint8_t(1 | (Int(0, 255) & ~1)); // raw; every other bit ignored
            t.vRaw = Values(size_t(tw) * size_t(th));
            return t;
        }
        t.S = uint8_t(Int(0, 255) & ~1);
        t.iBackground = Value();
        t.iForeground = Value();
        if (t.S & 8) {
            t.vSubrects.resize(size_t(Chance(5) ? 255 : Int(0, 8)));
            for (THextileSubrect& s : t.vSubrects)
                s = {Value(), uint8_t(Int(0, 15)), uint8_t(Int(0, 15)), uint8_t(Int(1, 16)),
                     uint8_t(Int(1, 16))};
        }
        return t;
    }

    // A colour map change of the palette path.
    void ColourMap(TRfbStreamBuilder& b, TReferencePalette& Palette) {
        const int iFirst = Int(1, 150);
        std::vector<TRfbColour16> vColours(size_t(Int(0, 49)));
        for (size_t k = 0; k < vColours.size(); ++k) {
            TRfbColour16& c = vColours[k];
            c = {uint16_t(FRandom()), uint16_t(FRandom()), uint16_t(FRandom())};
            Palette.vEntries[size_t(iFirst) + k] =
                0xFF000000u | uint32_t(c[0] >> 8) << 16 | uint32_t(c[1] >> 8) << 8 | uint32_t(c[2] >> 8);
        }
        Palette.vEntries[0] = 0xFF000000u;
        b.SetColourMapEntries(uint16_t(iFirst), vColours);
    }

  private:
    int P;
    std::mt19937 FRandom;
};

class DecodeRandomScenes : public ::testing::TestWithParam<std::tuple<int, uint32_t>> {};

// Plays twelve batches of random messages and compares the frame with the
// reference painter after each. With bInPieces each batch arrives in pieces
// of random size, with an update turn after every piece: a turn that finds
// only part of a message must keep it, and the picture, the frame count and
// the byte count come out the same.
void PlayRandomScenes(int P, uint32_t iSeed, bool bInPieces) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(kWidth, kHeight, P));
    TSceneGenerator Gen(P, iSeed);
    TReferencePalette Palette;
    Palette.vEntries[0] = 0xFF000000u; // set when the frame bitmap is created

    TRfbStreamBuilder Setup(P);
    if (P == 1) {
        std::vector<TRfbColour16> vColours;
        for (int i = 0; i < 200; ++i) {
            vColours.push_back(
                {uint16_t(Gen.Int(0, 65535)), uint16_t(Gen.Int(0, 65535)), uint16_t(Gen.Int(0, 65535))});
            Palette.vEntries[size_t(i)] = 0xFF000000u | uint32_t(vColours.back()[0] >> 8) << 16 |
                                          uint32_t(vColours.back()[1] >> 8) << 8 |
                                          uint32_t(vColours.back()[2] >> 8);
        }
        Setup.SetColourMapEntries(0, vColours);
    }
    ASSERT_TRUE(Viewer.Play(Setup.Take()));
    TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);

    for (int iBatch = 0; iBatch < 12; ++iBatch) {
        SCOPED_TRACE("batch " + std::to_string(iBatch));
        TRfbStreamBuilder b(P);
        int iMessages = 0;
        for (int m = Gen.Int(1, 4); m > 0; --m) {
            if (P == 1 && Gen.Chance(30))
                Gen.ColourMap(b, Palette);
            if (Gen.Chance(10))
                b.Bell();
            const int iRects = Gen.Int(0, 6);
            b.FramebufferUpdate(uint16_t(iRects));
            for (int r = 0; r < iRects; ++r)
                Gen.Rectangle(b, Ref, Palette);
            ++iMessages;
        }
        const int64_t iFrames = Viewer.Vnc.FramesReceived();
        const std::vector<uint8_t> vBatch = b.Take();
        if (!bInPieces) {
            ASSERT_TRUE(Viewer.Play(vBatch));
        } else {
            const int64_t iReceived = Viewer.Vnc.BytesReceived();
            for (size_t iAt = 0; iAt < vBatch.size();) {
                const size_t n = std::min(vBatch.size() - iAt, size_t(Gen.Int(1, 3000)));
                Viewer.Feed(std::vector<uint8_t>(vBatch.begin() + std::ptrdiff_t(iAt),
                                                 vBatch.begin() + std::ptrdiff_t(iAt + n)));
                iAt += n;
                ASSERT_TRUE(Viewer.Update()) << "a turn with part of a message waits for the rest";
            }
            for (int i = 0; i < 1000 && Viewer.Vnc.BytesReceived() < iReceived + int64_t(vBatch.size()); ++i)
                ASSERT_TRUE(Viewer.Update());
            EXPECT_EQ(Viewer.Vnc.BytesReceived(), iReceived + int64_t(vBatch.size()));
        }
        EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + iMessages);
        ASSERT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
    }
}

TEST_P(DecodeRandomScenes, ViewerAndReferencePainterAgree) {
    const auto [P, iSeed] = GetParam();
    PlayRandomScenes(P, iSeed, false);
}

TEST_P(DecodeRandomScenes, TheSameWhenTheStreamArrivesInPieces) {
    const auto [P, iSeed] = GetParam();
    PlayRandomScenes(P, iSeed, true);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DecodeRandomScenes,
                         ::testing::Combine(::testing::Values(4, 1),
                                            ::testing::Range(uint32_t(1), uint32_t(9))),
                         [](const auto& Info) {
                             return std::string(std::get<0>(Info.param) == 4 ? "TrueColour" : "Palette") +
                                    "_seed" + std::to_string(std::get<1>(Info.param));
                         });

// Rectangles far larger than one read: Raw data crossing many transport
// chunks and decode slices, a full-frame Hextile, an RRE with thousands of
// subrectangles (several batches).
TEST(DecodeLargeRectangles, MatchTheReferenceAcrossSlicesAndBatches) {
    for (int P : {4, 1}) {
        SCOPED_TRACE(P == 4 ? "true colour" : "palette");
        constexpr uint16_t W = 700, H = 500;
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(W, H, P));
        TReferencePalette Palette;
        Palette.vEntries[0] = 0xFF000000u;
        TSceneGenerator Gen(P, 42);
        TRfbStreamBuilder b(P);
        if (P == 1) {
            std::vector<TRfbColour16> vColours;
            for (int i = 0; i < 256; ++i) {
                vColours.push_back({uint16_t(i * 251), uint16_t(i * 113), uint16_t(i * 37)});
                Palette.vEntries[size_t(i)] = 0xFF000000u | uint32_t(i * 251 >> 8 & 255) << 16 |
                                              uint32_t(i * 113 >> 8 & 255) << 8 | uint32_t(i * 37 >> 8 & 255);
            }
            b.SetColourMapEntries(0, vColours);
        }
        TReferenceFrame Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);

        // Raw wider and taller than the frame: 900 x 650 pixels.
        const std::vector<uint32_t> vRaw = Gen.Values(size_t(900) * 650);
        b.FramebufferUpdate(1).RawRect(0, 0, 900, 650, vRaw);
        Ref.Raw(0, 0, 900, 650, vRaw, P, Palette);

        std::vector<THextileTile> vTiles;
        for (int ty = 0; ty < H; ty += 16)
            for (int tx = 0; tx < W; tx += 16)
                vTiles.push_back(Gen.Tile(std::min(16, W - tx), std::min(16, H - ty)));
        b.FramebufferUpdate(1).HextileRect(0, 0, W, H, vTiles);
        Ref.Hextile(0, 0, W, H, vTiles, P, Palette);

        std::vector<TRfbSubrect> vSubrects(10000);
        for (TRfbSubrect& s : vSubrects)
            s = {Gen.Value(), uint16_t(Gen.Int(0, W)), uint16_t(Gen.Int(0, H)), uint16_t(Gen.Int(0, 30)),
                 uint16_t(Gen.Int(0, 30))};
        const uint32_t iBackground = Gen.Value();
        b.FramebufferUpdate(1).RRERect(3, 2, W - 6, H - 4, iBackground, vSubrects);
        Ref.RRE(3, 2, W - 6, H - 4, iBackground, vSubrects, P, Palette);

        ASSERT_TRUE(Viewer.Play(b.Take()));
        EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Ref));
    }
}

} // namespace
