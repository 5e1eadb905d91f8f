// The remote view on a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2 on
// a real X display): every frame pixel must come out as a 2 x 2 block of
// device pixels of exactly its colour, with nothing of its neighbours
// blended in.
//
// The scale factor is read when the application starts and the rest of this
// program runs unscaled on the offscreen platform, so the test runs itself
// again as a child under xvfb-run with the factor set for that process only.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include "MainWindowFixture.h"
#include "ui/Viewport.h"

namespace {

using namespace uitest;

constexpr const char* kChildFlag = "VELK_HIDPI_CHILD";
constexpr int kScale = 2;
constexpr int kFrameW = 48;
constexpr int kFrameH = 32;

// Neighbouring pixels all differ, so any blending shows.
QImage Checkerboard() {
    QImage Frame(kFrameW, kFrameH, QImage::Format_ARGB32);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            Frame.setPixel(x, y, qRgb(x * 5, y * 7, ((x + y) & 1) ? 255 : 0));
    return Frame;
}

// The child's part: the panel on the scaled screen, compared block by block.
void CheckTheScaledPanel() {
    App();
    const QImage Frame = Checkerboard();
    TViewport Panel;
    Panel.setFixedSize(kFrameW, kFrameH);
    Panel.FrameSource = [&] { return &Frame; };
    Panel.show();
    ASSERT_TRUE(WaitExposed(&Panel));
    ASSERT_EQ(Panel.devicePixelRatio(), qreal(kScale));

    int iDiffering = -1;
    QString sFirst;
    WaitUntil(
        [&] {
            const QImage Shown = Panel.screen()->grabWindow(Panel.winId()).toImage();
            if (Shown.width() < kFrameW * kScale || Shown.height() < kFrameH * kScale)
                return false;
            iDiffering = 0;
            for (int y = 0; y < kFrameH * kScale; ++y) {
                for (int x = 0; x < kFrameW * kScale; ++x) {
                    const QRgb Want = Frame.pixel(x / kScale, y / kScale) & 0xFFFFFFu;
                    const QRgb Got = Shown.pixel(x, y) & 0xFFFFFFu;
                    if (Want != Got && iDiffering++ == 0)
                        sFirst = QStringLiteral("device pixel (%1, %2): %3 instead of %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(Got, 6, 16, QLatin1Char('0'))
                                     .arg(Want, 6, 16, QLatin1Char('0'));
                }
            }
            return iDiffering == 0;
        },
        10000);
    EXPECT_EQ(iDiffering, 0) << sFirst.toStdString();
}

TEST(HiDpiFrame, EachFramePixelIsABlockOfDevicePixelsOfItsColour) {
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        CheckTheScaledPanel();
        return;
    }
    for (const char* szProgram : {"xvfb-run", "Xvfb", "xauth"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(szProgram)).isEmpty())
            GTEST_SKIP() << "not installed: " << szProgram;
    App(); // for the program's own path

    QProcess Child;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(kScale));
    Env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
    // The X11 libraries keep caches for the life of the process and hand
    // over strings without a terminating zero; leaks and strict string
    // checks are the business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"), Env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                   QStringLiteral(":detect_leaks=0:strict_string_checks=0"));
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(
        QStringLiteral("xvfb-run"),
        {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 640x480x24 -nolisten tcp"),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=HiDpiFrame.EachFramePixelIsABlockOfDevicePixelsOfItsColour")});
    ASSERT_TRUE(Child.waitForStarted(10000));
    const bool bEnded = Child.waitForFinished(120000);
    if (!bEnded) {
        Child.kill();
        Child.waitForFinished(3000);
    }
    const std::string sOutput = QString::fromLocal8Bit(Child.readAll()).toStdString();
    ASSERT_TRUE(bEnded) << "the child did not finish in time:\n" << sOutput;
    EXPECT_EQ(Child.exitCode(), 0) << sOutput;
    EXPECT_NE(sOutput.find("[  PASSED  ] 1 test"), std::string::npos) << sOutput;
}

} // namespace
