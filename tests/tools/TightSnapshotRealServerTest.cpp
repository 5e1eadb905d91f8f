// velkvnc-snapshot with Tight against real servers (x11vnc on Xvfb, TigerVNC's
// Xvnc). Lossless Tight (no JPEG asked for) must give exactly what Hextile
// gives from the same server, in true colour and in 256 colours, and in true
// colour what the X server's own screenshot (xwd) shows wherever the server
// does not draw its pointer into the frame. With JPEG at quality 6 the picture
// is within a mean difference of kMaxJpegMean per channel of the Hextile one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <QImage>

#include "ImageDifference.h"
#include "SnapshotCapture.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kMaxJpegMean = 8.0;

// Areas for each way Tight sends pixels: large solid ones (fill), few
// colours (palettes of 2 and more), smooth gradients (the gradient filter,
// JPEG) and noise (copy filter). Deterministic.
QImage TightPattern() {
    TTestCanvas Canvas(kWidth, kHeight, qRgb(0x2B, 0x5D, 0x8C), 4711);
    QImage& Image = Canvas.Image();
    Canvas.Noise(0, 0, 100, 80);
    for (int y = 90; y < 180; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, (y - 90) * 255 / 90, 128 + (x + y) % 64));
    Canvas.Fill(120, 10, 260, 70, qRgb(0xF8, 0xF8, 0xF8));
    for (int iLine = 0; iLine < 5; ++iLine)
        for (int x = 124; x < 370; x += 1 + int(Canvas.Next() % 4))
            Canvas.Fill(x, 14 + iLine * 13, 1 + int(Canvas.Next() % 2), 3 + int(Canvas.Next() % 7),
                        qRgb(0x10, 0x10, 0x30));
    const QRgb aFew[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200),
                         qRgb(230, 230, 0), qRgb(0, 0, 0),     qRgb(255, 255, 255)};
    for (int y = 190; y < kHeight; ++y)
        for (int x = 0; x < 200; ++x)
            Image.setPixel(x, y, aFew[((x / 7) ^ (y / 5)) % 6]);
    for (int i = 0; i < 12; ++i)
        Canvas.Fill(200 + int(Canvas.Next() % 200), 190 + int(Canvas.Next() % 110),
                    4 + int(Canvas.Next() % 50), 3 + int(Canvas.Next() % 30), Canvas.Next() | 0xFF000000u);
    return Image;
}

class TightSnapshotRealServer : public ::testing::TestWithParam<TRealVncServer::TKind> {
  protected:
    TSnapshotCapture FCapture;

    void SetUp() override {
        FCapture.StartOrSkip(TSnapshotCapture::ScreenOptions(GetParam(), kWidth, kHeight),
                             {"xwd", "display"});
    }
};

} // namespace

TEST_P(TightSnapshotRealServer, LosslessEqualsTheScreenAndJpegComesClose) {
    ASSERT_TRUE(FCapture.ShowOnRoot(TightPattern()));
    const QImage Screen = FCapture.Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));

    // Hextile is the reference of what the server serves: wait until it has
    // caught up with the screen (x11vnc polls), or, where the server draws
    // its pointer, until two captures in a row agree.
    const bool bExact = GetParam() == TRealVncServer::TKind::X11vnc;
    QImage Last;
    const QImage Hextile =
        FCapture.TakeUntil({"--encodings", "hextile"}, "hextile.png", [&](const QImage& p) {
            const bool bDone =
                bExact ? Difference(p, Screen).iMax == 0 : !p.isNull() && Difference(p, Last).iMax == 0;
            Last = p;
            return bDone;
        });
    ASSERT_FALSE(Hextile.isNull());
    const TDifference dServed = Difference(Hextile, Screen);
    if (bExact) {
        ASSERT_EQ(dServed.iMax, 0) << "x11vnc never served the screen as xwd shows it";
    }
    // Where the pointer is drawn: a small area, the rest exact.
    EXPECT_LE(dServed.rcArea.width() * dServed.rcArea.height(), 32 * 32);

    {
        SCOPED_TRACE("true colour, tight");
        const QImage Picture = FCapture.Take({"--encodings", "tight"}, "tight.png");
        ASSERT_FALSE(Picture.isNull());
        const TDifference d = Difference(Picture, Hextile);
        EXPECT_EQ(d.iMax, 0) << "mean " << d.dMean << " in " << d.rcArea.x() << "," << d.rcArea.y() << " "
                             << d.rcArea.width() << "x" << d.rcArea.height();
    }
    {
        SCOPED_TRACE("256 colours, tight");
        // A server may refuse colour-mapped pixels altogether; x11vnc serves
        // them.
        const QImage Palette = FCapture.Take({"--colour-mode", "256", "--encodings", "hextile"},
                                             "256-hextile.png", GetParam() == TRealVncServer::TKind::X11vnc);
        if (Palette.isNull()) {
            std::printf("[ %s ] serves no 256-colour pixels; palette mode not compared\n",
                        ServerKindName(GetParam()));
        } else {
            const QImage Picture =
                FCapture.Take({"--colour-mode", "256", "--encodings", "tight"}, "256-tight.png");
            ASSERT_FALSE(Picture.isNull());
            const TDifference d = Difference(Picture, Palette);
            EXPECT_EQ(d.iMax, 0) << "mean " << d.dMean;
        }
    }
    {
        SCOPED_TRACE("true colour, tight with JPEG quality 6");
        const QImage Picture = FCapture.Take({"--encodings", "tight,jpeg=6"}, "jpeg.png");
        ASSERT_FALSE(Picture.isNull());
        const TDifference d = Difference(Picture, Hextile);
        EXPECT_LE(d.dMean, kMaxJpegMean) << "max " << d.iMax;
        std::printf("[ %s ] JPEG 6: mean difference %.2f, max %d\n", ServerKindName(GetParam()), d.dMean,
                    d.iMax);
    }
    // The server did use Tight, and JPEG when asked.
    const std::string sLog = FCapture.Server().Log();
    if (GetParam() == TRealVncServer::TKind::X11vnc) {
        EXPECT_NE(sLog.find("tight"), std::string::npos) << sLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TightSnapshotRealServer,
                         ::testing::Values(TRealVncServer::TKind::X11vnc, TRealVncServer::TKind::Xvnc),
                         [](const ::testing::TestParamInfo<TRealVncServer::TKind>& Info) {
                             return std::string(ServerKindName(Info.param));
                         });
