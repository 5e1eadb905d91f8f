// A screenshot through the real save dialog of the real main window on a real
// X display: the test runs itself a second time under its own Xvfb
// (xvfb-run), with the xcb platform; there the user's typing comes from
// xdotool, the dialog is Qt's own, and the saved files are decoded and
// compared with the frame the scripted server sent.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QToolButton>

#include "ChildRun.h"

namespace {

using namespace uitest;

const char* const kChildMarker = "VELK_XVFB_SCREENSHOT_CHILD";

// --- the run under Xvfb ---

class StatusScreenshotXvfbChild : public TChildRunTest {
  protected:
    StatusScreenshotXvfbChild() : TChildRunTest(kChildMarker) {}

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
    App();
    RunSelfUnderXvfb(kChildMarker, QStringLiteral("StatusScreenshotXvfbChild.*"),
                     {QStringLiteral("xdotool")});
}

} // namespace
