// velkvnc-snapshot against a real x11vnc on Xvfb: in true colour the saved
// PNG must equal the X display's own screenshot (xwd) pixel for pixel, with
// every encoding alone; in 256 colours every encoding must give the same
// picture, close to the screen's.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <QImage>

#include "ImageDifference.h"
#include "SnapshotCapture.h"

namespace {

// Not a multiple of the 16-pixel Hextile tile either way.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// A picture with something for every encoding: solid areas and rectangles
// (RRE, Hextile subrectangles), text-like marks, a gradient, a fine
// checkerboard, and noise (Raw, raw tiles). Deterministic.
QImage TestPattern() {
    TTestCanvas Canvas(kWidth, kHeight, qRgb(0x3A, 0x6E, 0xA5), 12345);
    QImage& Image = Canvas.Image();
    Canvas.Noise(0, 0, 128, 96);
    for (int y = 100; y < 140; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, 255 - x * 255 / kWidth, (y - 100) * 6));
    for (int y = 10; y < 90; ++y)
        for (int x = 150; x < 262; ++x)
            Image.setPixel(x, y, ((x / 2 + y / 2) & 1) ? qRgb(250, 250, 250) : qRgb(20, 20, 20));
    for (int i = 0; i < 24; ++i)
        Canvas.Fill(int(Canvas.Next() % kWidth), 140 + int(Canvas.Next() % 150), 4 + int(Canvas.Next() % 60),
                    3 + int(Canvas.Next() % 40), Canvas.Next() | 0xFF000000u);
    Canvas.Fill(200, 150, 190, 140, qRgb(0xF0, 0xF0, 0xE8));
    for (int iLine = 0; iLine < 10; ++iLine)
        for (int x = 204; x < 384; x += 1 + int(Canvas.Next() % 4))
            Canvas.Fill(x, 154 + iLine * 13, 1 + int(Canvas.Next() % 2), 3 + int(Canvas.Next() % 7),
                        qRgb(0x10, 0x10, 0x30));
    return Image;
}

// The encoding x11vnc last reported choosing for a client ("Using hextile
// encoding for client ..."), from its log.
std::string LastChosenEncoding(const std::string& sLog) {
    const size_t iAt = sLog.rfind("Using ");
    if (iAt == std::string::npos)
        return {};
    const size_t iStart = iAt + 6;
    const size_t iEnd = sLog.find(" encoding", iStart);
    return iEnd == std::string::npos ? std::string() : sLog.substr(iStart, iEnd - iStart);
}

// What x11vnc answers with for each --encodings list: the viewer's first
// choice, or Raw (CopyRect only ever moves areas, it is never the main one).
struct TEncodingCase {
    const char* sList;
    const char* sChosen;
};
constexpr TEncodingCase kEncodings[] = {
    {"hextile", "hextile"}, {"rre", "RRE"}, {"copyrect", "raw"}, {"", "raw"}};

class SnapshotRealServer : public ::testing::Test {
  protected:
    TSnapshotCapture FCapture;

    void SetUp() override {
        FCapture.StartOrSkip(TSnapshotCapture::ScreenOptions(TRealVncServer::TKind::X11vnc, kWidth, kHeight),
                             {"xwd", "display"});
    }
};

} // namespace

TEST_F(SnapshotRealServer, CapturesTheDesktopInBothColourModesWithEachEncoding) {
    TProgramRun Show;
    ASSERT_TRUE(FCapture.ShowOnRoot(TestPattern(), &Show));

    const QImage Screen = FCapture.Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));
    std::set<QRgb> Colours;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2)
            Colours.insert(Screen.pixel(x, y));
    ASSERT_GT(Colours.size(), 1000u) << "the test pattern is not on the screen: " << Show.Describe();

    // Wait until what x11vnc serves has caught up with the screen.
    const QImage First =
        FCapture.TakeUntil({}, "ready.png", [&](const QImage& p) { return Difference(p, Screen).iMax == 0; });
    const TDifference dFirst = Difference(First, Screen);
    ASSERT_EQ(dFirst.iMax, 0) << "x11vnc never served the screen as xwd shows it; they differ in "
                              << dFirst.rcArea.x() << "," << dFirst.rcArea.y() << " " << dFirst.rcArea.width()
                              << "x" << dFirst.rcArea.height();

    for (const TEncodingCase& Case : kEncodings) {
        SCOPED_TRACE(std::string("true colour, encodings '") + Case.sList + "'");
        const QImage Picture =
            FCapture.Take({"--encodings", Case.sList}, std::string("true-") + Case.sList + ".png");
        ASSERT_FALSE(Picture.isNull());
        EXPECT_EQ(LastChosenEncoding(FCapture.Server().Log()), Case.sChosen);
        const TDifference d = Difference(Picture, Screen);
        EXPECT_EQ(d.iMax, 0) << "mean difference " << d.dMean;
    }

    // In 256 colours x11vnc maps the screen onto its colour map: the result
    // is an approximation, but the same one whatever the encoding.
    QImage Palette;
    for (const TEncodingCase& Case : kEncodings) {
        SCOPED_TRACE(std::string("256 colours, encodings '") + Case.sList + "'");
        const QImage Picture = FCapture.Take({"--colour-mode", "256", "--encodings", Case.sList},
                                             std::string("256-") + Case.sList + ".png");
        ASSERT_FALSE(Picture.isNull());
        EXPECT_EQ(LastChosenEncoding(FCapture.Server().Log()), Case.sChosen);
        const TDifference d = Difference(Picture, Screen);
        EXPECT_LT(d.dMean, 24.0) << "max " << d.iMax;
        if (Palette.isNull())
            Palette = Picture;
        else
            EXPECT_EQ(Difference(Picture, Palette).iMax, 0);
    }
}
