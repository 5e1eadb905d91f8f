// Rectangles read in pieces as their bytes arrive (Hextile's tiles, RRE's
// header and subrectangles): each part paints the pieces that are whole and
// consumes exactly their bytes, the next part goes on at the next piece with
// what carries over (Hextile's background and foreground), and however the
// bytes are split the picture is the one of the whole rectangle. First the
// decoders alone, then through the update cycle, where the consumed bytes
// are counted as received at once.

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 48;
// 53 x 37 at (6, 5): four tile columns (16, 16, 16, 5) and three tile rows
// (16, 16, 5), so the last column and row are edge tiles.
constexpr TUpdateRect kRect{6, 5, 53, 37};

// One tile of every kind, in an order where each carried value is used by a
// later tile, and a tile's subrectangles reach past narrow edge tiles.
std::vector<THextileTile> MixedTiles(const TTestPixels& Px) {
    std::vector<THextileTile> vTiles;
    auto Add = [&](uint8_t S, uint32_t iBackground, uint32_t iForeground,
                   std::vector<THextileSubrect> vSubrects) {
        vTiles.push_back({S, {}, Px.Value(iBackground), Px.Value(iForeground), std::move(vSubrects)});
        for (THextileSubrect& s : vTiles.back().vSubrects)
            s.iPixel = Px.Value(s.iPixel);
    };
    Add(1, 0, 0, {});                                        // raw
    Add(0, 0, 0, {});                                        // value 0 as the background
    Add(2, 11, 0, {});                                       // a background
    Add(2 + 4 + 8, 12, 13, {{0, 1, 2, 16, 16}});             // edge: foreground subrectangle past it
    Add(8 + 16, 0, 0, {{14, 0, 0, 4, 4}, {15, 8, 8, 8, 8}}); // coloured, on the carried background
    Add(4 + 8, 0, 16, {{0, 3, 3, 2, 9}});                    // a new foreground only
    Add(3, 0, 0, {});                                        // raw with the background bit
    Add(0xE0, 0, 0, {});                                     // edge: bits 5 to 7 alone
    std::vector<THextileSubrect> vMany(255);
    for (size_t i = 0; i < vMany.size(); ++i)
        vMany[i] = {uint32_t(20 + i), uint8_t(i % 16), uint8_t(i / 16), uint8_t(1 + i % 3), 1};
    Add(2 + 8 + 16, 17, 0, vMany); // 255 coloured subrectangles
    Add(8, 0, 0, {});              // subrectangles announced, none there
    Add(1, 0, 0, {});              // raw, 16 x 5
    Add(2 + 4, 18, 19, {});        // edge corner, 5 x 5
    // Raw tiles need their pixels, one value per pixel of their size.
    const int iColumns = (kRect.w + 15) / 16;
    for (size_t i = 0; i < vTiles.size(); ++i) {
        if (!(vTiles[i].S & 1))
            continue;
        const int tw = std::min(16, kRect.w - int(i % size_t(iColumns)) * 16);
        const int th = std::min(16, kRect.h - int(i / size_t(iColumns)) * 16);
        vTiles[i].vRaw = Px.Values(size_t(tw) * size_t(th), uint32_t(i) * 300);
    }
    return vTiles;
}

// A rectangle's data (no header), and where each of its pieces ends in it.
struct TPieceData {
    std::vector<uint8_t> vBytes;
    std::vector<size_t> vPieceEnds;
};

TPieceData EncodeHextile(int P, const std::vector<THextileTile>& vTiles) {
    TPieceData d;
    TRfbStreamBuilder b(P);
    for (const THextileTile& t : vTiles) {
        b.HextileTile(t);
        d.vPieceEnds.push_back(b.Size());
    }
    d.vBytes = b.Take();
    return d;
}

// Subrectangles inside, past the rectangle and the frame, empty, and
// overlapping ones.
std::vector<TRfbSubrect> MixedSubrects(const TTestPixels& Px) {
    return {{Px.Value(31), 2, 3, 9, 4},  {Px.Value(32), 0, 0, 0, 5},     {Px.Value(33), 25, 5, 40, 40},
            {Px.Value(34), 1, 1, 30, 2}, {Px.Value(35), 300, 300, 2, 2}, {Px.Value(36), 4, 0, 3, 10}};
}

TPieceData EncodeRRE(int P, uint32_t iBackground, const std::vector<TRfbSubrect>& vSubrects) {
    TRfbStreamBuilder b(P);
    b.RRERect(0, 0, 0, 0, iBackground, vSubrects);
    TPieceData d;
    d.vBytes.assign(b.Data().begin() + 12, b.Data().end());
    for (size_t i = 0; i <= vSubrects.size(); ++i)
        d.vPieceEnds.push_back(4 + size_t(P) + i * size_t(P + 8));
    return d;
}

