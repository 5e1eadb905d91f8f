// Picture files written by TImageFileWriter and read back with Qt's readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>
#include <QTemporaryDir>

#include "imaging/ImageFileWriter.h"

namespace {

// A frame of exactly iColors distinct opaque colours, spread over the whole
// colour cube, neighbouring pixels differing.
QImage FewColorFrame(int w, int h, int iColors) {
    // Pixels are numbered row by row and the number wraps at iColors, so w * h must be at least
    // iColors for each colour to appear. The frame is opaque throughout.
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t k = uint32_t((x + y * w) % iColors);
            // The multiplier is odd, so multiplying modulo 2^24 never maps two values of k below
            // 2^24 to the same colour. For example k = 0 gives black and k = 1 gives 0x3779B1.
            const uint32_t rgb = (k * 2654435761u) & 0xFFFFFFu; // a scatter of the colour cube
            img.setPixel(x, y, 0xFF000000u | rgb);
        }
    return img;
}

// A smooth true-colour frame: gradients on all three channels.
QImage GradientFrame(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The divisor is the last index, so the last column reaches exactly 255; max() keeps a
            // frame one pixel wide from dividing by zero.
            const int r = x * 255 / std::max(1, w - 1);
            const int g = y * 255 / std::max(1, h - 1);
            // x + y peaks at w + h - 2 in the bottom right corner, where blue reaches 255.
            const int b = (x + y) * 255 / std::max(1, w + h - 2);
            img.setPixel(x, y, qRgb(r, g, b));
        }
    return img;
}

// Alpha is masked off before counting, so two pixels that differ only in alpha count as one
// colour.
int DistinctColors(const QImage& img) {
    QSet<QRgb> colors;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            colors.insert(img.pixel(x, y) & 0xFFFFFFu);
    return int(colors.size());
}

struct TError {
    double dMean = 0; // mean absolute error per channel
    int iMax = 0;     // largest error of any channel
};

// The loops follow a's dimensions, so b must be at least as large, and a must not be empty or the
// mean becomes 0 / 0.
TError CompareRgb(const QImage& a, const QImage& b) {
    TError e;
    uint64_t iSum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d[3] = {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))};
            for (int c : d) {
                iSum += uint64_t(c);
                e.iMax = std::max(e.iMax, c);
            }
        }
    // The sum runs over three channels per pixel: a single pixel off by 3 in red alone gives a
    // mean of 1.0.
    e.dMean = double(iSum) / (3.0 * a.width() * a.height());
    return e;
}

QImage ReadBack(const QString& sPath, const char* pFormat) {
    QImageReader reader(sPath, pFormat);
    QImage img = reader.read();
    // A function that returns a value cannot use ASSERT, so a failed read is recorded and a null
    // image goes back to the caller; a size check there then ends the test.
    EXPECT_FALSE(img.isNull()) << "cannot read " << sPath.toStdString() << ": "
                               << reader.errorString().toStdString();
    return img.convertToFormat(QImage::Format_ARGB32);
}

QByteArray FileBytes(const QString& sPath) {
    QFile f(sPath);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

class ImageFileWriterTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each one gets its own directory, removed with
    // the fixture, and file names cannot clash between tests.
    QTemporaryDir FDir;
    QString Path(const QString& sName) const { return FDir.filePath(sName); }

    // Saves img and asserts success.
    void Save(const QImage& img, const QString& sPath, TImageFileFormat fmt) {
        QString sError;
        // ASSERT leaves only this helper, not the calling test, which carries on after a failed
        // save and then fails again when it reads the file.
        ASSERT_TRUE(TImageFileWriter::SaveToFile(img, sPath, fmt, &sError)) << sError.toStdString();
    }
};

// Qt may load some of its decoders as plugins. Checking for them here tells a missing decoder
// apart from a badly written file.
TEST(ImageFileWriterSetup, QtReadsEveryFormatTheTestsDecode) {
    const auto formats = QImageReader::supportedImageFormats();
    for (const char* f : {"bmp", "jpeg", "png", "gif"})
        EXPECT_TRUE(formats.contains(f)) << "no Qt reader for " << f;
}

// --- extension mapping ---

