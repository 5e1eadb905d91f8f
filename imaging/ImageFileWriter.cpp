// Saving frames as picture files: Qt's writers for BMP, JPEG and PNG, giflib
// with a palette of our own making for GIF.
#include "imaging/ImageFileWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QIODevice>
#include <QSaveFile>

#include <gif_lib.h>

namespace {

constexpr int kMaxPaletteSize = 256;

void SetError(QString* psError, const QString& sText) {
    if (psError)
        *psError = sText;
}

inline uint32_t Rgb(QRgb c) { return uint32_t(c) & 0xFFFFFFu; }
inline int Red(uint32_t rgb) { return int((rgb >> 16) & 0xFF); }
inline int Green(uint32_t rgb) { return int((rgb >> 8) & 0xFF); }
inline int Blue(uint32_t rgb) { return int(rgb & 0xFF); }

// A small open-addressing table from 24-bit colours to palette indices, used
// to find out whether a frame has at most 256 colours and, when it has, to
// map its pixels to their exact entries.
class TExactColorTable {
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
    static constexpr size_t kSlots = 1024;  // stays under one half full
    static size_t Slot(uint32_t rgb) { return size_t((rgb * 2654435761u) >> 22) & (kSlots - 1); }
    std::array<uint32_t, kSlots> FKeys{};  // colour + 1; 0 marks a free slot
    std::array<uint8_t, kSlots> FIndices{};
    std::vector<uint32_t> FColors;
};

// --- palette reduction ------------------------------------------------------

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
    std::array<uint8_t, 3> pos;  // cell coordinates per channel
    TColorStats stats;
};

struct TBox {
    size_t begin, end;  // range of the cell list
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
            break;  // every box is a single cell or a single colour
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

// Nearest-colour search over a palette. For every colour cell the entries
// that can be nearest to some colour inside the cell are worked out once
// (an entry whose least distance to the cell exceeds the smallest greatest
// distance of any entry never wins), so a pixel compares itself with a
// handful of entries instead of the whole palette.
class TNearestColorMap {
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
        FCandidateCount[size_t(iCell)] = uint16_t(FCandidates.size() - size_t(FCandidateStart[size_t(iCell)]));
    }

    const std::vector<uint32_t>& FPalette;
    std::vector<int> FCandidateStart;
    std::array<uint16_t, kCellCount> FCandidateCount{};
    std::vector<uint8_t> FCandidates;
};

// --- GIF output --------------------------------------------------------------

struct TGifSink {
    QIODevice* pDevice;
    bool bFailed = false;
};

int WriteGifBytes(GifFileType* pGif, const GifByteType* pData, int iCount) {
    auto* pSink = static_cast<TGifSink*>(pGif->UserData);
    if (iCount <= 0)
        return 0;
    if (pSink->pDevice->write(reinterpret_cast<const char*>(pData), iCount) != iCount) {
        pSink->bFailed = true;
        return 0;
    }
    return iCount;
}

QString GifError(int iError) {
    const char* s = GifErrorString(iError);
    return s ? QString::fromLatin1(s) : QStringLiteral("GIF error %1").arg(iError);
}