// Bytes of whole pieces within the first iArrived bytes.
size_t WholePieceBytes(const std::vector<size_t>& vPieceEnds, size_t iArrived) {
    size_t iWhole = 0;
    for (const size_t iEnd : vPieceEnds)
        if (iEnd <= iArrived)
            iWhole = iEnd;
    return iWhole;
}

// Piece sizes: a seeded mix of single bytes, pieces ending inside a tile's
// head or subrectangles, and pieces spanning several tiles.
std::vector<size_t> RandomPieces(uint32_t iSeed, size_t iTotal) {
    std::mt19937 Random(iSeed);
    std::vector<size_t> vPieces;
    for (size_t iSum = 0; iSum < iTotal;) {
        const int iKind = std::uniform_int_distribution<int>(0, 2)(Random);
        const int iMax = iKind == 0 ? 3 : iKind == 1 ? 40 : 1500;
        const size_t n = std::min(iTotal - iSum, size_t(std::uniform_int_distribution<int>(1, iMax)(Random)));
        vPieces.push_back(n);
        iSum += n;
    }
    return vPieces;
}

class RectanglesInPieces : public ::testing::TestWithParam<int>, public TTestPixels {
  protected:
    RectanglesInPieces() : TTestPixels(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(PixelSize, RectanglesInPieces, ::testing::Values(4, 1),
                         [](const auto& Info) { return Info.param == 4 ? "TrueColour" : "Palette"; });

// The decoders alone: after every piece of the stream that arrives the
// parts that can be read are read, as the update cycle would, and exactly
// the whole pieces are consumed.
TEST_P(RectanglesInPieces, PaintAsWholeAndConsumeWholePiecesWhateverTheSplits) {
    const std::vector<THextileTile> vTiles = MixedTiles(*this);
    const std::vector<TRfbSubrect> vSubrects = MixedSubrects(*this);
    struct TCase {
        const char* sName;
        int32_t iEncoding;
        TUpdateRect Rect;
        TPieceData Data;
        void (*Paint)(TReferenceFrame&, const RectanglesInPieces&, const std::vector<THextileTile>&,
                      const std::vector<TRfbSubrect>&);
    };
    const TCase vCases[] = {
        {"Hextile", RfbEncoding::kHextile, kRect, EncodeHextile(P, vTiles),
         [](TReferenceFrame& Ref, const RectanglesInPieces& t, const std::vector<THextileTile>& v,
            const std::vector<TRfbSubrect>&) {
             Ref.Hextile(kRect.x, kRect.y, kRect.w, kRect.h, v, t.P, t.Palette);
         }},
        {"RRE", RfbEncoding::kRRE, kRect, EncodeRRE(P, Value(30), vSubrects),
         [](TReferenceFrame& Ref, const RectanglesInPieces& t, const std::vector<THextileTile>&,
            const std::vector<TRfbSubrect>& v) {
             Ref.RRE(kRect.x, kRect.y, kRect.w, kRect.h, t.Value(30), v, t.P, t.Palette);
         }},
    };
    for (const TCase& c : vCases) {
        const TPieceData& d = c.Data;
        std::vector<std::pair<std::string, std::vector<size_t>>> vSplits = {
            {"whole", {d.vBytes.size()}},
            {"byte by byte", std::vector<size_t>(d.vBytes.size(), 1)},
        };
        for (uint32_t iSeed = 1; iSeed <= 40; ++iSeed)
            vSplits.push_back({"seed " + std::to_string(iSeed), RandomPieces(iSeed, d.vBytes.size())});

        for (const auto& [sName, vPieces] : vSplits) {
            SCOPED_TRACE(std::string(c.sName) + ", " + sName);
            TDecodeBench Bench(kWidth, kHeight, P);
            if (P == 1)
                Bench.SetPalette(Palette);
            TReferenceFrame Ref = TReferenceFrame::FromBitmap(Bench.Frame);
            c.Paint(Ref, *this, vTiles, vSubrects);
            TDecodeProgress Progress;
            size_t iArrived = 0, iRead = 0;
            bool bDone = false;
            for (const size_t n : vPieces) {
                iArrived += n;
                SCOPED_TRACE(std::to_string(iArrived) + " bytes in");
                while (!bDone) {
                    TRfbReader Input(d.vBytes.data() + iRead, iArrived - iRead);
                    try {
                        bDone = P == 4 ? Bench.Decoders.DecodeArrived<4>(c.iEncoding, Input, &Bench.Frame,
                                                                         Bench.Colors, c.Rect, Progress)
                                       : Bench.Decoders.DecodeArrived<1>(c.iEncoding, Input, &Bench.Frame,
                                                                         Bench.Colors, c.Rect, Progress);
                    } catch (const ERfbIncomplete& Incomplete) {
                        ASSERT_EQ(Input.Consumed(), 0u) << "a part without a whole piece reads nothing";
                        ASSERT_GT(iRead + Incomplete.iNeeded, iArrived);
                        break;
                    }
                    ASSERT_GT(Input.Consumed(), 0u) << "a part reads at least one piece";
                    iRead += Input.Consumed();
                }
                ASSERT_EQ(iRead, WholePieceBytes(d.vPieceEnds, iArrived));
                ASSERT_EQ(bDone, iArrived == d.vBytes.size());
            }
            EXPECT_TRUE(FrameEquals(Bench.Frame, Ref));
        }
    }
}

// A part that finds no whole tile asks for the bytes up to where the tile
// ends, or where its head ends while the head is not all there.
TEST_P(RectanglesInPieces, AHextileReadWithoutAWholeTileAsksForTheRestOfIt) {
    const size_t p = size_t(P);
    struct TCase {
        const char* sName;
        THextileTile Tile;
        size_t iArrived;
        size_t iNeeded;
    };
    const std::vector<TCase> vCases = {
        {"nothing yet", {0, {}, 0, 0, {}}, 0, 1},
        {"raw, its byte only", {1, Values(256, 1), 0, 0, {}}, 1, 1 + 256 * p},
        {"raw, one pixel short", {1, Values(256, 1), 0, 0, {}}, 256 * p, 1 + 256 * p},
        {"background, its byte only", {2, {}, 5, 0, {}}, 1, 1 + p},
        {"head cut before the count", {2 + 4 + 8, {}, 5, 6, {{0, 1, 1, 2, 2}}}, 1 + p, 1 + 2 * p + 1},
        {"head whole, subrectangles short",
         {2 + 4 + 8, {}, 5, 6, {{0, 1, 1, 2, 2}}},
         1 + 2 * p + 1,
         1 + 2 * p + 3},
        {"coloured, one byte short",
         {8 + 16, {}, 0, 0, {{7, 0, 0, 1, 1}, {8, 1, 1, 1, 1}}},
         1 + 2 * (p + 2),
         2 + 2 * (p + 2)},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TRfbStreamBuilder b(P);
        b.HextileTile(c.Tile);
        ASSERT_LT(c.iArrived, c.iNeeded);
        ASSERT_LE(c.iNeeded, b.Size());
        TDecodeBench Bench(16, 16, P);
        const TReferenceFrame Before = TReferenceFrame::FromBitmap(Bench.Frame);
        TDecodeProgress Progress;
        TRfbReader Input(b.Data().data(), c.iArrived);
        try {
            if (P == 4)
                Bench.Decoders.DecodeArrived<4>(RfbEncoding::kHextile, Input, &Bench.Frame, Bench.Colors,
                                                TUpdateRect{0, 0, 16, 16}, Progress);
            else
                Bench.Decoders.DecodeArrived<1>(RfbEncoding::kHextile, Input, &Bench.Frame, Bench.Colors,
                                                TUpdateRect{0, 0, 16, 16}, Progress);
            ADD_FAILURE() << "read a tile that is not all there";
        } catch (const ERfbIncomplete& Incomplete) {
            EXPECT_EQ(Incomplete.iNeeded, c.iNeeded);
        }
        EXPECT_EQ(Input.Consumed(), 0u);
        EXPECT_EQ(Progress.iDone, 0u);
        EXPECT_TRUE(FrameEquals(Bench.Frame, Before)) << "nothing painted";
    }
}

// Through the update cycle: an update whose rectangles arrive in pieces,
// with a turn after each. The bytes of whole pieces count as received at
// once, a rectangle in parts leaves the next one to be read
// as usual, and the update is counted once its last rectangle is in.
class RectanglesInPiecesViewer : public RectanglesInPieces {
  protected:
    TMemoryViewer Viewer;

    void SetUp() override {
        ASSERT_TRUE(Viewer.Open(kWidth, kHeight, P));
        if (P == 1) {
            TRfbStreamBuilder b(1);
            b.SetColourMapEntries(0, ColourMap());
            ASSERT_TRUE(Viewer.Play(b.Take()));
        }
    }

    // The update (two Hextile rectangles around an RRE one), then a cut
    // text; the offsets in the stream up to which the update cycle has
    // consumed something (the update's head, each unit's end).
    struct TStream {
        std::vector<uint8_t> vBytes;
        std::vector<size_t> vUnitEnds;
        size_t iUpdateBytes = 0;
        TReferenceFrame Ref{0, 0};
    };
    TStream MakeStream() {
        TStream s;
        s.Ref = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
        TRfbStreamBuilder b(P);
        b.FramebufferUpdate(3);
        s.vUnitEnds.push_back(b.Size());
        // The header goes with the first piece.
        auto Add = [&](const TUpdateRect& r, int32_t iEncoding, const TPieceData& d) {
            b.RectHeader(uint16_t(r.x), uint16_t(r.y), uint16_t(r.w), uint16_t(r.h), iEncoding);
            const size_t iStart = b.Size();
            b.Bytes(d.vBytes);
            for (const size_t iEnd : d.vPieceEnds)
                s.vUnitEnds.push_back(iStart + iEnd);
        };
        const std::vector<THextileTile> vTiles = MixedTiles(*this);
        const TPieceData Tiles = EncodeHextile(P, vTiles);
        Add(kRect, RfbEncoding::kHextile, Tiles);
        s.Ref.Hextile(kRect.x, kRect.y, kRect.w, kRect.h, vTiles, P, Palette);
        const std::vector<TRfbSubrect> vSubrects = MixedSubrects(*this);
        Add(TUpdateRect{20, 1, 30, 10}, RfbEncoding::kRRE, EncodeRRE(P, Value(30), vSubrects));
        s.Ref.RRE(20, 1, 30, 10, Value(30), vSubrects, P, Palette);
        Add(TUpdateRect{1, 9, kRect.w, kRect.h}, RfbEncoding::kHextile, Tiles);
        s.Ref.Hextile(1, 9, kRect.w, kRect.h, vTiles, P, Palette);
        s.iUpdateBytes = b.Size();
        b.ServerCutText("after");
        s.vUnitEnds.push_back(b.Size());
        s.vBytes = b.Take();
        return s;
    }
};

INSTANTIATE_TEST_SUITE_P(PixelSize, RectanglesInPiecesViewer, ::testing::Values(4, 1),
                         [](const auto& Info) { return Info.param == 4 ? "TrueColour" : "Palette"; });

TEST_P(RectanglesInPiecesViewer, WholePiecesCountAsReceivedAtOnce) {
    const TStream s = MakeStream();
    for (uint32_t iSeed = 1; iSeed <= 6; ++iSeed) {
        SCOPED_TRACE("seed " + std::to_string(iSeed));
        const int64_t iReceived = Viewer.Vnc.BytesReceived(), iFrames = Viewer.Vnc.FramesReceived();
        size_t iFed = 0;
        for (const size_t n : RandomPieces(iSeed, s.vBytes.size())) {
            Viewer.Feed(
                {s.vBytes.begin() + std::ptrdiff_t(iFed), s.vBytes.begin() + std::ptrdiff_t(iFed + n)});
            iFed += n;
            SCOPED_TRACE(std::to_string(iFed) + " bytes fed");
            ASSERT_TRUE(Viewer.Update());
            ASSERT_EQ(Viewer.Vnc.BytesReceived() - iReceived, int64_t(WholePieceBytes(s.vUnitEnds, iFed)));
            ASSERT_EQ(Viewer.Vnc.FramesReceived() - iFrames, iFed >= s.iUpdateBytes ? 1 : 0);
        }
        EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, s.Ref));
        EXPECT_EQ(Viewer.Vnc.CopyBuffer(), QString("after"));
        EXPECT_TRUE(Viewer.Vnc.TCPClient().InputBufferIsEmpty());
    }
}

TEST_P(RectanglesInPiecesViewer, APeerClosingInsideATileCountsOnlyTheWholeTiles) {
    const TStream s = MakeStream();
    // Into the second Hextile rectangle, and part of a tile.
    const size_t iFed = s.vUnitEnds[s.vUnitEnds.size() - 6] + 5;
    ASSERT_LT(iFed, s.iUpdateBytes);
    const int64_t iReceived = Viewer.Vnc.BytesReceived(), iFrames = Viewer.Vnc.FramesReceived();
    Viewer.Feed({s.vBytes.begin(), s.vBytes.begin() + std::ptrdiff_t(iFed)});
    ASSERT_TRUE(Viewer.Update());
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iReceived, int64_t(WholePieceBytes(s.vUnitEnds, iFed)));
    Viewer.ClosePeer();
    EXPECT_FALSE(Viewer.Update());
    EXPECT_EQ(Viewer.Vnc.FailureReason(), QString("The server closed the connection"));
    EXPECT_EQ(Viewer.Vnc.BytesReceived() - iReceived, int64_t(WholePieceBytes(s.vUnitEnds, iFed)));
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames);
}

} // namespace
