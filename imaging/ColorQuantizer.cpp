// Colour reduction for palette formats: the exact colours of a picture when
// they fit, median cut and a nearest-colour map when they do not.
#include "imaging/ColorQuantizer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include <QImage>

namespace {

constexpr int kMaxPaletteSize = TColorQuantizer::kMaxColors;

inline uint32_t Rgb(QRgb c) {
    return uint32_t(c) & 0xFFFFFFu;
}
inline int Red(uint32_t rgb) {
    return int((rgb >> 16) & 0xFF);
}
inline int Green(uint32_t rgb) {
    return int((rgb >> 8) & 0xFF);
}
inline int Blue(uint32_t rgb) {
    return int(rgb & 0xFF);
}

// The colour space is cut into cells of 8x8x8 colour values (5 bits per
// channel); the cells hold the exact sums of their pixels, so the palette
// colours are true means, not cell centres.
constexpr int kCellBits = 5;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCellsPerSide = 1 << kCellBits;
constexpr int kCellCount = kCellsPerSide * kCellsPerSide * kCellsPerSide;

inline int CellOf(uint32_t rgb) {
    return ((Red(rgb) >> kCellShift) << (2 * kCellBits)) | ((Green(rgb) >> kCellShift) << kCellBits) |
           (Blue(rgb) >> kCellShift);
}

struct TColorStats {
    uint64_t n = 0;
    std::array<uint64_t, 3> sum{};
    std::array<uint64_t, 3> sq{};

    void AddPixel(uint32_t rgb) {
        const int c[3] = {Red(rgb), Green(rgb), Blue(rgb)};
        ++n;
        for (int k = 0; k < 3; ++k) {
            sum[size_t(k)] += uint64_t(c[k]);
            sq[size_t(k)] += uint64_t(c[k] * c[k]);
        }
    }
    void Add(const TColorStats& o) {
        n += o.n;
        for (size_t k = 0; k < 3; ++k) {
            sum[k] += o.sum[k];
            sq[k] += o.sq[k];
        }
    }
    TColorStats Minus(const TColorStats& o) const {
        TColorStats r = *this;
        r.n -= o.n;
        for (size_t k = 0; k < 3; ++k) {
            r.sum[k] -= o.sum[k];
            r.sq[k] -= o.sq[k];
        }
        return r;
    }
    double ChannelSSE(size_t k) const {
        if (n == 0)
            return 0.0;
        const double s = double(sum[k]);
        return std::max(0.0, double(sq[k]) - s * s / double(n));
    }
    // Sum of squared distances of the pixels to their mean colour.
    double SSE() const { return ChannelSSE(0) + ChannelSSE(1) + ChannelSSE(2); }
    uint32_t MeanRgb() const {
        uint32_t rgb = 0;
        for (size_t k = 0; k < 3; ++k)
            rgb = (rgb << 8) | uint32_t((sum[k] + n / 2) / n);
        return rgb;
    }
};

struct TCell {
    std::array<uint8_t, 3> pos; // cell coordinates per channel
    TColorStats stats;
};

struct TBox {
    size_t begin, end; // range of the cell list
    TColorStats stats;
    double sse;
};

// Splits the colour cloud into at most kMaxPaletteSize boxes, always the box
// with the largest squared error, along its channel of largest variance, at
// the position that leaves the least squared error in the two halves.
std::vector<uint32_t> BuildReducedPalette(const QImage& Src) {
    std::vector<TColorStats> vHistogram(kCellCount);
    for (int y = 0; y < Src.height(); ++y) {
        const QRgb* pLine = reinterpret_cast<const QRgb*>(Src.constScanLine(y));
        for (int x = 0; x < Src.width(); ++x) {
            const uint32_t rgb = Rgb(pLine[x]);
            vHistogram[size_t(CellOf(rgb))].AddPixel(rgb);
        }
    }
    std::vector<TCell> vCells;
    for (int i = 0; i < kCellCount; ++i) {
        if (vHistogram[size_t(i)].n == 0)
            continue;
        TCell c;
        c.pos = {uint8_t(i >> (2 * kCellBits)), uint8_t((i >> kCellBits) & (kCellsPerSide - 1)),
                 uint8_t(i & (kCellsPerSide - 1))};
        c.stats = vHistogram[size_t(i)];
        vCells.push_back(c);
    }
    vHistogram.clear();
    vHistogram.shrink_to_fit();

    std::vector<TBox> vBoxes;
    {
        TBox all{0, vCells.size(), {}, 0.0};
        for (const TCell& c : vCells)
            all.stats.Add(c.stats);
        all.sse = all.stats.SSE();
        vBoxes.push_back(all);
    }
    while (vBoxes.size() < size_t(kMaxPaletteSize)) {
        size_t iBest = vBoxes.size();
        for (size_t i = 0; i < vBoxes.size(); ++i) {
            const TBox& b = vBoxes[i];
            if (b.end - b.begin >= 2 && b.sse > 0.0 && (iBest == vBoxes.size() || b.sse > vBoxes[iBest].sse))
                iBest = i;
        }
        if (iBest == vBoxes.size())
            break; // every box is a single cell or a single colour
        TBox box = vBoxes[iBest];
        size_t iAxis = 0;
        for (size_t k = 1; k < 3; ++k)
            if (box.stats.ChannelSSE(k) > box.stats.ChannelSSE(iAxis))
                iAxis = k;
        const auto first = vCells.begin() + std::ptrdiff_t(box.begin);
        const auto last = vCells.begin() + std::ptrdiff_t(box.end);
        std::sort(first, last, [iAxis](const TCell& a, const TCell& b) {
            if (a.pos[iAxis] != b.pos[iAxis])
                return a.pos[iAxis] < b.pos[iAxis];
            return a.pos < b.pos;
        });
        TColorStats left;
        double dBestSSE = std::numeric_limits<double>::infinity();
        size_t iSplit = box.begin + 1;
        TColorStats bestLeft;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            left.Add(vCells[i].stats);
            const double d = left.SSE() + box.stats.Minus(left).SSE();
            if (d < dBestSSE) {
                dBestSSE = d;
                iSplit = i + 1;
                bestLeft = left;
            }
        }
        TBox a{box.begin, iSplit, bestLeft, bestLeft.SSE()};
        const TColorStats rightStats = box.stats.Minus(bestLeft);
        TBox b{iSplit, box.end, rightStats, rightStats.SSE()};
        vBoxes[iBest] = a;
        vBoxes.push_back(b);
    }
    std::vector<uint32_t> vPalette;
    vPalette.reserve(vBoxes.size());
    for (const TBox& b : vBoxes)
        vPalette.push_back(b.stats.MeanRgb());
    return vPalette;
}

