#pragma once

#include <QDialog>

#include "session/VNCConnection.h"
#include "settings/MoreSettings.h"
#include "ui/MessageReport.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

// The engine's switches for a connection made with these preferences.
TProtocolExtensions ExtensionsFromSettings(const TMoreSettings& Settings);

// Edits the preferences of the opt-in extensions (TMoreSettings); opened
// from the settings dialog's "More Settings..." button.
//
// The dialog is a column of group boxes, one per subject, above the OK and
// Cancel buttons; a new subject is one more AddGroup. It is loaded from the
// preferences when made. OK writes them to the settings file (a refused
// write is shown and the dialog stays open, the preferences in memory
// untouched) and, while a connection is open, hands the changed extensions
// to it at once. Cancel changes nothing.
class TMoreSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    // Settings is the preferences object the dialog edits (the main window's).
    explicit TMoreSettingsDlg(TMoreSettings& Settings, QWidget* parent = nullptr);

    // --- controls ---
    QVBoxLayout* layGroups = nullptr;
    QGroupBox* grpEncodings = nullptr;
    QCheckBox* chkZRLE = nullptr;
    QCheckBox* chkTight = nullptr;
    QLabel* lblJpegQuality = nullptr;
    // Items "Off", "0" to "9": the index is the quality + 1.
    QComboBox* cboJpegQuality = nullptr;
    QLabel* lblCompressLevel = nullptr;
    QSpinBox* spnCompressLevel = nullptr;
    QGroupBox* grpRemoteDesktop = nullptr;
    QCheckBox* chkRemoteResize = nullptr;
    QCheckBox* chkLocalCursor = nullptr;
    QCheckBox* chkDesktopName = nullptr;
    QGroupBox* grpMouse = nullptr;
    QCheckBox* chkSendWheel = nullptr;
    QCheckBox* chkExtendedMouseButtons = nullptr;
    QGroupBox* grpKeyboard = nullptr;
    QCheckBox* chkRawKeyCodes = nullptr;
    QCheckBox* chkLockKeyLeds = nullptr;
    QGroupBox* grpView = nullptr;
    QCheckBox* chkScaleToFit = nullptr;
    QCheckBox* chkResizeRemoteToWindow = nullptr;
    QLabel* lblFullScreenMonitors = nullptr;
    // Items "The current monitor", "All monitors": the index is the
    // TFullScreenMonitors value.
    QComboBox* cboFullScreenMonitors = nullptr;
    QGroupBox* grpClipboard = nullptr;
    QCheckBox* chkExtendedClipboard = nullptr;
    QCheckBox* chkContinuousUpdates = nullptr;
    QLabel* lblContinuousUpdates = nullptr;
    QCheckBox* chkAutoJpegQuality = nullptr;
    QGroupBox* grpConnection = nullptr;
    QLabel* lblEncryption = nullptr;
    // Items Off, Prefer, Require, Require verified: the index is the
    // TEncryption value.
    QComboBox* cboEncryption = nullptr;
    QCheckBox* chkReconnect = nullptr;
    QCheckBox* chkRememberPasswords = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // A new group box with a vertical layout at the end of the column.
    QGroupBox* AddGroup(const QString& sTitle, const char* pName);

    void cmdOKClick();

    // Shows an error to the user (a message box). Tests replace it to see the
    // text without a modal box.
    TMessageHook ShowMessageHook;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void LoadControls();
    void StoreControls(TMoreSettings& Settings) const;
    // Hands the extensions to the open connection when they changed.
    void ApplyToConnection(const TProtocolExtensions& Extensions);
    void UpdateTightControls();

    TMoreSettings& FSettings;
};
