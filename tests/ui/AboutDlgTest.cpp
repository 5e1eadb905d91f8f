// The about box: layout, the version label at every activation, and the flip
// that follows a quarter of a second later and leaves the content exactly
// where it was.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "MainWindowFixture.h"
#include "ui/FlipAnimator.h"
#include "ui/VelkUtils.h"
#include "ui/frmAboutDlg.h"

namespace {

using namespace uitest;

// Each test gets a fresh dialog that has not been shown, so no activation has happened unless the
// test brings it about.
class AboutDlgTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come first, because a QWidget can be constructed only when a QApplication exists.
        App();
        Dlg = std::make_unique<TAboutDlg>();
    }

    void OpenAndActivate() {
        Dlg->show();
        Dlg->activateWindow();
        // The window system grants activation some time after the request, so the tests wait for
        // it before they look at what it set off.
        ASSERT_TRUE(WaitUntil([&] { return Dlg->isActiveWindow(); }));
    }

    std::unique_ptr<TAboutDlg> Dlg;
};

TEST_F(AboutDlgTest, LayoutAndTexts) {
    EXPECT_EQ(Dlg->windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(Dlg->size(), QSize(332, 251));
    EXPECT_EQ(Dlg->palette().color(QPalette::Window), QColor(70, 130, 180));
    EXPECT_EQ(Dlg->lblVelkVNCViewer->text(), QStringLiteral("Velk VNC Viewer"));
    EXPECT_TRUE(Dlg->lblVelkVNCViewer->font().bold());
    EXPECT_TRUE(Dlg->lblRFBInfo2->text().contains(QStringLiteral("https://www.rfc-editor.org/rfc/rfc6143")));
    EXPECT_TRUE(Dlg->lblMsg2->text().contains(QStringLiteral("Velk")));

    // Full-width labels stacked from the top with their heights.
    const std::pair<QLabel*, int> vStack[] = {
        {Dlg->lblVelkVNCViewer, 49}, {Dlg->lblVersion, 28},  {Dlg->lblMsg1, 22},     {Dlg->lblMsg2, 24},
        {Dlg->lblRFBInfo1, 27},      {Dlg->lblRFBInfo2, 27}, {Dlg->lblIconsInfo, 36}};
    // Running top edge: each label must start where the one above ends, so 0, 49, 77, 99 and so
    // on. The seven heights add up to 213, which leaves 8 pixels above the OK button at 221.
    int iTop = 0;
    for (const auto& [pLabel, iHeight] : vStack) {
        EXPECT_EQ(pLabel->geometry(), QRect(0, iTop, 332, iHeight)) << pLabel->objectName().toStdString();
        EXPECT_TRUE(pLabel->alignment() & Qt::AlignHCenter);
        iTop += iHeight;
    }
    // mapTo gives the position within the dialog, whatever widget the button is a child of. The
    // button ends at 324 and 243, which is 8 pixels from the right and bottom edges of 332 by 251.
    EXPECT_EQ(QRect(Dlg->cmdOK->mapTo(Dlg.get(), QPoint(0, 0)), Dlg->cmdOK->size()), QRect(247, 221, 77, 22));
    EXPECT_TRUE(Dlg->cmdOK->isDefault());
    // The dialog has not been activated, so the timer has its interval but does not run.
    EXPECT_FALSE(Dlg->tmrGoAnim->isActive());
    EXPECT_EQ(Dlg->tmrGoAnim->interval(), 250);
}

TEST_F(AboutDlgTest, EveryActivationSetsTheVersionAndArmsTheFlip) {
    OpenAndActivate();
    const QString sVersion = QStringLiteral("Version ") + GetVersionString();
    EXPECT_EQ(Dlg->lblVersion->text(), sVersion);
    // Waiting for the activation may take longer than the timer's 250 ms, and the flip may have
    // begun by now; either state shows that it was armed.
    EXPECT_TRUE(Dlg->tmrGoAnim->isActive() || Dlg->FlipAnimator->Running());
    Dlg->FlipAnimator->Stop();

    // Another window takes the focus and gives it back.
    Dlg->lblVersion->setText(QStringLiteral("stale"));
    QWidget Other;
    Other.show();
    Other.activateWindow();
    // Once Other is active the dialog has lost the activation, so that getting it back counts as a
    // new one.
    ASSERT_TRUE(WaitUntil([&] { return Other.isActiveWindow(); }));
    Other.hide();
    Dlg->activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return Dlg->isActiveWindow(); }));
    // The label was overwritten with "stale", so the right text can only come from the second
    // activation.
    EXPECT_EQ(Dlg->lblVersion->text(), sVersion);
    EXPECT_TRUE(WaitUntil([&] { return Dlg->FlipAnimator->Running(); }, 5000)) << "the flip plays again";
}

