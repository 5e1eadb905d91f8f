// The Screenshot command: the save dialog's set-up, every picture format
// decoded back and compared with the frame, the picture taken at the click,
// and the failures the user is told about.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>

#include "StatusTestSupport.h"
#include "ui/SavePicPrompt.h"

namespace {

using namespace uitest;

// Runs the Screenshot command with a hook answering the save dialog in the user's place. A typical
// test connects to the scripted server, sends a known frame, installs a hook that returns a file
// name and clicks. It then decodes the written file and compares it with the frame, or looks at
// the messages meant for the user. The hook has to be in place before the click, because the
// command asks for the name while the click is handled.
class StatusScreenshotTest : public TStatusTest {
  protected:
    void TearDown() override {
        // The hook is set on the class, not on an object, and its lambda refers to this fixture or
        // to locals of the test, so it must not remain for the next test.
        TSavePicPrompt::SetHook({});
        TStatusTest::TearDown();
    }

    // The user picks sFileName (an empty text cancels); counts the prompts.
    void Answer(const QString& sFileName) {
        // The name is captured by value because the hook runs after Answer() has returned.
        TSavePicPrompt::SetHook([this, sFileName](QFileDialog&) {
            ++iPrompts;
            return sFileName;
        });
    }

    // The format Qt detects from the file's content.
    static QByteArray ContentFormat(const QString& sPath) {
        QImageReader Reader(sPath);
        // Must be set before format() is asked. It makes the reader ignore the extension, so a
        // JPEG saved under a .png name is reported as jpeg.
        Reader.setDecideFormatFromContent(true);
        return Reader.format();
    }

    int iPrompts = 0;
};

TEST_F(StatusScreenshotTest, SaveDialogIsSetUpAsTheUserExpects) {
    Connect();
    // Shows that the hook ran at all; if it were never called, the expectations inside it would
    // pass unnoticed. Only compared with null afterwards, never followed.
    QFileDialog* pSeen = nullptr;
    TSavePicPrompt::SetHook([&](QFileDialog& Dialog) {
        pSeen = &Dialog;
        EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Save Screenshot"));
        EXPECT_EQ(Dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(Dialog.defaultSuffix(), QStringLiteral("bmp"));
        EXPECT_FALSE(Dialog.testOption(QFileDialog::DontConfirmOverwrite)) << "asks before overwriting";
        const QStringList vFilters = Dialog.nameFilters();
        EXPECT_EQ(vFilters.size(), 5);
        const char* vPatterns[] = {"*.bmp", "*.jpg", "*.png", "*.gif", "*.jpeg"};
        // The size check above does not stop the test, so the loop is bounded by the real length
        // too.
        for (int i = 0; i < 5 && i < vFilters.size(); ++i)
            EXPECT_TRUE(vFilters[i].contains(QLatin1String(vPatterns[i]))) << vFilters[i].toStdString();
        if (!vFilters.isEmpty()) {
            EXPECT_TRUE(vFilters[0].startsWith(QStringLiteral("Windows Bitmap")));
        }
        return QString();
    });
    Wnd().cmdScreenshotClick();
    EXPECT_NE(pSeen, nullptr);
    EXPECT_TRUE(vMessages.empty()) << "Cancel saves nothing and says nothing";
    EXPECT_TRUE(QDir(TempPath(".")).entryList({QStringLiteral("*.bmp")}).isEmpty());
}

struct TFormatCase {
    const char* pName;   // as the user typed it
    const char* pFormat; // what the file's content must be
    bool bExact;         // decodes to exactly the frame's colours
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a failing case
// instead of the bytes of the struct.
void PrintTo(const TFormatCase& Case, std::ostream* pOut) {
    *pOut << Case.pName;
}

class ScreenshotFormatTest : public StatusScreenshotTest,
                             public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(ScreenshotFormatTest, FileDecodesBackToTheFrame) {
    const TFormatCase& Case = GetParam();
    Connect(96, 60);
    const QImage Frame = TestPattern(96, 60, 3);
    SendFrame(Frame);

    const QString sPath = TempPath(QString::fromLatin1(Case.pName));
    Answer(sPath);
    Wnd().cmdScreenshotClick();
    EXPECT_EQ(iPrompts, 1);
    ASSERT_TRUE(vMessages.empty()) << vMessages.front().toStdString();
    ASSERT_TRUE(QFile::exists(sPath));
    EXPECT_EQ(ContentFormat(sPath), QByteArray(Case.pFormat));

    const QImage Saved = QImage(sPath).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(Saved.size(), Frame.size());
    // GIF counts as exact here although its palette holds at most 256 colours, so the test pattern
    // must not use more.
    if (Case.bExact) {
        EXPECT_TRUE(SameRgb(Saved, Frame));
    } else {
        // JPEG is lossy: close on average, not equal.
        double dError = 0;
        for (int y = 0; y < Frame.height(); ++y)
            for (int x = 0; x < Frame.width(); ++x) {
                const QRgb a = Saved.pixel(x, y), b = Frame.pixel(x, y);
                // Sums the differences of three channels per pixel; the division below makes it a
                // mean per channel. For 96 by 60 that is 17280 samples, so the limit of 12 allows
                // a sum below 207360.
                dError += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b));
            }
        EXPECT_LT(dError / (3.0 * Frame.width() * Frame.height()), 12.0);

        // Quality 85: the very bytes Qt's JPEG writer makes at that quality.
        QBuffer Expected;
        Expected.open(QIODevice::WriteOnly);
        QImageWriter Writer(&Expected, "jpeg");
        Writer.setQuality(85);
        // Encodes the viewer's own frame, not the pattern that was sent, since equal bytes need
        // the same source picture as well as the same quality.
        ASSERT_TRUE(Writer.write(ViewerFrame()));
        QFile File(sPath);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly));
        EXPECT_EQ(File.readAll(), Expected.data());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ScreenshotFormatTest,
    ::testing::Values(TFormatCase{"shot.bmp", "bmp", true}, TFormatCase{"shot.png", "png", true},
                      TFormatCase{"shot.gif", "gif", true}, TFormatCase{"shot.jpg", "jpeg", false},
                      TFormatCase{"shot.jpeg", "jpeg", false}, TFormatCase{"SHOT.JPG", "jpeg", false},
                      TFormatCase{"Shot.Png", "png", true}),
    [](const ::testing::TestParamInfo<TFormatCase>& Info) {
        std::string s = Info.param.pName;
        // Test names may hold only letters, digits and underscores, so "shot.bmp" becomes
        // "shot_bmp". "shot.jpg" and "SHOT.JPG" stay distinct by their case.
        std::replace(s.begin(), s.end(), '.', '_');
        return s;
    });

