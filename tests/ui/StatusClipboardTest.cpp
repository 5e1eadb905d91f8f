// The clipboard poll against the scripted server: a local text goes out once,
// a text from the server comes back once, sharing off sends nothing, an
// empty clipboard sends an empty text once, and nothing moves while not
// connected.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStatusBar>

#include "StatusTestSupport.h"

namespace {

using namespace uitest;

class StatusClipboardTest : public TStatusTest {
  protected:
    void SetUp() override {
        TStatusTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }
    void Poll() { Wnd().tmrUglyPollClipboardTimer(); }
    static void SetClipboard(const QString& s) { QGuiApplication::clipboard()->setText(s); }

    // Waits for iCount cut texts in all, then makes sure no further one
    // follows for a while.
    ::testing::AssertionResult CutTextsSettleAt(size_t iCount) {
        if (!WaitUntil([&] { return CutTexts().size() >= iCount; }, 5000))
            return ::testing::AssertionFailure() << "only " << CutTexts().size() << " of " << iCount;
        Spin(150);
        if (CutTexts().size() != iCount)
            return ::testing::AssertionFailure() << CutTexts().size() << " instead of " << iCount;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(StatusClipboardTest, LocalTextIsSentOnceWhileConnected) {
    Connect();
    SetClipboard(QStringLiteral("hello server"));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1));
    EXPECT_EQ(CutText(CutTexts()[0]), QByteArray("hello server"));
    EXPECT_EQ(Wnd().sLastClipboardText, QStringLiteral("hello server"));
    Poll();
    Poll();
    EXPECT_TRUE(CutTextsSettleAt(1)) << "an unchanged clipboard is not sent again";

    SetClipboard(QStringLiteral("caf\u00E9"));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(2));
    EXPECT_EQ(CutText(CutTexts()[1]), QByteArray("caf\xE9")) << "one Latin-1 byte per character";
}

TEST_F(StatusClipboardTest, TextFromTheServerIsPutOnTheClipboardAndEchoedOnce) {
    Connect();
    TRfbStreamBuilder Cut;
    Cut.ServerCutText("from the server");
    ASSERT_TRUE(Srv->Send(Cut.Take()));
    ASSERT_TRUE(
        WaitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("from the server"); }));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1));
    EXPECT_EQ(CutText(CutTexts()[0]), QByteArray("from the server"));
    Poll();
    EXPECT_TRUE(CutTextsSettleAt(1)) << "after the echo both sides agree";
}

TEST_F(StatusClipboardTest, SharingOffFollowsTheClipboardButSendsNothing) {
    Connect(64, 48, false);
    SetClipboard(QStringLiteral("private"));
    Poll();
    EXPECT_EQ(Wnd().sLastClipboardText, QStringLiteral("private"));
    EXPECT_TRUE(CutTextsSettleAt(0));

    // Switching sharing on does not send the current text until it changes.
    Wnd().vncCli->SetSharedCopyBuffer(true);
    Poll();
    EXPECT_TRUE(CutTextsSettleAt(0));
    SetClipboard(QStringLiteral("public"));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1));
    EXPECT_EQ(CutText(CutTexts()[0]), QByteArray("public"));
}

TEST_F(StatusClipboardTest, EmptyingTheClipboardOrAPictureSendsAnEmptyTextOnce) {
    Connect();
    SetClipboard(QStringLiteral("something"));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1));

    QImage Picture(4, 4, QImage::Format_ARGB32);
    Picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(Picture);
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(2));
    EXPECT_TRUE(CutText(CutTexts()[1]).isEmpty());
    EXPECT_EQ(CutTexts()[1].vBytes.size(), 8u) << "a ClientCutText of length 0";

    QGuiApplication::clipboard()->clear();
    Poll();
    EXPECT_TRUE(CutTextsSettleAt(2)) << "empty again: nothing new to send";
}

TEST_F(StatusClipboardTest, NotConnectedKeepsTheLastTextAndTheNextConnectionSendsTheDifference) {
    SetClipboard(QStringLiteral("before connecting"));
    Poll();
    EXPECT_TRUE(Wnd().sLastClipboardText.isEmpty());

    Connect();
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1)) << "the first poll of a connection sends a clipboard that differs";
    EXPECT_EQ(CutText(CutTexts()[0]), QByteArray("before connecting"));
}

TEST_F(StatusClipboardTest, TheTimerPollsTwiceASecond) {
    Connect();
    SetClipboard(QStringLiteral("by the timer"));
    Wnd().tmrUglyPollClipboard->start();
    ASSERT_TRUE(CutTextsSettleAt(1));
    Spin(1200);
    EXPECT_TRUE(CutTextsSettleAt(1));
    EXPECT_EQ(CutText(CutTexts()[0]), QByteArray("by the timer"));
}

} // namespace

// A clipboard longer than servers take stays here: the status bar says so
// for a while and then shows again what it showed, and the session goes on.
TEST_F(StatusClipboardTest, TooLongClipboardIsNamedInTheStatusBarAndNotSent) {
    Connect();
    SetClipboard(QString(TVNCProto::kMaxClientCutText + 1, u'z'));
    Poll();
    EXPECT_TRUE(CutTextsSettleAt(0));
    EXPECT_FALSE(Wnd().statusBar()->isHidden());
    EXPECT_EQ(
        Wnd().statusBar()->currentMessage(),
        QStringLiteral("The clipboard (1048577 characters) was not sent: the server takes at most 1048576 "
                       "characters"));
    ASSERT_TRUE(WaitUntil([&] { return Wnd().statusBar()->currentMessage().isEmpty(); }, 15000));
    EXPECT_TRUE(Wnd().statusBar()->isHidden());
    SetClipboard(QStringLiteral("short"));
    Poll();
    ASSERT_TRUE(CutTextsSettleAt(1));
    EXPECT_TRUE(Wnd().vncCli->Connected());
}