inline int Distance2(uint32_t a, uint32_t b) {
    const int dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
    return dr * dr + dg * dg + db * db;
}

} // namespace

// Nearest-colour search over a palette. For every colour cell the entries
// that can be nearest to some colour inside the cell are worked out once
// (an entry whose least distance to the cell exceeds the smallest greatest
// distance of any entry never wins), so a pixel compares itself with a
// handful of entries instead of the whole palette.
class TColorQuantizer::TNearestColorMap {
  public:
    explicit TNearestColorMap(const std::vector<uint32_t>& vPalette)
        : FPalette(vPalette), FCandidateStart(size_t(kCellCount), -1) {}

    uint8_t IndexOf(uint32_t rgb) {
        const int iCell = CellOf(rgb);
        if (FCandidateStart[size_t(iCell)] < 0)
            FindCandidates(iCell);
        const size_t iBegin = size_t(FCandidateStart[size_t(iCell)]);
        const size_t iEnd = iBegin + FCandidateCount[size_t(iCell)];
        uint8_t iBest = FCandidates[iBegin];
        int iBestDist = Distance2(rgb, FPalette[iBest]);
        for (size_t i = iBegin + 1; i < iEnd && iBestDist > 0; ++i) {
            const int d = Distance2(rgb, FPalette[FCandidates[i]]);
            if (d < iBestDist) {
                iBestDist = d;
                iBest = FCandidates[i];
            }
        }
        return iBest;
    }