TEST_F(AboutDlgTest, FlipRunsOnceAndEndsWithTheContentExactlyWhereItBegan) {
    OpenAndActivate();
    // The flip of the activation is left out; this test runs its own.
    Dlg->tmrGoAnim->stop();
    // Gives the focus a known place before the picture is taken: its frame is then part of Before,
    // and the end of the flip has a widget to give it back to.
    Dlg->cmdOK->setFocus();
    const QImage Before = Dlg->grab().toImage();

    // Calls the timer's handler directly, so the test need not wait for the interval.
    Dlg->tmrGoAnimTimer();
    ASSERT_TRUE(Dlg->FlipAnimator->Running());
    EXPECT_FALSE(Dlg->ScaleRoot->isVisible()) << "the picture stands in for the content";
    EXPECT_FALSE(Dlg->tmrGoAnim->isActive());

    // Mid-way: deepest and upside down.
    Dlg->FlipAnimator->HoldAt(1000);
    EXPECT_DOUBLE_EQ(Dlg->FlipAnimator->Depth(), 500.0);
    EXPECT_NEAR(Dlg->FlipAnimator->Angle(), 180.0, 1e-9);
    const QImage Middle = Dlg->grab().toImage();
    EXPECT_NE(Middle, Before);
    Dlg->FlipAnimator->HoldAt(500);
    EXPECT_DOUBLE_EQ(Dlg->FlipAnimator->Depth(), 250.0);
    Dlg->FlipAnimator->Resume();

    ASSERT_TRUE(WaitUntil([&] { return !Dlg->FlipAnimator->Running(); }, 15000));
    EXPECT_TRUE(Dlg->ScaleRoot->isVisible());
    EXPECT_EQ(Dlg->ScaleRoot->geometry(), QRect(0, 0, 332, 251));
    // Compared without a tolerance: at rest both values have to be exactly zero, not merely close.
    EXPECT_EQ(Dlg->FlipAnimator->Depth(), 0.0);
    EXPECT_EQ(Dlg->FlipAnimator->Angle(), 0.0);
    EXPECT_EQ(Dlg->focusWidget(), Dlg->cmdOK) << "the focus is back on OK";
    // Compares every pixel, so a content moved by one pixel or a lost focus frame would fail.
    EXPECT_EQ(Dlg->grab().toImage(), Before);
}

TEST_F(AboutDlgTest, ClosingDuringTheFlipRestoresTheContent) {
    Dlg->show();
    ASSERT_TRUE(WaitUntil([&] { return Dlg->isVisible(); }));
    // Starts the flip without waiting for activation; the click below then closes the dialog while
    // the flip is still running.
    Dlg->tmrGoAnimTimer();
    ASSERT_TRUE(Dlg->FlipAnimator->Running());
    Dlg->cmdOK->click();
    EXPECT_FALSE(Dlg->isVisible());
    EXPECT_EQ(Dlg->result(), int(QDialog::Accepted));
    EXPECT_FALSE(Dlg->FlipAnimator->Running());
    // isVisible would be false here in either case, because the dialog around the content is
    // closed. isHidden looks at the content's own state and shows that it was put back.
    EXPECT_FALSE(Dlg->ScaleRoot->isHidden());
}