TEST_F(StatusScreenshotTest, PictureIsTheFrameAtTheClickNotWhenTheDialogCloses) {
    Connect(64, 48);
    const QImage AtClick = TestPattern(64, 48, 1);
    const QImage Later = TestPattern(64, 48, 7);
    SendFrame(AtClick);

    const QString sPath = TempPath(QStringLiteral("click.png"));
    TSavePicPrompt::SetHook([&](QFileDialog&) {
        // While the dialog is open the remote screen changes.
        SendFrame(Later);
        return sPath;
    });
    Wnd().cmdScreenshotClick();
    // Makes sure the later frame really reached the viewer while the dialog was open; otherwise
    // the next check would prove nothing.
    ASSERT_TRUE(SameRgb(ViewerFrame(), Later));
    EXPECT_TRUE(SameRgb(QImage(sPath).convertToFormat(QImage::Format_ARGB32), AtClick));
}

TEST_F(StatusScreenshotTest, NotConnectedOpensNoDialog) {
    // A hook is installed although no prompt is expected, so that an unwanted one is counted.
    Answer(TempPath(QStringLiteral("never.png")));
    Wnd().cmdScreenshotClick();
    EXPECT_EQ(iPrompts, 0);
    EXPECT_FALSE(QFile::exists(TempPath(QStringLiteral("never.png"))));
    EXPECT_TRUE(vMessages.empty());
}

TEST_F(StatusScreenshotTest, UnknownPictureTypeIsReportedAndNothingWritten) {
    Connect();
    // The message names the type the user typed, or the name that has none.
    const struct {
        const char* pName;
        const char* pNamed;
    } vCases[] = {{"shot.tiff", "\".tiff\" is not"},
                  {"shot.jpg.txt", "\".txt\" is not"},
                  {"noextension", "noextension has no"}};
    for (const auto& Case : vCases) {
        // Cleared for each case, so the count of one below belongs to this name alone. In
        // "shot.jpg.txt" only the last extension counts, and the .jpg before it does not help.
        vMessages.clear();
        const QString sPath = TempPath(QString::fromLatin1(Case.pName));
        Answer(sPath);
        Wnd().cmdScreenshotClick();
        EXPECT_FALSE(QFile::exists(sPath)) << Case.pName;
        ASSERT_EQ(vMessages.size(), 1u) << Case.pName;
        EXPECT_TRUE(vMessages[0].contains(QStringLiteral(".png"))) << "names the types that work";
        EXPECT_TRUE(vMessages[0].contains(QString::fromLatin1(Case.pNamed))) << vMessages[0].toStdString();
    }
}

TEST_F(StatusScreenshotTest, WriteFailureIsReportedWithTheFileName) {
    Connect();
    // The type is a valid one and only the folder is missing, so the failure comes from writing
    // and not from the check of the type.
    const QString sPath = TempPath(QStringLiteral("no/such/folder/shot.png"));
    Answer(sPath);
    Wnd().cmdScreenshotClick();
    ASSERT_EQ(vMessages.size(), 1u);
    EXPECT_TRUE(vMessages[0].contains(sPath)) << vMessages[0].toStdString();
}

TEST_F(StatusScreenshotTest, ExistingFileIsReplaced) {
    Connect(64, 48);
    const QImage Frame = TestPattern(64, 48, 5);
    SendFrame(Frame);
    const QString sPath = TempPath(QStringLiteral("again.bmp"));
    {
        // The inner scope closes the file, and so flushes the old content, before the screenshot
        // is written over it.
        QFile Old(sPath);
        ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
        Old.write("an older file");
    }
    Answer(sPath); // the dialog has asked and the user confirmed
    Wnd().cmdScreenshotClick();
    EXPECT_TRUE(SameRgb(QImage(sPath).convertToFormat(QImage::Format_ARGB32), Frame));
}

} // namespace
