// The settings and about dialogs: where they open, and whether every text of
// theirs fits its control with the program's own style and with a wider face.
#include <cmath>
#include <set>
#include <string>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextDocument>

#include "MainWindowFixture.h"
#include "ui/AppForms.h"
#include "ui/frmAboutDlg.h"
#include "ui/frmSettingsDlg.h"
#include "ui/frmVelkVNCWnd.h"

namespace {

using namespace uitest;

// The face the forms are set in: the program's own style, or that style
// with only the wide DejaVu Sans, which a system without the Arial-like
// faces falls back to.
enum class EFace { AppStyle, WideFace };

class DialogPlacementTest : public TFormsTest, public testing::WithParamInterface<EFace> {
  protected:
    void PrepareSettings() override {
        QApplication& App = uitest::App();
        FOldStyle = App.style()->name();
        FOldPalette = App.palette();
        FOldFont = App.font();
        FOldStyleSheet = App.styleSheet();
        ApplyAppStyle(App);
        if (GetParam() == EFace::WideFace) {
            QFont Wide = App.font();
            Wide.setFamilies({QStringLiteral("DejaVu Sans")});
            App.setFont(Wide);
        }
    }

    void TearDown() override {
        TFormsTest::TearDown();
        QApplication& App = uitest::App();
        App.setStyleSheet(FOldStyleSheet);
        App.setFont(FOldFont);
        App.setPalette(FOldPalette);
        if (QStyle* Old = QStyleFactory::create(FOldStyle))
            App.setStyle(Old);
    }

    static void Open(QDialog* Dlg) {
        Dlg->show();
        ASSERT_TRUE(WaitExposed(Dlg));
    }

  private:
    QString FOldStyle;
    QPalette FOldPalette;
    QFont FOldFont;
    QString FOldStyleSheet;
};

// How far the centre of the dialog's frame lies from that of the screen's
// available area, in each direction.
QPointF OffCentre(const QWidget& Dlg, const QScreen& Screen) {
    const QRectF rcDlg = Dlg.frameGeometry();
    const QRectF rcAvail = Screen.availableGeometry();
    return rcDlg.center() - rcAvail.center();
}

TEST_P(DialogPlacementTest, SettingsAndAboutOpenCentredOnTheMainWindowsScreenEveryTime) {
    VelkVNCWnd->move(100, 50);
    VelkVNCWnd->show();
    ASSERT_TRUE(WaitExposed(VelkVNCWnd));
    QScreen* Screen = VelkVNCWnd->screen();
    ASSERT_NE(Screen, nullptr);
    for (QDialog* Dlg : {static_cast<QDialog*>(SettingsDlg), static_cast<QDialog*>(AboutDlg)}) {
        SCOPED_TRACE(Dlg->objectName().toStdString());
        for (const QPoint ptMain : {QPoint(100, 50), QPoint(30, 120)}) {
            VelkVNCWnd->move(ptMain);
            Open(Dlg);
            const QPointF ptOff = OffCentre(*Dlg, *Screen);
            EXPECT_LE(std::abs(ptOff.x()), 1.0) << "at " << Dlg->x() << "," << Dlg->y();
            EXPECT_LE(std::abs(ptOff.y()), 1.0) << "at " << Dlg->x() << "," << Dlg->y();
            Dlg->reject();
            ASSERT_TRUE(WaitUntil([&] { return !Dlg->isVisible(); }));
            // Moved away while closed, it still opens centred next time.
            Dlg->move(5, 5);
        }
    }
}

// The width a control's text takes as the control draws it.
int TextWidth(const QWidget& Control) {
    const QFontMetrics Metrics = Control.fontMetrics();
    if (const auto* Button = qobject_cast<const QAbstractButton*>(&Control))
        return Metrics.size(Qt::TextShowMnemonic, Button->text()).width();
    const auto& Label = static_cast<const QLabel&>(Control);
    if (Label.textFormat() == Qt::RichText ||
        (Label.textFormat() == Qt::AutoText && Qt::mightBeRichText(Label.text()))) {
        QTextDocument Doc;
        Doc.setDefaultFont(Label.font());
        Doc.setDocumentMargin(0);
        Doc.setHtml(Label.text());
        return int(std::ceil(Doc.idealWidth()));
    }
    return Metrics.size(Label.buddy() != nullptr ? int(Qt::TextShowMnemonic) : 0, Label.text()).width();
}

// The indicator and the space before the text of a check box or radio button.
int IndicatorWidth(const QWidget& Control) {
    QStyleOptionButton Opt;
    Opt.initFrom(&Control);
    const QStyle* Style = Control.style();
    if (qobject_cast<const QCheckBox*>(&Control) != nullptr)
        return Style->pixelMetric(QStyle::PM_IndicatorWidth, &Opt, &Control) +
               Style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &Opt, &Control);
    if (qobject_cast<const QRadioButton*>(&Control) != nullptr)
        return Style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &Opt, &Control) +
               Style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &Opt, &Control);
    return 0;
}

TEST_P(DialogPlacementTest, EveryTextFitsItsControlAndItsGroupBox) {
    const struct {
        QDialog* Dlg;
        std::set<std::string> Names; // every text control the dialog has
    } Dialogs[] = {
        {SettingsDlg,
         {"chkCopyRect", "chkRRE", "chkHextile", "optTrueColor", "opt256Color", "lblFPS", "chkShareClipboard",
          "lblMousePointer"}},
        {AboutDlg,
         {"lblVelkVNCViewer", "lblVersion", "lblMsg1", "lblMsg2", "lblRFBInfo1", "lblRFBInfo2",
          "lblIconsInfo"}},
    };
    for (const auto& d : Dialogs) {
        Open(d.Dlg);
        std::set<std::string> Seen;
        std::vector<QWidget*> Controls;
        for (QWidget* w : d.Dlg->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
                Controls.push_back(w);
        }
        for (QWidget* w : Controls) {
            const std::string sName = w->objectName().toStdString();
            SCOPED_TRACE(sName);
            Seen.insert(sName);
            const int iNeeded = TextWidth(*w) + IndicatorWidth(*w);
            EXPECT_LE(iNeeded, w->width()) << "the text is cut off";
            // A face narrowed past recognition, or a tiny one, would be no fix.
            EXPECT_GE(w->fontInfo().pixelSize(), 8);
            if (const auto* Group = qobject_cast<const QGroupBox*>(w->parentWidget())) {
                EXPECT_GE(w->x(), 0);
                EXPECT_LT(w->geometry().right(), Group->width() - 1) << "the control reaches the border";
                EXPECT_LT(w->x() + iNeeded, Group->width() - 1) << "the text reaches the border";
            }
        }
        EXPECT_EQ(Seen, d.Names) << d.Dlg->objectName().toStdString();
        d.Dlg->reject();
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, DialogPlacementTest, testing::Values(EFace::AppStyle, EFace::WideFace),
                         [](const testing::TestParamInfo<EFace>& Info) {
                             return Info.param == EFace::AppStyle ? "AppStyle" : "WideFace";
                         });

} // namespace
