// A screenshot through the real save dialog of the real main window on a real
// X display: the test runs itself a second time under its own Xvfb
// (xvfb-run), with the xcb platform; there the user's typing comes from
// xdotool, the dialog is Qt's own, and the saved files are decoded and
// compared with the frame the scripted server sent.
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

#include "StatusTestSupport.h"

namespace {

using namespace uitest;

const char* const kChildMarker = "VELK_XVFB_SCREENSHOT_CHILD";
constexpr int kChildTimeoutMS = 180000;

// --- the run under Xvfb ---

class StatusScreenshotXvfbChild : public TStatusTest {
  protected:
    // Only the run under Xvfb does anything; the ordinary run skips it.
    void SetUp() override {
        if (!qEnvironmentVariableIsSet(kChildMarker))
            GTEST_SKIP() << "runs only under the Xvfb of StatusScreenshotXvfbTest";
        TStatusTest::SetUp();
    }
    void TearDown() override {
        if (qEnvironmentVariableIsSet(kChildMarker))
            TStatusTest::TearDown();
    }

    // Types sName into the open save dialog as the user would and presses
    // Enter. The dialog is rejected if it is still open after a generous
    // time, so that a lost keystroke fails the test instead of hanging it.
    void TypeIntoSaveDialog(const QString& sName) {
        QFileDialog* Dialog = Wnd().dlgSavePic;
        WhenModal(Dialog, [this, sName, Dialog](QWidget*) {
            // The dialog's own window must have the keyboard before typing.
            EXPECT_TRUE(WaitUntil([Dialog] { return Dialog->isActiveWindow(); }, 20000));
            FTypist = new QProcess(this->Wnd().dlgSavePic);
            FTypist->setProgram(QStringLiteral("sh"));
            FTypist->setArguments({QStringLiteral("-c"),
                                   QStringLiteral("sleep 0.3; xdotool type --delay 40 \"$0\" && sleep 0.3 && "
                                                  "xdotool key Return"),
                                   sName});
            FTypist->start();
            QTimer::singleShot(60000, Dialog, [Dialog] {
                if (Dialog->isVisible()) {
                    ADD_FAILURE() << "the save dialog did not take the typed name";
                    Dialog->reject();
                }
            });
        });
    }

    // Runs the Screenshot command with sName typed into its dialog.
    void ScreenshotTyping(const QString& sName) {
        TypeIntoSaveDialog(sName);
        Wnd().cmdScreenshot->click();
        ASSERT_FALSE(FTypist.isNull());
        EXPECT_TRUE(FTypist->waitForFinished(20000));
        EXPECT_EQ(FTypist->exitCode(), 0) << FTypist->readAll().toStdString();
        delete FTypist.data();
    }

    QPointer<QProcess> FTypist;
};

TEST_F(StatusScreenshotXvfbChild, RealSaveDialogOfTheRealWindow) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Connect(120, 80);
    const QImage Frame = TestPattern(120, 80, 4);
    SendFrame(Frame);

    Wnd().show();
    Wnd().activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Wnd().isVisible() && Wnd().isActiveWindow(); }, 20000));
    Wnd().dlgSavePic->setDirectory(TempPath(QStringLiteral(".")));

    // A name typed without extension: the dialog adds .bmp.
    ScreenshotTyping(QStringLiteral("remote"));
    const QString sBmp = TempPath(QStringLiteral("remote.bmp"));
    ASSERT_TRUE(QFile::exists(sBmp)) << QDir(TempPath(".")).entryList().join(' ').toStdString();
    EXPECT_TRUE(SameRgb(QImage(sBmp).convertToFormat(QImage::Format_ARGB32), Frame));

    // Upper-case extension: a PNG file.
    ScreenshotTyping(QStringLiteral("Second.PNG"));
    const QString sPng = TempPath(QStringLiteral("Second.PNG"));
    ASSERT_TRUE(QFile::exists(sPng));
    QImageReader Reader(sPng);
    Reader.setDecideFormatFromContent(true);
    EXPECT_EQ(Reader.format(), QByteArray("png"));
    EXPECT_TRUE(SameRgb(QImage(sPng).convertToFormat(QImage::Format_ARGB32), Frame));
    EXPECT_TRUE(vMessages.empty());
}

// --- the run that starts it ---

TEST(StatusScreenshotXvfbTest, RealSaveDialogOfTheRealWindow) {
    if (qEnvironmentVariableIsSet(kChildMarker))
        GTEST_SKIP() << "this is the run under Xvfb";
    for (const char* pTool : {"xvfb-run", "Xvfb", "xauth", "xdotool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(pTool)).isEmpty())
            GTEST_SKIP() << pTool << " is not installed";

    App();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // libxkbcommon-x11 hands strndup buffers without a terminating zero,
    // which strict string checking takes for an overflow; that check is the
    // business of the offscreen tests.
    Env.insert(QStringLiteral("ASAN_OPTIONS"),
               Env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    if (!Env.contains(QStringLiteral("LSAN_OPTIONS")))
        Env.insert(QStringLiteral("LSAN_OPTIONS"),
                   QStringLiteral("suppressions=" VELK_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0"));

    QString sOutput;
    int iExitCode = -1;
    // xvfb-run picks a free display; two starting at once may both pick the
    // same one, and the loser is simply started again.
    for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
        QProcess Child;
        Child.setProcessEnvironment(Env);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        // A process group of its own, so a hung run is ended with its Xvfb.
        Child.setChildProcessModifier([] { ::setpgid(0, 0); });
        Child.start(QStringLiteral("xvfb-run"),
                    {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                     QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=StatusScreenshotXvfbChild.*")});
        ASSERT_TRUE(Child.waitForStarted(20000));
        if (!Child.waitForFinished(kChildTimeoutMS)) {
            ::kill(-pid_t(Child.processId()), SIGTERM);
            if (!Child.waitForFinished(5000))
                ::kill(-pid_t(Child.processId()), SIGKILL);
            Child.waitForFinished(5000);
            FAIL() << "the run under Xvfb did not end in time:\n" << Child.readAll().toStdString();
        }
        sOutput = QString::fromLocal8Bit(Child.readAll());
        iExitCode = Child.exitStatus() == QProcess::NormalExit ? Child.exitCode() : -1;
        if (!sOutput.contains(QStringLiteral("Xvfb failed to start")))
            break;
    }
    EXPECT_EQ(iExitCode, 0) << sOutput.toStdString();
    EXPECT_TRUE(sOutput.contains(QStringLiteral("[  PASSED  ] 1 test"))) << sOutput.toStdString();
}

} // namespace
