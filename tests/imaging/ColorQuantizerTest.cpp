// The palette and the pixel mapping of TColorQuantizer on its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/ColorQuantizer.h"

namespace {

QImage FrameOf(const std::vector<QRgb>& vPixels, int iWidth) {
    const int iHeight = int(vPixels.size()) / iWidth;
    QImage img(iWidth, iHeight, QImage::Format_ARGB32);
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x)
            img.setPixel(x, y, vPixels[size_t(y * iWidth + x)]);
    return img;
}

std::vector<uint8_t> MapAll(TColorQuantizer& Quantizer, const QImage& img) {
    std::vector<uint8_t> vIndices(size_t(img.width() * img.height()));
    for (int y = 0; y < img.height(); ++y)
        Quantizer.MapRow(reinterpret_cast<const QRgb*>(img.constScanLine(y)), img.width(),
                         vIndices.data() + size_t(y * img.width()));
    return vIndices;
}

int Distance2(uint32_t a, uint32_t b) {
    const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

TEST(ColorQuantizer, AtMost256ColoursAreKeptExactlyInOrderOfAppearance) {
    struct TCase {
        std::string sName;
        std::vector<QRgb> vPixels; // 4 per row
        std::vector<uint32_t> vPalette;
    };
    std::vector<TCase> vCases = {
        {"one colour", std::vector<QRgb>(8, 0xFF123456u), {0x123456u}},
        // Alpha plays no part: the same colour at another alpha is the same entry.
        {"alpha ignored", {0xFF0000FFu, 0x800000FFu, 0x00FFFFFFu, 0xFFFFFFFFu}, {0x0000FFu, 0xFFFFFFu}},
        {"repeats", {3, 1, 3, 2, 1, 1, 2, 3}, {3, 1, 2}},
    };
    TCase Full{"256 colours", {}, {}};
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t rgb = (i * 0x9E3779B1u) & 0xFFFFFFu;
        Full.vPixels.push_back(0xFF000000u | rgb);
        Full.vPalette.push_back(rgb);
    }
    vCases.push_back(Full);

    for (const TCase& Case : vCases) {
        const QImage img = FrameOf(Case.vPixels, 4);
        TColorQuantizer Quantizer(img);
        EXPECT_TRUE(Quantizer.Exact()) << Case.sName;
        EXPECT_EQ(Quantizer.Palette(), Case.vPalette) << Case.sName;
        const std::vector<uint8_t> vIndices = MapAll(Quantizer, img);
        for (size_t i = 0; i < vIndices.size(); ++i)
            ASSERT_EQ(Quantizer.Palette().at(vIndices[i]), Case.vPixels[i] & 0xFFFFFFu)
                << Case.sName << " " << i;
    }
}

TEST(ColorQuantizer, MoreColoursMapToTheNearestPaletteEntry) {
    // Noise over the whole cube and a dense patch of near colours, so that
    // both far and close neighbours compete.
    std::mt19937 Random(11);
    std::vector<QRgb> vPixels;
    for (int i = 0; i < 96 * 64; ++i)
        vPixels.push_back(0xFF000000u | (Random() & 0xFFFFFFu));
    for (int i = 0; i < 96 * 32; ++i)
        vPixels.push_back(0xFF000000u | (0x406080u + (Random() & 0x0F0F0Fu)));
    const QImage img = FrameOf(vPixels, 96);
    TColorQuantizer Quantizer(img);
    ASSERT_FALSE(Quantizer.Exact());
    const std::vector<uint32_t>& vPalette = Quantizer.Palette();
    ASSERT_GE(vPalette.size(), 200u);
    ASSERT_LE(vPalette.size(), size_t(TColorQuantizer::kMaxColors));

    const std::vector<uint8_t> vIndices = MapAll(Quantizer, img);
    for (size_t i = 0; i < vPixels.size(); ++i) {
        const uint32_t rgb = vPixels[i] & 0xFFFFFFu;
        size_t iNearest = 0; // the first of the nearest entries
        for (size_t p = 1; p < vPalette.size(); ++p)
            if (Distance2(rgb, vPalette[p]) < Distance2(rgb, vPalette[iNearest]))
                iNearest = p;
        ASSERT_EQ(vIndices[i], iNearest) << "pixel " << i;
    }
}

TEST(ColorQuantizer, ReducedPaletteColoursAreTheMeansOfTheirPixels) {
    // 320 colours that all fall into one cell of the colour grid cannot be
    // split: the single entry is their rounded mean, not the cell's centre.
    std::vector<QRgb> vPixels;
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 5; ++b)
                vPixels.push_back(qRgb(r, g, b));
    const QImage img = FrameOf(vPixels, 8);
    TColorQuantizer Quantizer(img);
    ASSERT_FALSE(Quantizer.Exact());
    // Red and green: 28 * 40 / 320 = 3.5, rounded up; blue: 640 / 320 = 2.
    EXPECT_EQ(Quantizer.Palette(), std::vector<uint32_t>{0x040402u});
    for (uint8_t iIndex : MapAll(Quantizer, img))
        ASSERT_EQ(iIndex, 0);
}

} // namespace
