#include "ui/DialogLayout.h"

#include <algorithm>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>

#include "ui/WindowSystem.h"
#include <QStyleOption>
#include <QTextDocument>
#include <QWidget>

namespace {

// Narrower than this the face is no longer itself; the size goes down instead.
constexpr int kMinStretch = 80;
constexpr int kStretchStep = 2;
constexpr int kMinPixelSize = 8;

// The width left for the text of a check box or radio button: its own
// width less the indicator and the space after it. -1 for other controls.
int ButtonTextRoom(const QWidget& Control) {
    const bool bCheck = qobject_cast<const QCheckBox*>(&Control) != nullptr;
    const bool bRadio = qobject_cast<const QRadioButton*>(&Control) != nullptr;
    if (!bCheck && !bRadio)
        return -1;
    QStyleOptionButton Opt;
    Opt.initFrom(&Control);
    const QStyle* Style = Control.style();
    const int iIndicator = Style->pixelMetric(
        bCheck ? QStyle::PM_IndicatorWidth : QStyle::PM_ExclusiveIndicatorWidth, &Opt, &Control);
    const int iSpacing = Style->pixelMetric(
        bCheck ? QStyle::PM_CheckBoxLabelSpacing : QStyle::PM_RadioButtonLabelSpacing, &Opt, &Control);
    return Control.width() - iIndicator - iSpacing;
}

// Fits one control's text into iRoom by narrowing, then shrinking, its font.
// Flags are those the control draws its text with (mnemonics or not).
void FitText(QWidget& Control, const QString& sText, int iFlags, int iRoom) {
    QFont Font = Control.font();
    const auto Fits = [&](const QFont& f) { return QFontMetrics(f).size(iFlags, sText).width() <= iRoom; };
    if (sText.isEmpty() || iRoom <= 0 || Fits(Font))
        return;
    for (int iStretch = 100 - kStretchStep; iStretch >= kMinStretch; iStretch -= kStretchStep) {
        Font.setStretch(iStretch);
        if (Fits(Font)) {
            Control.setFont(Font);
            return;
        }
    }
    int iPixels = QFontInfo(Font).pixelSize();
    while (iPixels > kMinPixelSize && !Fits(Font))
        Font.setPixelSize(--iPixels);
    Control.setFont(Font);
}

} // namespace

void CentreOnScreen(QWidget& Dialog) {
    // Wayland leaves placing windows to the compositor, which ignores a move.
    if (OnWayland())
        return;
    const QWidget* Owner = Dialog.parentWidget();
    QScreen* Screen = Owner != nullptr ? Owner->screen() : Dialog.screen();
    if (Screen == nullptr)
        return;
    const QRect rcAvail = Screen->availableGeometry();
    // move() places the frame, so the frame is what gets centred; until the
    // window system has reported a frame its size is the dialog's own.
    const QSize szFrame = Dialog.frameGeometry().size();
    Dialog.move(rcAvail.x() + (rcAvail.width() - szFrame.width()) / 2,
                rcAvail.y() + (rcAvail.height() - szFrame.height()) / 2);
}

void FitDialogTexts(QWidget& Dialog) {
    // The fonts are final only once the style (sheets included) has polished
    // the controls.
    Dialog.ensurePolished();
    for (QAbstractButton* Button : Dialog.findChildren<QAbstractButton*>()) {
        const int iRoom = ButtonTextRoom(*Button);
        if (iRoom >= 0)
            FitText(*Button, Button->text(), Qt::TextShowMnemonic, iRoom);
    }
    for (QLabel* Label : Dialog.findChildren<QLabel*>()) {
        // Rich text (a link) lays itself out; plain labels show '&' as a
        // mnemonic only when they have a buddy.
        const bool bRich = Label->textFormat() == Qt::RichText ||
                           (Label->textFormat() == Qt::AutoText && Qt::mightBeRichText(Label->text()));
        if (bRich || Label->wordWrap() || !Label->pixmap().isNull())
            continue;
        const int iFlags = Label->buddy() != nullptr ? int(Qt::TextShowMnemonic) : 0;
        const int iRoom = Label->contentsRect().width() - 2 * Label->margin() - std::max(Label->indent(), 0);
        FitText(*Label, Label->text(), iFlags, iRoom);
    }
}

void StyleDialogMessage(QLabel& Label) {
    QFont Font = Label.font();
    Font.setBold(true);
    int iPixels = QFontInfo(Font).pixelSize();
    while (iPixels > 8 && QFontMetrics(Font).horizontalAdvance(Label.text()) > Label.width() - 4)
        Font.setPixelSize(--iPixels);
    Label.setFont(Font);
}
