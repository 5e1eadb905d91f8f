// velkvnc-snapshot with ZRLE against real servers, x11vnc on Xvfb and Xvnc:
// in true colour the saved picture equals the X display's own screenshot
// (xwd) pixel for pixel; in 256 colours it equals the server's Raw picture
// of the same screen, and ZRLE needs fewer bytes than Raw.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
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

// Partial 64 x 64 tiles at the right and bottom.
constexpr int kWidth = 420;
constexpr int kHeight = 290;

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

// Something for every tile subencoding a server picks: one-colour areas
// (solid), text-like marks on a plain background (palettes, runs), a
// gradient (many colours in runs) and noise (raw tiles). Deterministic.
QImage Pattern() {
    QImage Image(kWidth, kHeight, QImage::Format_RGB32);
    Image.fill(qRgb(0x2E, 0x5A, 0x88));
    uint32_t iState = 2024;
    const auto Next = [&iState] {
        iState ^= iState << 13;
        iState ^= iState >> 17;
        iState ^= iState << 5;
        return iState;
    };
    const auto Fill = [&](int x, int y, int w, int h, QRgb c) {
        for (int j = std::max(y, 0); j < std::min(y + h, kHeight); ++j)
            for (int i = std::max(x, 0); i < std::min(x + w, kWidth); ++i)
                Image.setPixel(i, j, c);
    };
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            Image.setPixel(x, y, Next() | 0xFF000000u);
    for (int y = 90; y < 130; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, (y - 90) * 6, 255 - x * 255 / kWidth));
    Fill(120, 5, 290, 80, qRgb(0xF2, 0xF2, 0xEE));
    for (int iLine = 0; iLine < 6; ++iLine)
        for (int x = 124; x < 400; x += 1 + int(Next() % 4))
            Fill(x, 9 + iLine * 12, 1 + int(Next() % 2), 3 + int(Next() % 7), qRgb(0x18, 0x18, 0x40));
    for (int i = 0; i < 30; ++i)
        Fill(int(Next() % kWidth), 135 + int(Next() % 150), 4 + int(Next() % 80), 3 + int(Next() % 50),
             Next() | 0xFF000000u);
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
        // The X server's screenshot has no pointer; x11vnc would draw it
        // into the frame of a viewer that takes no cursor updates.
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

    // Runs the tool with --stats; the picture it saved (null on failure)
    // and the bytes it received.
    QImage Capture(const std::vector<std::string>& vOptions, const std::string& sName,
                   int64_t* pBytes = nullptr, bool bMustSucceed = true) {
        std::vector<std::string> vArgs = {std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot", "--stats"};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        vArgs.push_back("127.0.0.1::" + std::to_string(FServer->Port()));
        vArgs.push_back(Path(sName));
        const TProgramRun r = RunProgram(vArgs);
        if (pBytes)
            *pBytes = StatsBytes(r.sError);
        if (r.iExitCode != 0) {
            if (bMustSucceed)
                ADD_FAILURE() << r.Describe() << "\nserver log:\n" << FServer->Log();
            return QImage();
        }
        return QImage(QString::fromStdString(Path(sName))).convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_P(SnapshotZrleRealServer, ZrleCapturesEqualTheScreenInBothColourModes) {
    const std::string sPattern = Path("pattern.png");
    ASSERT_TRUE(Pattern().save(QString::fromStdString(sPattern)));
    const TProgramRun Show =
        RunProgram({"display", "-display", Display(), "-window", "root", sPattern}, 60000);
    ASSERT_FALSE(Show.bTimedOut) << Show.Describe();
    const QImage Screen = Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));

    // x11vnc polls the screen for changes: wait until it serves what xwd
    // shows.
    const auto tGiveUp = std::chrono::steady_clock::now() + 60s;
    QImage Raw;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        Raw = Capture({"--encodings", "copyrect"}, "ready.png", nullptr, false);
        if (!Raw.isNull() && Difference(Raw, Screen).iMax == 0)
            break;
        std::this_thread::sleep_for(500ms);
    }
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
                         [](const auto& Info) {
                             return std::string(Info.param == TRealVncServer::TKind::X11vnc ? "X11vnc"
                                                                                            : "Xvnc");
                         });

} // namespace
