// The log window: layout, the rules of LogMsg and Clear, and the line format.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>

#include "MainWindowFixture.h"
#include "ui/frmVNCLogWnd.h"

namespace {

using namespace uitest;

// Drives a real log window through its widgets and compares the text it shows. A fresh window is
// built for each LogWndTest, and its tests call Show() before the messages they expect to keep,
// since text logged to a hidden window is dropped. Lines() turns the box into a list, one entry
// per logged message. The format test at the end needs no window: it calls the static
// FormatLogLine with fixed dates and times under three default locales.
class LogWndTest : public ::testing::Test {
  protected:
    // Qt allows no widget before the application object exists, so App() has to come first.
    void SetUp() override {
        App();
        Wnd = std::make_unique<TVNCLogWnd>();
    }
    void Show() {
        Wnd->show();
        ASSERT_TRUE(WaitUntil([&] { return Wnd->isVisible(); }));
    }
    // Splitting an empty string would give one empty entry, so an empty box is answered separately
    // and counts as 0 lines.
    QStringList Lines() const {
        const QString sText = Wnd->txtLog->toPlainText();
        return sText.isEmpty() ? QStringList() : sText.split(QLatin1Char('\n'));
    }
    std::unique_ptr<TVNCLogWnd> Wnd;
};

TEST_F(LogWndTest, LayoutAndCaption) {
    EXPECT_EQ(Wnd->windowTitle(), QStringLiteral("VNC Log Window"));
    EXPECT_EQ(Wnd->size(), QSize(600, 400));
    EXPECT_TRUE(Wnd->isWindow());
    EXPECT_FALSE(Wnd->isVisible()) << "created hidden";
    Show();
    EXPECT_EQ(Wnd->txtLog->geometry(), QRect(0, 0, 600, 400));
    EXPECT_TRUE(Wnd->txtLog->isReadOnly());
    EXPECT_EQ(Wnd->cmdClear->text(), QStringLiteral("Clear"));
    // The button covers x 508 to 587 and y 8 to 32, so the point (540, 20) tested below lies in
    // both the button and the text box.
    EXPECT_EQ(Wnd->cmdClear->geometry(), QRect(508, 8, 80, 25));
    // Over the text box, not under it.
    EXPECT_EQ(Wnd->childAt(540, 20), Wnd->cmdClear);
}

TEST_F(LogWndTest, MessagesWhileHiddenAreDroppedForGood) {
    Wnd->LogMsg(QStringLiteral("lost"));
    EXPECT_TRUE(Wnd->txtLog->toPlainText().isEmpty());
    Show();
    EXPECT_TRUE(Wnd->txtLog->toPlainText().isEmpty());
    Wnd->LogMsg(QStringLiteral("kept"));
    Wnd->hide();
    Wnd->LogMsg(QStringLiteral("lost again"));
    // Read after hide(): the line logged while visible stays, and neither dropped message turns up
    // later.
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_TRUE(Lines()[0].endsWith(QStringLiteral("] - kept")));
}

TEST_F(LogWndTest, VisibleWindowGetsOneStampedLinePerCallInOrder) {
    Show();
    // The stamp may be any non-empty text without "]", which keeps this test independent of the
    // locale; group 1 is the message.
    const QRegularExpression Stamped(QStringLiteral("^\\[[^\\]]+\\] - (.*)$"));
    Wnd->LogMsg(QStringLiteral("first"));
    Wnd->LogMsg(QStringLiteral("second"));
    // A null string still produces a line, with nothing after the separator.
    Wnd->LogMsg(QString());
    const QStringList vLines = Lines();
    ASSERT_EQ(vLines.size(), 3);
    const char* vExpected[] = {"first", "second", ""};
    for (int i = 0; i < 3; ++i) {
        const QRegularExpressionMatch Match = Stamped.match(vLines[i]);
        ASSERT_TRUE(Match.hasMatch()) << vLines[i].toStdString();
        EXPECT_EQ(Match.captured(1), QString::fromLatin1(vExpected[i]));
    }
    EXPECT_TRUE(vLines[2].endsWith(QStringLiteral("] - ")));
    // The caret stands at the very end, so the newest line is in view.
    EXPECT_EQ(Wnd->txtLog->textCursor().position(), Wnd->txtLog->toPlainText().size());
}

TEST_F(LogWndTest, ClearEmptiesTheBoxAndTheNextMessageIsTheFirstLine) {
    Show();
    Wnd->LogMsg(QStringLiteral("a"));
    Wnd->LogMsg(QStringLiteral("b"));
    Wnd->cmdClear->click();
    EXPECT_TRUE(Wnd->txtLog->toPlainText().isEmpty());
    Wnd->LogMsg(QStringLiteral("c"));
    // Would be 2 if clearing left an empty first line behind.
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_TRUE(Lines()[0].startsWith(QLatin1Char('[')));
    EXPECT_TRUE(Lines()[0].endsWith(QStringLiteral("] - c")));
}

TEST(LogLineFormatTest, ShortDateAndLongTimeWithTheTimeLeftOutAtMidnight) {
    App();
    for (const QLocale& Locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::English, QLocale::UnitedStates)}) {
        // FormatLogLine is given no locale, so the process-wide default is switched, while the
        // expected text is built from Locale itself.
        QLocale::setDefault(Locale);
        const QDate Day(2026, 3, 7);
        const QString sDate = Locale.toString(Day, QLocale::ShortFormat);
        struct TCase {
            QTime Time;
            // Only exact midnight drops the time; one millisecond later it is shown again.
            bool bTimeShown;
        } vCases[] = {{QTime(0, 0), false},
                      {QTime(0, 0, 0, 1), true},
                      {QTime(13, 5, 9), true},
                      {QTime(23, 59, 59, 999), true}};
        for (const TCase& Case : vCases) {
            const QString sExpected =
                QLatin1Char('[') + sDate +
                (Case.bTimeShown ? QLatin1Char(' ') + Locale.toString(Case.Time, QLocale::LongFormat)
                                 : QString()) +
                QStringLiteral("] - msg");
            EXPECT_EQ(TVNCLogWnd::FormatLogLine(QDateTime(Day, Case.Time), QStringLiteral("msg")), sExpected)
                << Locale.name().toStdString() << " " << Case.Time.toString().toStdString();
        }
    }
    // The default outlives this test, so it is set to the C locale for those that follow.
    QLocale::setDefault(QLocale::c());
}

} // namespace
