/*
 * Builds a fixed-size about box from hand-set coordinates and plays one flip of its content a
 * short while after an activation. The constructor lays everything out inside ScaleRoot, which is
 * what the animator is given, while the blue background belongs to the dialog itself. Activation
 * runs from changeEvent to FormActivate, which fills in the version and starts tmrGoAnim; its
 * timeout calls tmrGoAnimTimer, which starts the flip. Closing passes through done, which stops
 * the timer and the animator before the dialog is hidden.
 */
#include "ui/frmAboutDlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "ui/DialogLayout.h"
#include "ui/FlipAnimator.h"
#include "ui/VelkUtils.h"

// The constructor does not set this pointer, so it stays null until something assigns it.
TAboutDlg* AboutDlg = nullptr;

namespace {

const QColor kSteelBlue(70, 130, 180);
const QColor kLabelText(0xf4, 0xf8, 0xfc);

// The selectors match object names, so renaming pnlEverything, lblIconsInfo or cmdOK through
// setObjectName without changing them here drops that styling without an error. The panel's
// colours are translucent and let the dialog's steel blue show through.
const char* const kAboutStyleSheet = R"(
#pnlEverything {
    border: 1px solid rgba(255, 255, 255, 70);
    border-radius: 10px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 rgba(255, 255, 255, 46), stop:0.45 rgba(255, 255, 255, 12),
        stop:1 rgba(0, 0, 0, 30));
}
#pnlEverything QLabel { color: #f4f8fc; background: transparent; }
#lblIconsInfo { color: rgba(235, 243, 250, 190); font-style: italic; }
#cmdOK {
    color: #ffffff;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5b95c6, stop:1 #3a6f9c);
    border: 1px solid #2b5477;
    border-radius: 4px;
}
#cmdOK:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6aa3d3, stop:1 #447ca9); }
#cmdOK:pressed { background: #34658e; }
#cmdOK:focus { border: 1px solid #d6e8f7; }
)";

// A label spanning the full width at iTop, iHeight high, text centred
// horizontally and placed vertically as VAlign says.
QLabel* StackLabel(QWidget* pParent, const char* pName, const QString& sText, int iTop, int iHeight,
                   Qt::Alignment VAlign) {
    QLabel* Label = new QLabel(sText, pParent);
    Label->setObjectName(QString::fromLatin1(pName));
    Label->setGeometry(0, iTop, TAboutDlg::kClientWidth, iHeight);
    Label->setAlignment(Qt::AlignHCenter | VAlign);
    return Label;
}

