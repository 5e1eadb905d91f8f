// velkvnc-snapshot against a real x11vnc on Xvfb: in true colour the saved
// PNG must equal the X display's own screenshot (xwd) pixel for pixel, with
// every encoding alone; in 256 colours every encoding must give the same
// picture, close to the screen's.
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

// Not a multiple of the 16-pixel Hextile tile either way.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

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

// A picture with something for every encoding: solid areas and rectangles
// (RRE, Hextile subrectangles), text-like marks, a gradient, a fine
// checkerboard, and noise (Raw, raw tiles). Deterministic.
QImage TestPattern() {
    QImage Image(kWidth, kHeight, QImage::Format_RGB32);
    Image.fill(qRgb(0x3A, 0x6E, 0xA5));
    uint32_t iState = 12345;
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
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x)
            Image.setPixel(x, y, Next() | 0xFF000000u);
    for (int y = 100; y < 140; ++y)
        for (int x = 0; x < kWidth; ++x)
            Image.setPixel(x, y, qRgb(x * 255 / kWidth, 255 - x * 255 / kWidth, (y - 100) * 6));
    for (int y = 10; y < 90; ++y)
        for (int x = 150; x < 262; ++x)
            Image.setPixel(x, y, ((x / 2 + y / 2) & 1) ? qRgb(250, 250, 250) : qRgb(20, 20, 20));
    for (int i = 0; i < 24; ++i)
        Fill(int(Next() % kWidth), 140 + int(Next() % 150), 4 + int(Next() % 60), 3 + int(Next() % 40),
             Next() | 0xFF000000u);
    Fill(200, 150, 190, 140, qRgb(0xF0, 0xF0, 0xE8));
    for (int iLine = 0; iLine < 10; ++iLine)
        for (int x = 204; x < 384; x += 1 + int(Next() % 4))
            Fill(x, 154 + iLine * 13, 1 + int(Next() % 2), 3 + int(Next() % 7), qRgb(0x10, 0x10, 0x30));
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
    QTemporaryDir FDir;
    std::unique_ptr<TRealVncServer> FServer;

    void SetUp() override {
        std::string sMissing;
        if (!TRealVncServer::Available(TRealVncServer::TKind::X11vnc, &sMissing))
            GTEST_SKIP() << "not installed: " << sMissing;
        for (const char* sProgram : {"xwd", "display"})
            if (!InPath(sProgram))
                GTEST_SKIP() << "not installed: " << sProgram;
        ASSERT_TRUE(FDir.isValid());
        TRealVncServer::TOptions Options;
        Options.Kind = TRealVncServer::TKind::X11vnc;
        Options.iWidth = kWidth;
        Options.iHeight = kHeight;
        // x11vnc draws the pointer into the frame for viewers that take no
        // cursor updates; the X server's own screenshot has no pointer.
        // (Switching it off later through x11vnc's remote control is not
        // reliable on a busy machine: the request can arrive too early and
        // be lost.)
        Options.vExtraArgs = {"-nocursor"};
        FServer = std::make_unique<TRealVncServer>(Options);
        ASSERT_TRUE(FServer->Ready()) << FServer->Error();
    }

    std::string Display() const { return ":" + std::to_string(FServer->Display()); }
    std::string Path(const std::string& sName) const {
        return FDir.filePath(QString::fromStdString(sName)).toStdString();
    }

    // The screen as the X server itself has it.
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

    // Runs the tool; the picture it saved, or a null image (with a failure
    // recorded when bMustSucceed).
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

TEST_F(SnapshotRealServer, CapturesTheDesktopInBothColourModesWithEachEncoding) {
    const std::string sPattern = Path("pattern.png");
    ASSERT_TRUE(TestPattern().save(QString::fromStdString(sPattern)));
    // Paints the picture on the root window and ends.
    const TProgramRun Show =
        RunProgram({"display", "-display", Display(), "-window", "root", sPattern}, 60000);
    ASSERT_FALSE(Show.bTimedOut) << Show.Describe();

    const QImage Screen = Screenshot();
    ASSERT_EQ(Screen.size(), QSize(kWidth, kHeight));
    std::set<QRgb> Colours;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2)
            Colours.insert(Screen.pixel(x, y));
    ASSERT_GT(Colours.size(), 1000u) << "the test pattern is not on the screen: " << Show.Describe();

    // x11vnc finds screen changes by polling; wait until what it serves has
    // caught up with the screen.
    const auto tGiveUp = std::chrono::steady_clock::now() + 60s;
    QImage First;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        First = Capture({}, "ready.png", false);
        if (!First.isNull() && Difference(First, Screen).iMax == 0)
            break;
        std::this_thread::sleep_for(500ms);
    }
    const TDifference dFirst = Difference(First, Screen);
    ASSERT_EQ(dFirst.iMax, 0) << "x11vnc never served the screen as xwd shows it; they differ in "
                              << dFirst.rcArea.x() << "," << dFirst.rcArea.y() << " " << dFirst.rcArea.width()
                              << "x" << dFirst.rcArea.height();

    for (const TEncodingCase& Case : kEncodings) {
        SCOPED_TRACE(std::string("true colour, encodings '") + Case.sList + "'");
        const QImage Picture =
            Capture({"--encodings", Case.sList}, std::string("true-") + Case.sList + ".png");
        ASSERT_FALSE(Picture.isNull());
        EXPECT_EQ(LastChosenEncoding(FServer->Log()), Case.sChosen);
        const TDifference d = Difference(Picture, Screen);
        EXPECT_EQ(d.iMax, 0) << "mean difference " << d.dMean;
    }

    // In 256 colours x11vnc maps the screen onto its colour map: the result
    // is an approximation, but the same one whatever the encoding.
    QImage Palette;
    for (const TEncodingCase& Case : kEncodings) {
        SCOPED_TRACE(std::string("256 colours, encodings '") + Case.sList + "'");
        const QImage Picture = Capture({"--colour-mode", "256", "--encodings", Case.sList},
                                       std::string("256-") + Case.sList + ".png");
        ASSERT_FALSE(Picture.isNull());
        EXPECT_EQ(LastChosenEncoding(FServer->Log()), Case.sChosen);
        const TDifference d = Difference(Picture, Screen);
        EXPECT_LT(d.dMean, 24.0) << "max " << d.iMax;
        if (Palette.isNull())
            Palette = Picture;
        else
            EXPECT_EQ(Difference(Picture, Palette).iMax, 0);
    }
}
