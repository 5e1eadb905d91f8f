#pragma once

#include <QDialog>

#include "ui/MessageReport.h"
#include "ui/OncePerOpening.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TComboTrackBar;

// Edits the seven preferences of the main window's settings store.
//
// The controls are loaded from the store once per opening. OK stores them
// through the store's setters, writes the settings file, applies the pointer
// preference to the remote view and, while a connection is open, hands the
// encodings, clipboard sharing, colour mode and frame rate to it at once.
// The dialog works on the main window's public objects through VelkVNCWnd.
class TSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 408;
    static constexpr int kClientHeight = 287;
    explicit TSettingsDlg(QWidget* parent = nullptr);

    // --- controls ---
    QGroupBox* grpEncodingMethods = nullptr;
    QCheckBox* chkCopyRect = nullptr;
    QCheckBox* chkRRE = nullptr;
    QCheckBox* chkHextile = nullptr;
    QGroupBox* grpColors = nullptr;
    QRadioButton* optTrueColor = nullptr;
    QRadioButton* opt256Color = nullptr;
    QGroupBox* grpFrameRate = nullptr;
    QLabel* lblFPS = nullptr;
    TComboTrackBar* trkFPS = nullptr;
    QCheckBox* chkShareClipboard = nullptr;
    QLabel* lblMousePointer = nullptr;
    // Items "Standard Pointer", "Dot", "Crosshair", "None": the index is the
    // Cursor preference.
    QComboBox* cboCursor = nullptr;
    QWidget* Layout2 = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    // Opens the "More Settings" dialog of the opt-in extensions, which saves
    // and applies its own preferences on its own OK.
    QPushButton* cmdMoreSettings = nullptr;

    // --- events ---
    // Loads the controls, once per opening.
    void FormActivate() { FOpening.Activate(); }
    void FormClose() { FOpening.Close(); }
    void cmdOKClick();
    void trkFPSChangeTracking();
    void cmdMoreSettingsClick();

    // Shows an error to the user (a message box). Tests replace it to see the
    // text without a modal box.
    TMessageHook ShowMessageHook;

    void done(int iResult) override;

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // False when there is no settings store to load from.
    bool LoadControls();
    // Hands the stored preferences to the open connection (step 4 of OK).
    void ApplyToConnection();

    TOncePerOpening FOpening{[this] { return LoadControls(); }};
};

extern TSettingsDlg* SettingsDlg;
