/*
 * Keeps one number in step across an edit box, its keys and wheel, and a popup slider. Each of
 * these ends in SetValue, which clamps the number, rewrites the text and emits Changed only on a
 * real difference. Typed text stays uncommitted until CommitText parses it, so stepping and
 * opening the popup both commit first. The slider holds whole step counts from FMin, so a change
 * of range or step has to rebuild its scale.
 */
#include "ui/ComboTrackBar.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

namespace {
constexpr int kDropButtonWidth = 18;
constexpr int kPopupWidth = 180;
constexpr int kPopupHeight = 32;
} // namespace

TComboTrackBar::TComboTrackBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);

    FEdit = new QLineEdit(this);
    FEdit->setObjectName(QStringLiteral("Edit"));
    FEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FEdit->installEventFilter(this);
    setFocusProxy(FEdit);
    // textEdited fires for the user's typing but not for setText, so the rewriting in SetValue
    // raises no ChangeTracking.
    connect(FEdit, &QLineEdit::textEdited, this, [this] { emit ChangeTracking(); });
    connect(FEdit, &QLineEdit::editingFinished, this, &TComboTrackBar::CommitText);

    FDropButton = new QToolButton(this);
    FDropButton->setObjectName(QStringLiteral("DropButton"));
    FDropButton->setArrowType(Qt::DownArrow);
    FDropButton->setFocusPolicy(Qt::NoFocus);
    connect(FDropButton, &QToolButton::clicked, this, [this] {
        if (PopupVisible())
            HidePopup();
        else
            ShowPopup();
    });

    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("Popup"));
    FPopup->setFrameShape(QFrame::StyledPanel);
    FPopup->resize(kPopupWidth, kPopupHeight);
    auto* PopupLayout = new QHBoxLayout(FPopup);
    PopupLayout->setContentsMargins(8, 4, 8, 4);
    FSlider = new QSlider(Qt::Horizontal, FPopup);
    FSlider->setObjectName(QStringLiteral("Slider"));
    PopupLayout->addWidget(FSlider);
    connect(FSlider, &QSlider::valueChanged, this, &TComboTrackBar::SliderMoved);

    // Comes last because both calls write to FEdit and FSlider, which must exist by now.
    SetRange(0.0, 100.0);
    SetValue(0.0);
}

QString TComboTrackBar::ValueText(double dValue) const {
    // Whole numbers without decimals; others with what they need.
    QLocale Locale;
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 reads as 0.3.
    return Locale.toString(dValue, 'g', 12);
}

void TComboTrackBar::SetValue(double dValue) {
    if (!std::isfinite(dValue))
        dValue = FMin;
    dValue = std::clamp(dValue, FMin, FMax);
    const bool bChanged = dValue != FValue;
    FValue = dValue;
    // Written even when the value is unchanged, which is how CommitText replaces unreadable text.
    FEdit->setText(ValueText(FValue));
    if (bChanged)
        emit Changed();
}

void TComboTrackBar::SetRange(double dMin, double dMax) {
    FMin = std::min(dMin, dMax);
    FMax = std::max(dMin, dMax);
    // The slider's scale depends on the limits, so it is rebuilt before the value is clamped to
    // them. Swapped arguments were put in order above, as std::clamp needs FMin <= FMax.
    SetFrequency(FFrequency);
    SetValue(FValue);
}

void TComboTrackBar::SetFrequency(double dFrequency) {
    FFrequency = dFrequency > 0.0 ? dFrequency : 1.0;
    // A shorter range can move the slider, and its signal would reach SliderMoved and overwrite
    // the value. A range of 0 to 1 with step 0.25 gives positions 0 to 4 and a page step of 1,
    // since 4 / 10 is 0.
    const QSignalBlocker Quiet(FSlider);
    FSlider->setRange(0, int(std::lround((FMax - FMin) / FFrequency)));
    FSlider->setPageStep(std::max(1, FSlider->maximum() / 10));
}

QString TComboTrackBar::Text() const {
    return FEdit->text();
}

void TComboTrackBar::SetText(const QString& sText) {
    const int iCursor = std::min<int>(FEdit->cursorPosition(), int(sText.size()));
    FEdit->setText(sText);
    FEdit->setCursorPosition(iCursor);
}

void TComboTrackBar::CommitText() {
    const QString sText = FEdit->text().trimmed();
    bool bOk = false;
    // The user's locale is tried first and the C locale second, so where the comma is the decimal
    // sign "2,5" is read at once.
    double dValue = QLocale().toDouble(sText, &bOk);
    if (!bOk)
        dValue = QLocale::c().toDouble(sText, &bOk);
    SetValue(bOk ? dValue : FValue);
}

bool TComboTrackBar::PopupVisible() const {
    return FPopup->isVisible();
}

void TComboTrackBar::ShowPopup() {
    CommitText();
    {
        // Placing the slider must not snap the value to a step: 2.4 with step 1 shows position 2
        // but stays 2.4.
        const QSignalBlocker Quiet(FSlider);
        FSlider->setValue(int(std::lround((FValue - FMin) / FFrequency)));
    }
    // Below the box, its right edge on the box's right edge.
    const QPoint At = mapToGlobal(QPoint(width() - kPopupWidth, height()));
    FPopup->move(At);
    FPopup->show();
    FSlider->setFocus(Qt::PopupFocusReason);
}

void TComboTrackBar::HidePopup() {
    FPopup->hide();
}

void TComboTrackBar::SliderMoved(int iPosition) {
    // The last position may pass the maximum, and SetValue clamps it: 0 to 10 with step 4 has
    // positions 0 to 3, and position 3 gives 12, stored as 10.
    SetValue(FMin + iPosition * FFrequency);
    emit ChangeTracking();
}

void TComboTrackBar::StepBy(int iSteps) {
    // Steps start from what is typed: with 7 typed over an older value and step 1, Up gives 8.
    CommitText();
    SetValue(FValue + iSteps * FFrequency);
    emit ChangeTracking();
}

bool TComboTrackBar::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the event from the edit box; other keys pass through to it.
    if (watched == FEdit) {
        if (event->type() == QEvent::KeyPress) {
            const auto* Key = static_cast<QKeyEvent*>(event);
            switch (Key->key()) {
            case Qt::Key_Up:
                StepBy(1);
                return true;
            case Qt::Key_Down:
                if (Key->modifiers() & Qt::AltModifier)
                    ShowPopup();
                else
                    StepBy(-1);
                return true;
            case Qt::Key_PageUp:
                StepBy(FSlider->pageStep());
                return true;
            case Qt::Key_PageDown:
                StepBy(-FSlider->pageStep());
                return true;
            default:
                break;
            }
        } else if (event->type() == QEvent::Wheel) {
            const auto* Wheel = static_cast<QWheelEvent*>(event);
            // The size of the turn is ignored, so each wheel event moves one step at most; a
            // purely horizontal one is swallowed without a step.
            const int iDelta = Wheel->angleDelta().y();
            if (iDelta != 0)
                StepBy(iDelta > 0 ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TComboTrackBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FEdit->setGeometry(0, 0, std::max(0, width() - kDropButtonWidth), height());
    FDropButton->setGeometry(width() - kDropButtonWidth, 0, kDropButtonWidth, height());
}
