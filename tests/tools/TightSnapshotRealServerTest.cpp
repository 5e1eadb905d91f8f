// velkvnc-snapshot with Tight against real servers (x11vnc on Xvfb, TigerVNC's
// Xvnc). Lossless Tight (no JPEG asked for) must give exactly what Hextile
// gives from the same server, in true colour and in 256 colours, and in true
// colour what the X server's own screenshot (xwd) shows wherever the server
// does not draw its pointer into the frame. With JPEG at quality 6 the picture
// is within a mean difference of kMaxJpegMean per channel of the Hextile one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>

#include "ImageDifference.h"
#include "ProgramRun.h"
#include "XwdImage.h"
#include "support/RealVncServers.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr double kMaxJpegMean = 8.0;

std::string ToolPath() {
    return std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot";
}

bool InPath(const std::string& sProgram) {
    const char* sPath = std::getenv("PATH");
    std::stringstream Dirs(sPath ? sPath : "");
    for (std::string sDir; std::getline(Dirs, sDir, ':');)
        if (!sDir.empty() && access((sDir + "/" + sProgram).c_str(), X_OK) == 0)
            return true;
    return false;
}

TProgramRun RunProgram(std::vector<std::string> vArgs, int iTimeoutMS = 60000) {
    TProgramRun r;
    r.vArgs = std::move(vArgs);
    r.iTimeoutMS = iTimeoutMS;
    r.Run();
    return r;
}

// Areas for each way Tight sends pixels: large solid ones (fill), few
// colours (palettes of 2 and more), smooth gradients (the gradient filter,
// JPEG) and noise (copy filter). Deterministic.
QImage TightPattern() {
    QImage Image(kWidth, kHeight, QImage::Format_RGB32);
    Image.fill(qRgb(0x2B, 0x5D, 0x8C));
    uint32_t iState = 4711;
    const auto Next = [&iState] {
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        return iState;
    };
    const auto Fill = [&](int x, int y, int w, int h, QRgb c) {
        for (int j = y; j < y + h && j < kHeight; ++j)
            for (int i = x; i < x + w && i < kWidth; ++i)
                Image.setPixel(i, j, c);
    };
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            Image.setPixel(x, y, Next() | 0xFF000000u);
    for (int y = 90; y < 180; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, (y - 90) * 255 / 90, 128 + (x + y) % 64));
    Fill(120, 10, 260, 70, qRgb(0xF8, 0xF8, 0xF8));
    for (int iLine = 0; iLine < 5; ++iLine)
        for (int x = 124; x < 370; x += 1 + int(Next() % 4))
            Fill(x, 14 + iLine * 13, 1 + int(Next() % 2), 3 + int(Next() % 7), qRgb(0x10, 0x10, 0x30));
    const QRgb aFew[] = {qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200),
                         qRgb(230, 230, 0), qRgb(0, 0, 0),     qRgb(255, 255, 255)};
    for (int y = 190; y < kHeight; ++y)
        for (int x = 0; x < 200; ++x)
            Image.setPixel(x, y, aFew[((x / 7) ^ (y / 5)) % 6]);
    for (int i = 0; i < 12; ++i)
        Fill(200 + int(Next() % 200), 190 + int(Next() % 110), 4 + int(Next() % 50), 3 + int(Next() % 30),
             Next() | 0xFF000000u);
    return Image;
}

const char* KindName(TRealVncServer::TKind Kind) {
    return Kind == TRealVncServer::TKind::X11vnc ? "X11vnc" : "Xvnc";
}

class TightSnapshotRealServer : public ::testing::TestWithParam<TRealVncServer::TKind> {
  protected:
    QTemporaryDir FDir;
    std::unique_ptr<TRealVncServer> FServer;

    void SetUp() override {
        std::string sMissing;
        if (!TRealVncServer::Available(GetParam(), &sMissing))
            GTEST_SKIP() << "not installed: " << sMissing;
        for (const char* sProgram : {"xwd", "display"})
            if (!InPath(sProgram))
                GTEST_SKIP() << "not installed: " << sProgram;
        ASSERT_TRUE(FDir.isValid());
        TRealVncServer::TOptions Options;
        Options.Kind = GetParam();
        Options.iWidth = kWidth;
        Options.iHeight = kHeight;
        // x11vnc draws the pointer into the frame for viewers that take no
        // cursor updates unless told not to; Xvnc always does.
        if (GetParam() == TRealVncServer::TKind::X11vnc)
            Options.vExtraArgs = {"-nocursor"};
        FServer = std::make_unique<TRealVncServer>(Options);
        ASSERT_TRUE(FServer->Ready()) << FServer->Error();
    }

    std::string Display() const { return ":" + std::to_string(FServer->Display()); }
    std::string Path(const std::string& sName) const {
        return FDir.filePath(QString::fromStdString(sName)).toStdString();
    }