bool WriteGif(const QImage& Image, QIODevice& Device, QString* psError) {
    if (Image.width() > TImageFileWriter::kMaxGifSide || Image.height() > TImageFileWriter::kMaxGifSide) {
        SetError(psError, QStringLiteral("A GIF picture can be at most %1 by %1 pixels; this one is %2 by %3.")
                              .arg(TImageFileWriter::kMaxGifSide)
                              .arg(Image.width())
                              .arg(Image.height()));
        return false;
    }
    const QImage Src = (Image.format() == QImage::Format_ARGB32 || Image.format() == QImage::Format_RGB32)
                           ? Image
                           : Image.convertToFormat(QImage::Format_ARGB32);
    if (Src.isNull()) {
        SetError(psError, QStringLiteral("Out of memory while preparing the GIF picture."));
        return false;
    }
    const int w = Src.width(), h = Src.height();

    // At most 256 colours: keep them exactly.
    TExactColorTable Exact;
    bool bExact = true;
    {
        uint32_t iLast = 0xFFFFFFFFu;
        for (int y = 0; y < h && bExact; ++y) {
            const QRgb* pLine = reinterpret_cast<const QRgb*>(Src.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const uint32_t rgb = Rgb(pLine[x]);
                if (rgb == iLast)
                    continue;
                iLast = rgb;
                if (!Exact.Add(rgb)) {
                    bExact = false;
                    break;
                }
            }
        }
    }
    const std::vector<uint32_t> vPalette = bExact ? Exact.Colors() : BuildReducedPalette(Src);

    int iMapSize = 2;  // GIF colour tables have a power-of-two size, 2 at least
    while (iMapSize < int(vPalette.size()))
        iMapSize *= 2;
    std::vector<GifColorType> vMapColors(size_t(iMapSize), GifColorType{0, 0, 0});
    for (size_t i = 0; i < vPalette.size(); ++i)
        vMapColors[i] = GifColorType{GifByteType(Red(vPalette[i])), GifByteType(Green(vPalette[i])),
                                     GifByteType(Blue(vPalette[i]))};

    TGifSink Sink{&Device};
    int iError = 0;
    GifFileType* pGif = EGifOpen(&Sink, WriteGifBytes, &iError);
    if (!pGif) {
        SetError(psError, QStringLiteral("Unable to start the GIF picture: %1").arg(GifError(iError)));
        return false;
    }
    auto Fail = [&](const QString& sStep) {
        const QString sWhy = Sink.bFailed ? Device.errorString() : GifError(pGif->Error);
        int iCloseError = 0;
        EGifCloseFile(pGif, &iCloseError);
        SetError(psError, QStringLiteral("Unable to write the GIF %1: %2").arg(sStep, sWhy));
        return false;
    };

    ColorMapObject* pMap = GifMakeMapObject(iMapSize, vMapColors.data());
    if (!pMap)
        return Fail(QStringLiteral("colour table"));
    const int iScreen = EGifPutScreenDesc(pGif, w, h, 8, 0, pMap);
    GifFreeMapObject(pMap);
    if (iScreen == GIF_ERROR)
        return Fail(QStringLiteral("header"));
    if (EGifPutImageDesc(pGif, 0, 0, w, h, false, nullptr) == GIF_ERROR)
        return Fail(QStringLiteral("image header"));

    std::vector<GifPixelType> vLine(static_cast<size_t>(w));
    std::unique_ptr<TNearestColorMap> pNearest;
    if (!bExact)
        pNearest = std::make_unique<TNearestColorMap>(vPalette);
    for (int y = 0; y < h; ++y) {
        const QRgb* pLine = reinterpret_cast<const QRgb*>(Src.constScanLine(y));
        uint32_t iLastRgb = Rgb(pLine[0]);
        uint8_t iLastIndex = bExact ? Exact.IndexOf(iLastRgb) : pNearest->IndexOf(iLastRgb);
        for (int x = 0; x < w; ++x) {
            const uint32_t rgb = Rgb(pLine[x]);
            if (rgb != iLastRgb) {
                iLastRgb = rgb;
                iLastIndex = bExact ? Exact.IndexOf(rgb) : pNearest->IndexOf(rgb);
            }
            vLine[size_t(x)] = iLastIndex;
        }
        if (EGifPutLine(pGif, vLine.data(), w) == GIF_ERROR)
            return Fail(QStringLiteral("pixels"));
    }
    if (EGifCloseFile(pGif, &iError) == GIF_ERROR) {
        SetError(psError, QStringLiteral("Unable to finish the GIF picture: %1")
                              .arg(Sink.bFailed ? Device.errorString() : GifError(iError)));
        return false;
    }
    return true;
}

const char* QtFormatName(TImageFileFormat Format) {
    switch (Format) {
    case TImageFileFormat::BMP:
        return "bmp";
    case TImageFileFormat::JPEG:
        return "jpeg";
    case TImageFileFormat::PNG:
        return "png";
    case TImageFileFormat::GIF:
        return "gif";
    }
    return "";
}

}  // namespace

std::optional<TImageFileFormat> TImageFileWriter::FormatFromFileName(const QString& sFileName) {
    const QString sSuffix = QFileInfo(sFileName).suffix().toLower();
    if (sSuffix == QLatin1String("bmp"))
        return TImageFileFormat::BMP;
    if (sSuffix == QLatin1String("jpg") || sSuffix == QLatin1String("jpeg"))
        return TImageFileFormat::JPEG;
    if (sSuffix == QLatin1String("png"))
        return TImageFileFormat::PNG;
    if (sSuffix == QLatin1String("gif"))
        return TImageFileFormat::GIF;
    return std::nullopt;
}

bool TImageFileWriter::SaveToDevice(const QImage& Image, QIODevice& Device, TImageFileFormat Format,
                                    QString* psError) {
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0) {
        SetError(psError, QStringLiteral("The picture is empty; there is nothing to save."));
        return false;
    }
    if (!Device.isWritable()) {
        SetError(psError, QStringLiteral("The picture's destination is not open for writing."));
        return false;
    }
    if (Format == TImageFileFormat::GIF)
        return WriteGif(Image, Device, psError);

    QImageWriter Writer(&Device, QtFormatName(Format));
    if (Format == TImageFileFormat::JPEG)
        Writer.setQuality(kJpegQuality);
    if (!Writer.write(Image)) {
        SetError(psError, QStringLiteral("Unable to write the %1 picture: %2")
                              .arg(QString::fromLatin1(QtFormatName(Format)).toUpper(), Writer.errorString()));
        return false;
    }
    return true;
}

bool TImageFileWriter::SaveToFile(const QImage& Image, const QString& sFileName, TImageFileFormat Format,
                                  QString* psError) {
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0) {
        SetError(psError, QStringLiteral("The picture is empty; there is nothing to save."));
        return false;
    }
    // Written beside the target and renamed over it when complete, so a
    // failure leaves an existing file as it was.
    QSaveFile File(sFileName);
    File.setDirectWriteFallback(true);
    if (!File.open(QIODevice::WriteOnly)) {
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, File.errorString()));
        return false;
    }
    QString sWhy;
    if (!SaveToDevice(Image, File, Format, &sWhy)) {
        File.cancelWriting();
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, sWhy));
        return false;
    }
    if (!File.commit()) {
        SetError(psError, QStringLiteral("Unable to write to %1: %2").arg(sFileName, File.errorString()));
        return false;
    }
    return true;
}
