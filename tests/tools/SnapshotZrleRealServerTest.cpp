// velkvnc-snapshot with ZRLE against real servers, x11vnc on Xvfb and Xvnc:
// in true colour the saved picture equals the X display's own screenshot
// (xwd) pixel for pixel; in 256 colours it equals the server's Raw picture
// of the same screen, and ZRLE needs fewer bytes than Raw.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <QImage>

#include "ImageDifference.h"
#include "SnapshotCapture.h"

namespace {

// Partial 64 x 64 tiles at the right and bottom.
constexpr int kWidth = 420;
constexpr int kHeight = 290;

// Something for every tile subencoding a server picks: one-colour areas
// (solid), text-like marks on a plain background (palettes, runs), a
// gradient (many colours in runs) and noise (raw tiles). Deterministic.
QImage Pattern() {
    TTestCanvas Canvas(kWidth, kHeight, qRgb(0x2E, 0x5A, 0x88), 2024);
    QImage& Image = Canvas.Image();
    Canvas.Noise(0, 0, 100, 80);
    for (int y = 90; y < 130; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, (y - 90) * 6, 255 - x * 255 / kWidth));
    Canvas.Fill(120, 5, 290, 80, qRgb(0xF2, 0xF2, 0xEE));
    for (int iLine = 0; iLine < 6; ++iLine)
        for (int x = 124; x < 400; x += 1 + int(Canvas.Next() % 4))
            Canvas.Fill(x, 9 + iLine * 12, 1 + int(Canvas.Next() % 2), 3 + int(Canvas.Next() % 7),
                        qRgb(0x18, 0x18, 0x40));
    for (int i = 0; i < 30; ++i)
        Canvas.Fill(int(Canvas.Next() % kWidth), 135 + int(Canvas.Next() % 150), 4 + int(Canvas.Next() % 80),
                    3 + int(Canvas.Next() % 50), Canvas.Next() | 0xFF000000u);
    return Image;
}

// The byte count of velkvnc-snapshot's --stats line; -1 without one.
int64_t StatsBytes(const std::string& sStderr) {
    std::smatch m;
    if (!std::regex_search(sStderr, m, std::regex("stats: bytes ([0-9]+) frames ([0-9]+)")))
        return -1;
    return std::stoll(m[1].str());
}

class SnapshotZrleRealServer : public ::testing::TestWithParam<TRealVncServer::TKind> {
  protected:
    TSnapshotCapture FCapture;

    void SetUp() override {
        FCapture.StartOrSkip(TSnapshotCapture::ScreenOptions(GetParam(), kWidth, kHeight),
                             {"xwd", "display"});
    }

    // Runs the tool with --stats; the picture it saved (null on failure)
    // and the bytes it received.
    QImage Capture(const std::vector<std::string>& vOptions, const std::string& sName,
                   int64_t* pBytes = nullptr) {
        std::vector<std::string> vArgs = {"--stats"};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        TProgramRun Run;
        const QImage Picture = FCapture.Take(vArgs, sName, true, &Run);
        if (pBytes)
            *pBytes = StatsBytes(Run.sError);
        return Picture;
    }
};

TEST_P(SnapshotZrleRealServer, ZrleCapturesEqualTheScreenInBothColourModes) {
    ASSERT_TRUE(FCapture.ShowOnRoot(Pattern()));
    const QImage Screen = FCapture.Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));

    // x11vnc polls the screen for changes: wait until it serves what xwd
    // shows.
    const QImage Raw = FCapture.TakeUntil({"--stats", "--encodings", "copyrect"}, "ready.png",
                                          [&](const QImage& p) { return Difference(p, Screen).iMax == 0; });
    ASSERT_EQ(Difference(Raw, Screen).iMax, 0) << "the server never served the screen as xwd shows it";

    int64_t iZrleBytes = -1;
    const QImage Zrle = Capture({"--encodings", "zrle"}, "true-zrle.png", &iZrleBytes);
    ASSERT_FALSE(Zrle.isNull());
    const TDifference d = Difference(Zrle, Screen);
    EXPECT_EQ(d.iMax, 0) << "mean difference " << d.dMean;
    int64_t iRawBytes = -1;
    Capture({"--encodings", "copyrect"}, "true-raw.png", &iRawBytes);
    // Raw is 4 bytes a pixel; much less shows that ZRLE was spoken.
    EXPECT_GT(iZrleBytes, 0);
    EXPECT_LT(iZrleBytes * 2, iRawBytes) << "ZRLE " << iZrleBytes << " bytes, Raw " << iRawBytes;

    // In 256 colours the server maps the screen onto a colour table: ZRLE
    // must give exactly the picture Raw gives.
    const QImage RawPalette = Capture({"--colour-mode", "256", "--encodings", "copyrect"}, "256-raw.png");
    ASSERT_FALSE(RawPalette.isNull());
    int64_t iZrlePaletteBytes = -1;
    const QImage ZrlePalette =
        Capture({"--colour-mode", "256", "--encodings", "zrle"}, "256-zrle.png", &iZrlePaletteBytes);
    ASSERT_FALSE(ZrlePalette.isNull());
    EXPECT_EQ(Difference(ZrlePalette, RawPalette).iMax, 0);
    EXPECT_LT(Difference(ZrlePalette, Screen).dMean, 24.0);
    EXPECT_LT(iZrlePaletteBytes * 2, iRawBytes / 4)
        << "ZRLE in 256 colours: " << iZrlePaletteBytes << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Servers, SnapshotZrleRealServer,
                         ::testing::Values(TRealVncServer::TKind::X11vnc, TRealVncServer::TKind::Xvnc),
                         [](const auto& Info) { return std::string(ServerKindName(Info.param)); });

} // namespace