// An empty family keeps the application's default font and changes just its size and weight;
// otherwise the two further families are fallbacks. Sizes are in pixels rather than points because
// the labels have fixed pixel heights, such as 22 for a 14 pixel text.
QFont PixelFont(const QString& sFamily, int iPixelSize, bool bBold = false) {
    QFont Font;
    if (!sFamily.isEmpty())
        Font.setFamilies({sFamily, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    Font.setPixelSize(iPixelSize);
    Font.setBold(bBold);
    return Font;
}

} // namespace

TAboutDlg::TAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(tr("About"));
    // Fixed border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setStyleSheet(QString::fromLatin1(kAboutStyleSheet));

    QPalette Pal = palette();
    Pal.setColor(QPalette::Window, kSteelBlue);
    Pal.setColor(QPalette::WindowText, kLabelText);
    setPalette(Pal);
    setAutoFillBackground(true);

    ScaleRoot = new QWidget(this);
    ScaleRoot->setObjectName(QStringLiteral("ScaleRoot"));
    ScaleRoot->setGeometry(0, 0, kClientWidth, kClientHeight);

    pnlEverything = new QWidget(ScaleRoot);
    pnlEverything->setObjectName(QStringLiteral("pnlEverything"));
    pnlEverything->setAttribute(Qt::WA_StyledBackground);
    pnlEverything->setGeometry(0, 0, kClientWidth, kClientHeight);

    // The label stack, top to bottom.
    int iTop = 0;
    // Hands out the current top and moves it down by iHeight, so each label starts where the last
    // one ended: 0, 49, 77, 99, 123, 150, 177. The stack ends at 213, 8 above the button strip at
    // 221. Call it once per label, in order, with the same height that StackLabel gets.
    auto Next = [&iTop](int iHeight) {
        const int iAt = iTop;
        iTop += iHeight;
        return iAt;
    };
    lblVelkVNCViewer = StackLabel(pnlEverything, "lblVelkVNCViewer", QStringLiteral("Velk VNC Viewer"),
                                  Next(49), 49, Qt::AlignBottom);
    lblVelkVNCViewer->setFont(PixelFont(QString(), 26, true));
    lblVersion = StackLabel(pnlEverything, "lblVersion", tr("Version"), Next(28), 28, Qt::AlignTop);
    lblMsg1 =
        StackLabel(pnlEverything, "lblMsg1", tr("A VNC client for Linux."), Next(22), 22, Qt::AlignBottom);
    lblMsg1->setFont(PixelFont(QStringLiteral("Arial"), 14));
    lblMsg2 = StackLabel(pnlEverything, "lblMsg2", tr("Copyright \u00A9 2026 Velk. All rights reserved."),
                         Next(24), 24, Qt::AlignVCenter);
    lblMsg2->setFont(PixelFont(QStringLiteral("Arial"), 14));
    lblRFBInfo1 =
        StackLabel(pnlEverything, "lblRFBInfo1", tr("For more information on the VNC protocol, see"),
                   Next(27), 27, Qt::AlignBottom);
    lblRFBInfo2 =
        StackLabel(pnlEverything, "lblRFBInfo2",
                   QStringLiteral("<a href=\"https://www.rfc-editor.org/rfc/rfc6143\" "
                                  "style=\"color:#dff0ff;\">https://www.rfc-editor.org/rfc/rfc6143</a>"),
                   Next(27), 27, Qt::AlignTop);
    // Rich text turns the HTML anchor into a link; the next two calls let a mouse click open it
    // outside the program.
    lblRFBInfo2->setTextFormat(Qt::RichText);
    lblRFBInfo2->setOpenExternalLinks(true);
    lblRFBInfo2->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lblIconsInfo = StackLabel(pnlEverything, "lblIconsInfo",
                              tr("Toolbar icons drawn for Velk VNC Viewer\nby its developers."), Next(36), 36,
                              Qt::AlignTop);
    lblIconsInfo->setFont(PixelFont(QString(), 11));

    // The button strip along the bottom: OK at its right end, 8 units from
    // the right and the bottom.
    Layout1 = new QWidget(pnlEverything);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    Layout1->setGeometry(0, kClientHeight - 30, kClientWidth, 30);
    cmdOK = new QPushButton(tr("OK"), Layout1);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(kClientWidth - 8 - 77, 30 - 8 - 22, 77, 22);
    cmdOK->setDefault(true);
    cmdOK->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    tmrGoAnim = new QTimer(this);
    tmrGoAnim->setObjectName(QStringLiteral("tmrGoAnim"));
    tmrGoAnim->setInterval(kGoAnimDelayMS);
    tmrGoAnim->setSingleShot(true);
    connect(tmrGoAnim, &QTimer::timeout, this, &TAboutDlg::tmrGoAnimTimer);

    FlipAnimator = new TFlipAnimator(this);
}

void TAboutDlg::FormActivate() {
    lblVersion->setText(tr("Version %1").arg(GetVersionString()));
    // Starting a timer that is already running begins its wait anew, so quick reactivations lead
    // to one flip, counted from the last of them.
    tmrGoAnim->start();
}

void TAboutDlg::tmrGoAnimTimer() {
    tmrGoAnim->stop();
    // A reactivation during a running flip lets that flip finish rather than
    // jump back to the start.
    FlipAnimator->Start(ScaleRoot);
}

// accept() and reject() both end here, so OK, Escape and the close box share this clean-up.
void TAboutDlg::done(int iResult) {
    // A closed dialog keeps nothing running; the next opening starts afresh.
    tmrGoAnim->stop();
    FlipAnimator->Stop();
    QDialog::done(iResult);
}

void TAboutDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The event comes for gaining and for losing activation; just the gain, on a visible dialog,
    // counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible())
        FormActivate();
}

void TAboutDlg::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    FitDialogTexts(*this);
    QDialog::showEvent(event);
}

void TAboutDlg::keyPressEvent(QKeyEvent* event) {
    // OK is both the default and the cancel button: Enter and Escape close
    // with OK, also while the flip hides the button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Keypad Enter carries KeypadModifier and must pass too. With another modifier, such as
        // Ctrl, the key goes on to QDialog. Accepting here also keeps a plain Escape from reaching
        // QDialog, which would reject.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            accept();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}