TEST(FlipTimelineTest, AngleEasesThroughAFullTurnAndDepthGoesOutAndBack) {
    EXPECT_EQ(TFlipAnimator::AngleAt(0.0), 0.0);
    EXPECT_EQ(TFlipAnimator::AngleAt(1.0), 360.0);
    EXPECT_NEAR(TFlipAnimator::AngleAt(0.5), 180.0, 1e-9);
    double dLow = 0, dHigh = 0;
    // Samples the curve at 1001 points, both ends included, to find its extremes. They lie outside
    // 0 to 360, so code that uses the angle must not assume that range.
    for (int i = 0; i <= 1000; ++i) {
        dLow = std::min(dLow, TFlipAnimator::AngleAt(i / 1000.0));
        dHigh = std::max(dHigh, TFlipAnimator::AngleAt(i / 1000.0));
    }
    EXPECT_LT(dLow, -5.0) << "it swings the other way first";
    EXPECT_GT(dHigh, 365.0) << "and overshoots before settling";

    // Depth grows evenly to 500 at the middle and falls evenly again: 1000 times the progress in
    // the first half, 1000 times what is left in the second. At 0.9 that is 1000 * 0.1 = 100.
    const std::pair<double, double> vDepth[] = {{0.0, 0.0},    {0.25, 250.0}, {0.5, 500.0},
                                                {0.75, 250.0}, {0.9, 100.0},  {1.0, 0.0}};
    for (const auto& [dProgress, dDepth] : vDepth)
        EXPECT_NEAR(TFlipAnimator::DepthAt(dProgress), dDepth, 1e-9) << dProgress;
}

TEST(FlipTimelineTest, ProjectionIsTheIdentityAtRestAndShrinksWithDepth) {
    const QSizeF Size(332, 251);
    const double dCamera = TFlipAnimator::CameraDistance(Size.height());
    const QTransform Rest = TFlipAnimator::Projection(Size, 0.0, 0.0, dCamera);
    const QTransform TurnedOnce = TFlipAnimator::Projection(Size, 360.0, 0.0, dCamera);
    // Two opposite corners and a point off the centre. The tolerance is needed for the full turn,
    // whose sine does not come out as exactly zero in floating point.
    for (const QPointF& p : {QPointF(0, 0), QPointF(332, 251), QPointF(100, 30)}) {
        EXPECT_NEAR(QLineF(Rest.map(p), p).length(), 0.0, 1e-9);
        EXPECT_NEAR(QLineF(TurnedOnce.map(p), p).length(), 0.0, 1e-9);
    }
    // At depth 500 the picture shrinks about its centre by c / (c + 500).
    const QTransform Deep = TFlipAnimator::Projection(Size, 0.0, 500.0, dCamera);
    const double dScale = dCamera / (dCamera + 500.0);
    // The centre is (166, 125.5), and a corner keeps only dScale of its distance from it. With a
    // camera distance of 500, say, the scale would be 0.5 and the left edge would move from 0 to
    // 83.
    EXPECT_NEAR(Deep.map(QPointF(0, 0)).x(), 166.0 - 166.0 * dScale, 1e-9);
    EXPECT_NEAR(Deep.map(QPointF(332, 251)).y(), 125.5 + 125.5 * dScale, 1e-9);
    // Half a turn stands the picture on its head.
    const QTransform Half = TFlipAnimator::Projection(Size, 180.0, 0.0, dCamera);
    // The turn is about the horizontal axis, so the middle of the top edge lands on the middle of
    // the bottom edge.
    EXPECT_NEAR(Half.map(QPointF(166, 0)).y(), 251.0, 1e-9);
    // Edge-on, the picture is a line through the centre.
    const QTransform EdgeOn = TFlipAnimator::Projection(Size, 90.0, 0.0, dCamera);
    // Only y is checked, since perspective also shifts x for a point that is turned towards or
    // away from the camera.
    EXPECT_NEAR(EdgeOn.map(QPointF(50, 0)).y(), 125.5, 1e-9);
}

} // namespace