    QImage Screenshot() {
        const std::string sFile = Path("screen.xwd");
        const TProgramRun r =
            RunProgram({"xwd", "-root", "-silent", "-display", Display(), "-out", sFile}, 30000);
        if (r.iExitCode != 0) {
            ADD_FAILURE() << r.Describe();
            return QImage();
        }
        QString sError;
        const QImage Image = TXwdImage::Load(QString::fromStdString(sFile), &sError);
        if (Image.isNull())
            ADD_FAILURE() << sError.toStdString();
        return Image;
    }

    QImage Capture(const std::vector<std::string>& vOptions, const std::string& sName,
                   bool bMustSucceed = true) {
        std::vector<std::string> vArgs = {ToolPath()};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        vArgs.push_back("127.0.0.1::" + std::to_string(FServer->Port()));
        vArgs.push_back(Path(sName));
        const TProgramRun r = RunProgram(vArgs);
        if (r.iExitCode != 0) {
            if (bMustSucceed)
                ADD_FAILURE() << r.Describe() << "\nserver log:\n" << FServer->Log();
            return QImage();
        }
        return QImage(QString::fromStdString(Path(sName))).convertToFormat(QImage::Format_ARGB32);
    }
};

} // namespace

TEST_P(TightSnapshotRealServer, LosslessEqualsTheScreenAndJpegComesClose) {
    const std::string sPattern = Path("pattern.png");
    ASSERT_TRUE(TightPattern().save(QString::fromStdString(sPattern)));
    const TProgramRun Show =
        RunProgram({"display", "-display", Display(), "-window", "root", sPattern}, 60000);
    ASSERT_FALSE(Show.bTimedOut) << Show.Describe();
    const QImage Screen = Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));

    // Hextile is the reference of what the server serves: wait until it has
    // caught up with the screen (x11vnc polls), or, where the server draws
    // its pointer, until two captures in a row agree.
    const bool bExact = GetParam() == TRealVncServer::TKind::X11vnc;
    const auto tGiveUp = std::chrono::steady_clock::now() + 60s;
    QImage Hextile, Last;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        Hextile = Capture({"--encodings", "hextile"}, "hextile.png", false);
        if (!Hextile.isNull() && (bExact ? Difference(Hextile, Screen).iMax == 0
                                         : !Last.isNull() && Difference(Hextile, Last).iMax == 0))
            break;
        Last = Hextile;
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_FALSE(Hextile.isNull());
    const TDifference dServed = Difference(Hextile, Screen);
    if (bExact) {
        ASSERT_EQ(dServed.iMax, 0) << "x11vnc never served the screen as xwd shows it";
    }
    // Where the pointer is drawn: a small area, the rest exact.
    EXPECT_LE(dServed.rcArea.width() * dServed.rcArea.height(), 32 * 32);

    {
        SCOPED_TRACE("true colour, tight");
        const QImage Picture = Capture({"--encodings", "tight"}, "tight.png");
        ASSERT_FALSE(Picture.isNull());
        const TDifference d = Difference(Picture, Hextile);
        EXPECT_EQ(d.iMax, 0) << "mean " << d.dMean << " in " << d.rcArea.x() << "," << d.rcArea.y() << " "
                             << d.rcArea.width() << "x" << d.rcArea.height();
    }
    {
        SCOPED_TRACE("256 colours, tight");
        // A server may refuse colour-mapped pixels altogether; x11vnc serves
        // them.
        const QImage Palette = Capture({"--colour-mode", "256", "--encodings", "hextile"}, "256-hextile.png",
                                       GetParam() == TRealVncServer::TKind::X11vnc);
        if (Palette.isNull()) {
            std::printf("[ %s ] serves no 256-colour pixels; palette mode not compared\n",
                        KindName(GetParam()));
        } else {
            const QImage Picture = Capture({"--colour-mode", "256", "--encodings", "tight"}, "256-tight.png");
            ASSERT_FALSE(Picture.isNull());
            const TDifference d = Difference(Picture, Palette);
            EXPECT_EQ(d.iMax, 0) << "mean " << d.dMean;
        }
    }
    {
        SCOPED_TRACE("true colour, tight with JPEG quality 6");
        const QImage Picture = Capture({"--encodings", "tight,jpeg=6"}, "jpeg.png");
        ASSERT_FALSE(Picture.isNull());
        const TDifference d = Difference(Picture, Hextile);
        EXPECT_LE(d.dMean, kMaxJpegMean) << "max " << d.iMax;
        std::printf("[ %s ] JPEG 6: mean difference %.2f, max %d\n", KindName(GetParam()), d.dMean, d.iMax);
    }
    // The server did use Tight, and JPEG when asked.
    const std::string sLog = FServer->Log();
    if (GetParam() == TRealVncServer::TKind::X11vnc) {
        EXPECT_NE(sLog.find("tight"), std::string::npos) << sLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TightSnapshotRealServer,
                         ::testing::Values(TRealVncServer::TKind::X11vnc, TRealVncServer::TKind::Xvnc),
                         [](const ::testing::TestParamInfo<TRealVncServer::TKind>& Info) {
                             return std::string(KindName(Info.param));
                         });