  private:
    void FindCandidates(int iCell) {
        const int lo[3] = {((iCell >> (2 * kCellBits)) & (kCellsPerSide - 1)) << kCellShift,
                           ((iCell >> kCellBits) & (kCellsPerSide - 1)) << kCellShift,
                           (iCell & (kCellsPerSide - 1)) << kCellShift};
        const int kSide = (1 << kCellShift) - 1;
        std::vector<int> vMinDist(FPalette.size());
        int iLeastMax = std::numeric_limits<int>::max();
        for (size_t p = 0; p < FPalette.size(); ++p) {
            const int c[3] = {Red(FPalette[p]), Green(FPalette[p]), Blue(FPalette[p])};
            int dMin = 0, dMax = 0;
            for (int k = 0; k < 3; ++k) {
                const int a = lo[k], b = lo[k] + kSide;
                const int dIn = c[k] < a ? a - c[k] : (c[k] > b ? c[k] - b : 0);
                const int dOut = std::max(std::abs(c[k] - a), std::abs(c[k] - b));
                dMin += dIn * dIn;
                dMax += dOut * dOut;
            }
            vMinDist[p] = dMin;
            iLeastMax = std::min(iLeastMax, dMax);
        }
        FCandidateStart[size_t(iCell)] = int(FCandidates.size());
        for (size_t p = 0; p < FPalette.size(); ++p)
            if (vMinDist[p] <= iLeastMax)
                FCandidates.push_back(uint8_t(p));
        FCandidateCount[size_t(iCell)] =
            uint16_t(FCandidates.size() - size_t(FCandidateStart[size_t(iCell)]));
    }

    const std::vector<uint32_t>& FPalette;
    std::vector<int> FCandidateStart;
    std::array<uint16_t, kCellCount> FCandidateCount{};
    std::vector<uint8_t> FCandidates;
};

// A small open-addressing table from 24-bit colours to palette indices, used
// to find out whether a frame has at most 256 colours and, when it has, to
// map its pixels to their exact entries.
class TColorQuantizer::TExactColorTable {
  public:
    // Adds rgb when absent. False once more than kMaxPaletteSize colours
    // would be needed.
    bool Add(uint32_t rgb) {
        size_t i = Slot(rgb);
        while (FKeys[i] != 0) {
            if (FKeys[i] == rgb + 1)
                return true;
            i = (i + 1) & (kSlots - 1);
        }
        if (FColors.size() == kMaxPaletteSize)
            return false;
        FKeys[i] = rgb + 1;
        FIndices[i] = uint8_t(FColors.size());
        FColors.push_back(rgb);
        return true;
    }
    // The index of a colour that was added.
    uint8_t IndexOf(uint32_t rgb) const {
        size_t i = Slot(rgb);
        while (FKeys[i] != rgb + 1 && FKeys[i] != 0)
            i = (i + 1) & (kSlots - 1);
        return FIndices[i];
    }
    const std::vector<uint32_t>& Colors() const { return FColors; }

  private:
    static constexpr size_t kSlots = 1024; // stays under one half full
    static size_t Slot(uint32_t rgb) { return size_t((rgb * 2654435761u) >> 22) & (kSlots - 1); }
    std::array<uint32_t, kSlots> FKeys{}; // colour + 1; 0 marks a free slot
    std::array<uint8_t, kSlots> FIndices{};
    std::vector<uint32_t> FColors;
};

TColorQuantizer::TColorQuantizer(const QImage& Picture) {
    FExact = std::make_unique<TExactColorTable>();
    uint32_t iLast = 0xFFFFFFFFu;
    for (int y = 0; y < Picture.height() && FExact; ++y) {
        const QRgb* pLine = reinterpret_cast<const QRgb*>(Picture.constScanLine(y));
        for (int x = 0; x < Picture.width(); ++x) {
            const uint32_t rgb = Rgb(pLine[x]);
            if (rgb == iLast)
                continue;
            iLast = rgb;
            if (!FExact->Add(rgb)) {
                FExact.reset();
                break;
            }
        }
    }
    if (FExact) {
        FPalette = FExact->Colors();
        return;
    }
    FPalette = BuildReducedPalette(Picture);
    FNearest = std::make_unique<TNearestColorMap>(FPalette);
}

TColorQuantizer::~TColorQuantizer() = default;

bool TColorQuantizer::Exact() const {
    return FExact != nullptr;
}

const std::vector<uint32_t>& TColorQuantizer::Palette() const {
    return FPalette;
}

void TColorQuantizer::MapRow(const QRgb* pRow, int iWidth, uint8_t* pIndices) {
    if (iWidth <= 0)
        return;
    // Neighbouring pixels mostly share their colour; look each run up once.
    uint32_t iLastRgb = Rgb(pRow[0]);
    uint8_t iLastIndex = FExact ? FExact->IndexOf(iLastRgb) : FNearest->IndexOf(iLastRgb);
    for (int x = 0; x < iWidth; ++x) {
        const uint32_t rgb = Rgb(pRow[x]);
        if (rgb != iLastRgb) {
            iLastRgb = rgb;
            iLastIndex = FExact ? FExact->IndexOf(rgb) : FNearest->IndexOf(rgb);
        }
        pIndices[x] = iLastIndex;
    }
}
