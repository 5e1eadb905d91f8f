/*
 * Runs a real VNC server and the snapshot tool for tests, and draws the pictures they compare.
 * StartOrSkip has to come first, since it creates the server whose port and log the later runs
 * use. Pictures travel as files in the temporary directory FDir: ShowOnRoot puts one on the X
 * screen, Screenshot reads the screen back through xwd, and Take runs the tool and loads what it
 * saved. TTestCanvas makes repeatable pictures from a seed.
 */
#include "SnapshotCapture.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <QString>

#include "XwdImage.h"

const char* ServerKindName(TRealVncServer::TKind Kind) {
    return Kind == TRealVncServer::TKind::X11vnc ? "X11vnc" : "Xvnc";
}

std::string SnapshotToolPath() {
    return std::string(VELK_BINARY_DIR) + "/velkvnc-snapshot";
}

// Tries each directory of PATH in turn. An unset PATH counts as empty and finds nothing, and empty
// entries are skipped instead of meaning the current directory.
bool InPath(const std::string& sProgram) {
    const char* sPath = std::getenv("PATH");
    std::stringstream Dirs(sPath ? sPath : "");
    for (std::string sDir; std::getline(Dirs, sDir, ':');)
        if (!sDir.empty() && access((sDir + "/" + sProgram).c_str(), X_OK) == 0)
            return true;
    return false;
}

TProgramRun RunProgram(std::vector<std::string> vArgs, int iTimeoutMS, std::string sInput) {
    TProgramRun r;
    r.vArgs = std::move(vArgs);
    r.sInput = std::move(sInput);
    r.iTimeoutMS = iTimeoutMS;
    r.Run();
    return r;
}

std::string TSnapshotCapture::Missing(TRealVncServer::TKind Kind,
                                      std::initializer_list<const char*> vPrograms) {
    std::string sMissing;
    // The return value is not needed: the text left in sMissing is what counts, and the programs
    // not found are added to it after commas.
    TRealVncServer::Available(Kind, &sMissing);
    for (const char* sProgram : vPrograms)
        if (!InPath(sProgram))
            sMissing += (sMissing.empty() ? "" : ", ") + std::string(sProgram);
    return sMissing;
}

TRealVncServer::TOptions TSnapshotCapture::ScreenOptions(TRealVncServer::TKind Kind, int iWidth,
                                                         int iHeight) {
    TRealVncServer::TOptions Options;
    Options.Kind = Kind;
    Options.iWidth = iWidth;
    Options.iHeight = iHeight;
    // The pointer is kept out of x11vnc's frame, because an xwd screenshot does not show it
    // either.
    if (Kind == TRealVncServer::TKind::X11vnc)
        Options.vExtraArgs = {"-nocursor"};
    return Options;
}

void TSnapshotCapture::StartOrSkip(const TRealVncServer::TOptions& Options,
                                   std::initializer_list<const char*> vPrograms) {
    // Skipping or a failed ASSERT returns only from this function, not from its caller, so a
    // fixture's SetUp should call it last.
    const std::string sMissing = Missing(Options.Kind, vPrograms);
    if (!sMissing.empty())
        GTEST_SKIP() << "not installed: " << sMissing;
    ASSERT_TRUE(FDir.isValid()) << FDir.errorString().toStdString();
    FServer = std::make_unique<TRealVncServer>(Options);
    ASSERT_TRUE(FServer->Ready()) << FServer->Error();
}

std::string TSnapshotCapture::Path(const std::string& sName) const {
    return FDir.filePath(QString::fromStdString(sName)).toStdString();
}

::testing::AssertionResult TSnapshotCapture::ShowOnRoot(const QImage& Picture, TProgramRun* pRun) {
    const std::string sFile = Path("pattern.png");
    if (!Picture.save(QString::fromStdString(sFile)))
        return ::testing::AssertionFailure() << "cannot save " << sFile;
    const TProgramRun Show = RunProgram({"display", "-display", Display(), "-window", "root", sFile}, 60000);
    if (pRun)
        *pRun = Show;
    // Only a timeout counts as failure here; a caller that cares about the exit code has to look
    // at it through pRun.
    if (Show.bTimedOut)
        return ::testing::AssertionFailure() << Show.Describe();
    return ::testing::AssertionSuccess();
}

// On failure this records a test failure and returns a null picture, so callers should check the
// size before comparing.
QImage TSnapshotCapture::Screenshot() {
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

TProgramRun TSnapshotCapture::Run(const std::vector<std::string>& vOptions, const std::string& sName,
                                  const std::string& sInput) {
    std::vector<std::string> vArgs = {SnapshotToolPath()};
    vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
    // Two colons, so that the number is read as a port; after one colon it would be a display
    // number.
    vArgs.push_back("127.0.0.1::" + std::to_string(FServer->Port()));
    vArgs.push_back(Path(sName));
    return RunProgram(vArgs, 60000, sInput);
}

QImage TSnapshotCapture::Picture(const std::string& sName) const {
    return QImage(QString::fromStdString(Path(sName))).convertToFormat(QImage::Format_ARGB32);
}

QImage TSnapshotCapture::Take(const std::vector<std::string>& vOptions, const std::string& sName,
                              bool bMustSucceed, TProgramRun* pRun) {
    const TProgramRun r = Run(vOptions, sName);
    if (pRun)
        *pRun = r;
    // Without bMustSucceed a failed run just gives a null picture, which lets TakeUntil try again.
    if (r.iExitCode != 0) {
        if (bMustSucceed)
            ADD_FAILURE() << r.Describe() << "\nserver log:\n" << FServer->Log();
        return QImage();
    }
    return Picture(sName);
}

// Done is also handed the null picture of a failed run and must cope with it. The limit is checked
// only between tries, so a run started just before it can go on past it. The last picture is
// returned even if Done never held, so the caller must check it.
QImage TSnapshotCapture::TakeUntil(const std::vector<std::string>& vOptions, const std::string& sName,
                                   const std::function<bool(const QImage&)>& Done,
                                   std::chrono::milliseconds Limit) {
    const auto tGiveUp = std::chrono::steady_clock::now() + Limit;
    QImage Last;
    while (std::chrono::steady_clock::now() < tGiveUp) {
        Last = Take(vOptions, sName, false);
        if (Done(Last))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return Last;
}

TTestCanvas::TTestCanvas(int iWidth, int iHeight, QRgb Background, uint32_t iSeed)
    : FImage(iWidth, iHeight, QImage::Format_RGB32), FState(iSeed) {
    FImage.fill(Background);
}

// A xorshift generator: the same seed gives the same sequence. The seed must not be 0, as shifts
// and xors of 0 stay 0. From seed 1 the state goes to 8193, stays there, then becomes 270369, the
// first value returned.
uint32_t TTestCanvas::Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
}

// Clipped to the picture: x = -5 with w = 10 paints columns 0 to 4.
void TTestCanvas::Fill(int x, int y, int w, int h, QRgb c) {
    for (int j = std::max(y, 0); j < std::min(y + h, FImage.height()); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, FImage.width()); ++i)
            FImage.setPixel(i, j, c);
}

// Not clipped, unlike Fill, so the area must lie inside the picture. Each pixel takes one value
// from Next, so the pattern also depends on the calls made before.
void TTestCanvas::Noise(int x, int y, int w, int h) {
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            FImage.setPixel(i, j, Next() | 0xFF000000u);
}
