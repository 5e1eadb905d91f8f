// A reader for xwd screenshots of true-colour screens.
#include "XwdImage.h"

#include <bit>
#include <cstdint>

#include <QFile>

namespace {

// Turns an xwd screenshot into an opaque QImage. Load reads the whole file, decodes 25 header
// words into an array indexed by these enumerators, and turns down what it cannot handle through
// Fail before it touches a pixel. That order matters: the pixel loop has no bounds checks of its
// own, and Channel relies on masks that EightBitMask has passed. The five words after kColorCount
// are read but have no name here.
enum THeaderField {
    kHeaderSize,
    kFileVersion,
    kPixmapFormat,
    kPixmapDepth,
    kPixmapWidth,
    kPixmapHeight,
    kXOffset,
    kByteOrder,
    kBitmapUnit,
    kBitmapBitOrder,
    kBitmapPad,
    kBitsPerPixel,
    kBytesPerLine,
    kVisualClass,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kBitsPerRgb,
    kColormapEntries,
    kColorCount,
    kFieldCount = 25
};
constexpr uint32_t kZPixmap = 2;
constexpr uint32_t kTrueColor = 4, kDirectColor = 5;
constexpr uint32_t kXwdVersion = 7;
constexpr size_t kColorEntryBytes = 12;

QImage Fail(QString* psError, const QString& sWhy) {
    if (psError)
        *psError = sWhy;
    return QImage();
}

uint32_t BE32(const uchar* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The 8-bit channel a contiguous 8-bit mask picks out of a pixel value.
int Channel(uint32_t iPixel, uint32_t iMask) {
    return int((iPixel & iMask) >> std::countr_zero(iMask));
}

// Shifted down, eight adjacent bits give 0xFF, and adding 1 leaves the single bit 0x100. 0xF0F0
// also has eight bits set but becomes 0xF0F + 1 = 0xF10, so it fails. Zero is ruled out first
// because shifting by its 32 trailing zeros would be undefined.
bool EightBitMask(uint32_t iMask) {
    return iMask != 0 && std::popcount(iMask) == 8 &&
           std::has_single_bit((iMask >> std::countr_zero(iMask)) + 1);
}

} // namespace

QImage TXwdImage::Load(const QString& sPath, QString* psError) {
    QFile File(sPath);
    if (!File.open(QIODevice::ReadOnly))
        return Fail(psError, "cannot open " + sPath);
    const QByteArray Data = File.readAll();
    const auto* p = reinterpret_cast<const uchar*>(Data.constData());
    const size_t iSize = size_t(Data.size());
    if (iSize < kFieldCount * 4)
        return Fail(psError, "too short for an XWD header");
    uint32_t h[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i)
        h[i] = BE32(p + 4 * i);

    if (h[kFileVersion] != kXwdVersion || h[kPixmapFormat] != kZPixmap)
        return Fail(psError, "not an XWD version 7 ZPixmap file");
    if (h[kVisualClass] != kTrueColor && h[kVisualClass] != kDirectColor)
        return Fail(psError, "not a true-colour visual");
    if (h[kBitsPerPixel] != 32 && h[kBitsPerPixel] != 24)
        return Fail(psError, "unsupported pixel size");
    if (!EightBitMask(h[kRedMask]) || !EightBitMask(h[kGreenMask]) || !EightBitMask(h[kBlueMask]))
        return Fail(psError, "channel masks are not 8 bits wide");
    const uint32_t iWidth = h[kPixmapWidth], iHeight = h[kPixmapHeight];
    const uint32_t iBytesPerPixel = h[kBitsPerPixel] / 8;
    // Rows may carry padding, so a longer line is fine; a shorter one would let pixels run into
    // the next row.
    if (iWidth == 0 || iHeight == 0 || iWidth > 16384 || iHeight > 16384 ||
        h[kBytesPerLine] < uint64_t(iWidth) * iBytesPerPixel)
        return Fail(psError, "implausible picture size");
    // Summed in 64 bits so that huge header values cannot wrap and slip past the size check. A
    // 100-byte header with 256 colours puts the pixels at 100 + 256 * 12 = 3172.
    const uint64_t iDataStart = uint64_t(h[kHeaderSize]) + uint64_t(h[kColorCount]) * kColorEntryBytes;
    if (h[kHeaderSize] < kFieldCount * 4 || iDataStart + uint64_t(h[kBytesPerLine]) * iHeight > iSize)
        return Fail(psError, "the file is shorter than its header says");

    const bool bMsbFirst = h[kByteOrder] != 0;
    QImage Image(int(iWidth), int(iHeight), QImage::Format_ARGB32);
    for (uint32_t y = 0; y < iHeight; ++y) {
        const uchar* pRow = p + iDataStart + uint64_t(y) * h[kBytesPerLine];
        auto* pOut = reinterpret_cast<QRgb*>(Image.scanLine(int(y)));
        for (uint32_t x = 0; x < iWidth; ++x) {
            const uchar* q = pRow + x * iBytesPerPixel;
            uint32_t iPixel = 0;
            for (uint32_t b = 0; b < iBytesPerPixel; ++b) {
                const uint32_t iByte = q[b];
                // The bytes 12 34 56 (hex) become 0x123456 with the most significant first,
                // otherwise 0x563412.
                iPixel |= bMsbFirst ? iByte << (8 * (iBytesPerPixel - 1 - b)) : iByte << (8 * b);
            }
            // qRgb sets alpha to 255, so a fourth pixel byte outside the masks has no effect.
            pOut[x] = qRgb(Channel(iPixel, h[kRedMask]), Channel(iPixel, h[kGreenMask]),
                           Channel(iPixel, h[kBlueMask]));
        }
    }
    return Image;
}