TEST(ImageFileWriterFormat, ExtensionsMapInAnyLetterCase) {
    const struct {
        const char* sName;
        std::optional<TImageFileFormat> Format;
    } cases[] = {
        {"shot.bmp", TImageFileFormat::BMP},
        {"shot.BMP", TImageFileFormat::BMP},
        {"shot.jpg", TImageFileFormat::JPEG},
        {"shot.JPG", TImageFileFormat::JPEG},
        {"shot.jpeg", TImageFileFormat::JPEG},
        {"shot.JpEg", TImageFileFormat::JPEG},
        {"shot.png", TImageFileFormat::PNG},
        {"/home/u/My Pictures/shot.Png", TImageFileFormat::PNG},
        {"shot.gif", TImageFileFormat::GIF},
        {"shot.GIF", TImageFileFormat::GIF},
        {"archive.tar.png", TImageFileFormat::PNG}, // the last extension counts
        {"shot.png.txt", std::nullopt},
        {"shot", std::nullopt},
        {"shot.", std::nullopt},
        {"shot.tiff", std::nullopt},
        {"shot.jpe", std::nullopt},
        {"pictures.png/shot", std::nullopt}, // a directory's extension is not the file's
        {"", std::nullopt},
    };
    // Both sides are optionals, so a row with nullopt passes only if the name maps to no format at
    // all.
    for (const auto& c : cases)
        EXPECT_EQ(TImageFileWriter::FormatFromFileName(QString::fromUtf8(c.sName)), c.Format) << c.sName;
}

// --- lossless formats ---

struct TLosslessCase {
    TImageFileFormat Format;
    // Serves both as the file's extension and as the format name given to Qt's reader.
    const char* pReader;
    const char* pName;
    int iColors;
};

class ImageFileWriterLossless : public ImageFileWriterTest,
                                public ::testing::WithParamInterface<TLosslessCase> {};

TEST_P(ImageFileWriterLossless, ReadsBackPixelExact) {
    const TLosslessCase& c = GetParam();
    // 97 x 61 makes 5917 pixels, enough for the 5000 colours of the largest case.
    const QImage frame = FewColorFrame(97, 61, c.iColors); // odd sizes catch row padding faults
    ASSERT_EQ(DistinctColors(frame), c.iColors);
    const QString sPath = Path(QStringLiteral("shot.") + QString::fromLatin1(c.pReader));
    Save(frame, sPath, c.Format);
    const QImage back = ReadBack(sPath, c.pReader);
    ASSERT_EQ(back.size(), frame.size());
    const TError e = CompareRgb(frame, back);
    // A maximum of 0 means that every channel of every pixel matches; the mean is printed only to
    // show how far off a failure is.
    EXPECT_EQ(e.iMax, 0) << "mean error " << e.dMean;
}

// The GIF rows stop at 256 colours, the most one palette holds, because beyond that an exact match
// cannot be expected. One and two colours cover the smallest palettes.
INSTANTIATE_TEST_SUITE_P(Formats, ImageFileWriterLossless,
                         ::testing::Values(TLosslessCase{TImageFileFormat::BMP, "bmp", "Bmp", 5000},
                                           TLosslessCase{TImageFileFormat::PNG, "png", "Png", 5000},
                                           TLosslessCase{TImageFileFormat::GIF, "gif", "GifOneColour", 1},
                                           TLosslessCase{TImageFileFormat::GIF, "gif", "GifTwoColours", 2},
                                           TLosslessCase{TImageFileFormat::GIF, "gif", "Gif200Colours", 200},
                                           TLosslessCase{TImageFileFormat::GIF, "gif", "Gif256Colours", 256}),
                         [](const auto& info) { return std::string(info.param.pName); });

TEST_F(ImageFileWriterTest, GifAcceptsOtherImageFormats) {
    // A frame that is not ARGB32 (here 24-bit RGB) is converted, not misread.
    const QImage frame = FewColorFrame(40, 30, 50).convertToFormat(QImage::Format_RGB888);
    // 50 colours fit into a palette, so the conversion is the only step that could change a pixel,
    // and the comparison can demand an error of 0.
    Save(frame, Path("rgb888.gif"), TImageFileFormat::GIF);
    EXPECT_EQ(
        CompareRgb(frame.convertToFormat(QImage::Format_ARGB32), ReadBack(Path("rgb888.gif"), "gif")).iMax,
        0);
}

