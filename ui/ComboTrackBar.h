#pragma once

#include <QWidget>

class QFrame;
class QLineEdit;
class QSlider;
class QToolButton;

// A number box with a drop-down slider: the value can be typed, stepped with
// the Up and Down keys or the mouse wheel, or picked on a slider that drops
// down from the arrow button.
//
// The value is a real number between Min and Max. The text is taken as the
// value when editing ends (Enter, or the box losing the focus) or when
// CommitText is called; text that is no number puts the value's own text
// back, and a number outside the range is brought into it.
//
// ChangeTracking is emitted while a change is in progress: at every edit of
// the text and at every move of the slider. Changed is emitted whenever the
// value itself changes.
class TComboTrackBar : public QWidget {
    Q_OBJECT
  public:
    explicit TComboTrackBar(QWidget* parent = nullptr);

    double Value() const { return FValue; }
    void SetValue(double dValue);
    double Min() const { return FMin; }
    double Max() const { return FMax; }
    // Sets the range and brings the value into it.
    void SetRange(double dMin, double dMax);
    // The step of the keys, the wheel and the slider.
    double Frequency() const { return FFrequency; }
    void SetFrequency(double dFrequency);

    QString Text() const;
    // Replaces the text without taking it as the value yet.
    void SetText(const QString& sText);
    // Takes the text as the value now.
    void CommitText();

    bool PopupVisible() const;
    void ShowPopup();
    void HidePopup();

    QLineEdit* Edit() const { return FEdit; }
    QSlider* Slider() const { return FSlider; }

  signals:
    void ChangeTracking();
    void Changed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QString ValueText(double dValue) const;
    void StepBy(int iSteps);
    void SliderMoved(int iPosition);

    QLineEdit* FEdit = nullptr;
    QToolButton* FDropButton = nullptr;
    QFrame* FPopup = nullptr;
    QSlider* FSlider = nullptr;
    double FValue = 0.0;
    double FMin = 0.0;
    double FMax = 100.0;
    double FFrequency = 1.0;
};
