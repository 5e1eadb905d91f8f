#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;
class TFlipAnimator;

// The about box: the program's name, its version, a description, the
// maker's notice and two reference lines on steel blue. A quarter of a second
// after every activation the whole content turns once about the horizontal
// axis while it recedes into the depth and comes back (TFlipAnimator).
class TAboutDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 332;
    static constexpr int kClientHeight = 251;
    static constexpr int kGoAnimDelayMS = 250;

    explicit TAboutDlg(QWidget* parent = nullptr);

    // --- controls ---
    // Holds all visible content; the flip moves its picture.
    QWidget* ScaleRoot = nullptr;
    QWidget* pnlEverything = nullptr;
    QLabel* lblVelkVNCViewer = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblMsg1 = nullptr;
    QLabel* lblMsg2 = nullptr;
    QLabel* lblRFBInfo1 = nullptr;
    QLabel* lblRFBInfo2 = nullptr;
    QLabel* lblIconsInfo = nullptr;
    QWidget* Layout1 = nullptr;
    QPushButton* cmdOK = nullptr;
    QTimer* tmrGoAnim = nullptr;
    TFlipAnimator* FlipAnimator = nullptr;

    // On every activation: sets the version label and arms tmrGoAnim.
    void FormActivate();
    // 250 ms after an activation: runs the flip once.
    void tmrGoAnimTimer();

    void done(int iResult) override;

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

extern TAboutDlg* AboutDlg;