// --- JPEG ---

TEST_F(ImageFileWriterTest, JpegIsWrittenAtQuality85) {
    const QImage frame = GradientFrame(160, 120);
    Save(frame, Path("shot.jpg"), TImageFileFormat::JPEG);

    // Encodes the same frame in memory with Qt's own JPEG writer, as a reference for the file's
    // bytes.
    auto Encoded = [&](int iQuality) {
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        QImageWriter w(&buf, "jpeg");
        w.setQuality(iQuality);
        EXPECT_TRUE(w.write(frame));
        // The lambda returns a copy of the bytes, so they outlive the local buffer.
        return buf.data();
    };
    const QByteArray file = FileBytes(Path("shot.jpg"));
    EXPECT_EQ(file, Encoded(85));
    // The neighbouring qualities must give other bytes; otherwise the match at 85 would not pin
    // the setting.
    EXPECT_NE(file, Encoded(84));
    EXPECT_NE(file, Encoded(86));

    const QImage back = ReadBack(Path("shot.jpg"), "jpeg");
    ASSERT_EQ(back.size(), frame.size());
    EXPECT_LT(CompareRgb(frame, back).dMean, 2.0);
}

// --- true-colour GIF ---

TEST_F(ImageFileWriterTest, TrueColorGifIsQuantisedClosely) {
    const QImage frame = GradientFrame(256, 256);
    // At 256 x 256 red equals x and green equals y, so all 65536 pixels differ in colour and the
    // palette must be reduced.
    ASSERT_GT(DistinctColors(frame), 10000);
    Save(frame, Path("gradient.gif"), TImageFileFormat::GIF);
    const QImage back = ReadBack(Path("gradient.gif"), "gif");
    ASSERT_EQ(back.size(), frame.size());
    EXPECT_LE(DistinctColors(back), 256);
    const TError e = CompareRgb(frame, back);
    // 256 colours for a smooth three-channel gradient leave a few levels of
    // error per channel; a cell-centre palette shows up as far more.
    EXPECT_LT(e.dMean, 4.5);
    EXPECT_LT(e.iMax, 24);

    // No dithering, and every pixel took the nearest of the colours used.
    QSet<QRgb> used;
    // The palette is taken from the decoded pixels, so an entry that no pixel uses is not
    // considered.
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            used.insert(back.pixel(x, y) & 0xFFFFFFu);
    // Squared distance orders colours just as the true distance does and stays in integers.
    auto Dist2 = [](QRgb a, QRgb b) {
        const int dr = qRed(a) - qRed(b), dg = qGreen(a) - qGreen(b), db = qBlue(a) - qBlue(b);
        return dr * dr + dg * dg + db * db;
    };
    // A flat copy for the inner loop below, which can run up to 65536 x 256, about 16.8 million
    // times.
    const std::vector<QRgb> vUsed(used.begin(), used.end());
    int iNotNearest = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            const int iChosen = Dist2(p, back.pixel(x, y));
            for (QRgb c : vUsed)
                if (Dist2(p, c) < iChosen) {
                    ++iNotNearest;
                    break;
                }
        }
    EXPECT_EQ(iNotNearest, 0);
}

TEST_F(ImageFileWriterTest, GifJustAboveThePaletteKeepsColoursClose) {
    // 257 colours: one more than a palette holds. All but a pair stay exact;
    // the nearest-colour mapping keeps every pixel close.
    const QImage frame = FewColorFrame(120, 80, 257);
    Save(frame, Path("257.gif"), TImageFileFormat::GIF);
    const QImage back = ReadBack(Path("257.gif"), "gif");
    const TError e = CompareRgb(frame, back);
    // 9600 pixels over 257 colours give each colour 37 or 38 of them. If two colours, at most 76
    // pixels, were off by 40 on every channel, the mean would still be only about 0.32.
    EXPECT_LT(e.dMean, 0.5);
    EXPECT_LT(e.iMax, 40);
}

TEST_F(ImageFileWriterTest, NoisyFullHdFrameIsWrittenAsGif) {
    // A noisy 1920 x 1080 frame with hundreds of thousands of colours: the
    // writer must cope without exhausting time or memory, and stay close.
    QImage frame = GradientFrame(1920, 1080);
    // The fixed seed repeats the same noise on every run of a build, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < frame.height(); ++y) {
        // Writing through the row pointer relies on the frame being ARGB32, where each pixel is
        // one QRgb; setPixel on two million pixels would be much slower.
        QRgb* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = line[x];
            // qRgb keeps only the low 8 bits of each channel, so without the clamp 250 + 12 would
            // wrap round to 6.
            line[x] =
                qRgb(std::clamp(qRed(p) + noise(rng), 0, 255), std::clamp(qGreen(p) + noise(rng), 0, 255),
                     std::clamp(qBlue(p) + noise(rng), 0, 255));
        }
    }
    Save(frame, Path("fullhd.gif"), TImageFileFormat::GIF);
    const QImage back = ReadBack(Path("fullhd.gif"), "gif");
    ASSERT_EQ(back.size(), frame.size());
    EXPECT_LT(CompareRgb(frame, back).dMean, 8.0);
}

// --- failures ---

TEST_F(ImageFileWriterTest, EmptyPictureIsRefusedInEveryFormat) {
    for (TImageFileFormat fmt :
         {TImageFileFormat::BMP, TImageFileFormat::JPEG, TImageFileFormat::PNG, TImageFileFormat::GIF}) {
        // Covers a default-constructed image and one with a height but no width.
        for (const QImage& img : {QImage(), QImage(0, 10, QImage::Format_ARGB32)}) {
            QString sError;
            EXPECT_FALSE(TImageFileWriter::SaveToFile(img, Path("empty.img"), fmt, &sError));
            EXPECT_FALSE(sError.isEmpty());
            // All the cases share this name, so a file left by any of them shows up here.
            EXPECT_FALSE(QFile::exists(Path("empty.img")));
        }
    }
}

TEST_F(ImageFileWriterTest, UnwritablePathsFailWithTheFileNamed) {
    const QImage frame = FewColorFrame(16, 16, 4);
    // Two different failures: a parent directory that does not exist, and a target that is already
    // a directory.
    const QString paths[] = {
        Path("no/such/dir/shot.png"),
        FDir.path(), // a directory, not a file
    };
    for (TImageFileFormat fmt : {TImageFileFormat::PNG, TImageFileFormat::GIF}) {
        for (const QString& sPath : paths) {
            QString sError;
            EXPECT_FALSE(TImageFileWriter::SaveToFile(frame, sPath, fmt, &sError)) << sPath.toStdString();
            EXPECT_TRUE(sError.contains(sPath)) << sError.toStdString();
        }
    }
    // The writer must not create missing parent directories on its way to failing.
    EXPECT_FALSE(QFile::exists(Path("no")));
}

TEST_F(ImageFileWriterTest, FailedSaveLeavesAnExistingFileAlone) {
    const QString sPath = Path("keep.gif");
    {
        QFile f(sPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("previous content");
    }
    // One pixel wider than the GIF limit, with a height of 1 to keep the image small.
    const QImage tooWide(TImageFileWriter::kMaxGifSide + 1, 1, QImage::Format_ARGB32);
    // A null image would be refused as empty, and the test would then pass without reaching the
    // width limit.
    ASSERT_FALSE(tooWide.isNull());
    QString sError;
    EXPECT_FALSE(TImageFileWriter::SaveToFile(tooWide, sPath, TImageFileFormat::GIF, &sError));
    EXPECT_FALSE(sError.isEmpty());
    // Comparing the whole content also catches a file that was truncated before the save failed.
    EXPECT_EQ(FileBytes(sPath), QByteArray("previous content"));
}

TEST_F(ImageFileWriterTest, DeviceNotOpenForWritingFails) {
    // The buffer is deliberately never opened: SaveToDevice must report this as an error rather
    // than succeed with nothing written.
    QBuffer buf;
    QString sError;
    EXPECT_FALSE(TImageFileWriter::SaveToDevice(FewColorFrame(8, 8, 2), buf, TImageFileFormat::GIF, &sError));
    EXPECT_FALSE(sError.isEmpty());
}

} // namespace
