/*
 * Edits a set of preferences in a dialog and carries the result to the file, to memory and to a
 * running connection. The constructor builds the controls group by group and LoadControls fills
 * them from FSettings; nothing is written back until OK. cmdOKClick then reads the controls into a
 * copy through StoreControls, saves that copy, takes it over into FSettings, and passes scaling
 * and the protocol options on to the main window. A new preference therefore needs matching lines
 * in LoadControls and StoreControls, and one in ExtensionsFromSettings if the protocol uses it.
 */
#include "ui/frmMoreSettingsDlg.h"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/IniFile.h"
#include "ui/DialogLayout.h"
#include "ui/frmVelkVNCWnd.h"

// Wheel sending, scaling, encryption, reconnecting, remembered passwords and the choice of
// monitors are not copied, so a change to one of them does not reach the connection through
// ApplyExtensions. A field of Extensions that is not assigned here keeps its default.
TProtocolExtensions ExtensionsFromSettings(const TMoreSettings& Settings) {
    TProtocolExtensions Extensions;
    Extensions.bZRLE = Settings.EncZRLE;
    Extensions.bTight = Settings.EncTight;
    Extensions.iTightJpegQuality = Settings.TightJpegQuality;
    Extensions.iTightCompressLevel = Settings.TightCompressLevel;
    Extensions.bRemoteResize = Settings.RemoteResize;
    Extensions.bLocalCursor = Settings.LocalCursor;
    Extensions.bExtendedClipboard = Settings.ExtendedClipboard;
    Extensions.bContinuousUpdates = Settings.ContinuousUpdates;
    Extensions.bAutoJpegQuality = Settings.AutoJpegQuality;
    Extensions.bExtendedMouseButtons = Settings.ExtendedMouseButtons;
    Extensions.bDesktopName = Settings.DesktopName;
    Extensions.bRawKeyCodes = Settings.RawKeyCodes;
    Extensions.bLockKeyLeds = Settings.LockKeyLeds;
    Extensions.bResizeRemoteToWindow = Settings.ResizeRemoteToWindow;
    return Extensions;
}

namespace {

template <typename T> T* Named(T* Control, const char* pName) {
    Control->setObjectName(QString::fromLatin1(pName));
    return Control;
}

} // namespace

TMoreSettingsDlg::TMoreSettingsDlg(TMoreSettings& Settings, QWidget* parent)
    : QDialog(parent), FSettings(Settings) {
    setObjectName(QStringLiteral("frmMoreSettingsDlg"));
    setWindowTitle(tr("More Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* layMain = new QVBoxLayout(this);
    // The dialog takes the size its contents need, and keeps it.
    layMain->setSizeConstraint(QLayout::SetFixedSize);
    // The groups go into a layout of their own above the button row. It must exist before the
    // first AddGroup call, which appends to it; the order of those calls is the order on screen.
    layGroups = new QVBoxLayout();
    layMain->addLayout(layGroups);

    grpEncodings = AddGroup(tr("Encodings"), "grpEncodings");
    chkZRLE = Named(new QCheckBox(QStringLiteral("ZRLE"), grpEncodings), "chkZRLE");
    chkTight = Named(new QCheckBox(QStringLiteral("Tight"), grpEncodings), "chkTight");
    auto* layTight = new QFormLayout();
    layTight->setContentsMargins(20, 0, 0, 0);
    lblJpegQuality = Named(new QLabel(tr("JPEG quality:"), grpEncodings), "lblJpegQuality");
    cboJpegQuality = Named(new QComboBox(grpEncodings), "cboJpegQuality");
    // Off takes index 0, so each quality sits one place further down: quality 0 is at index 1 and
    // the top one at kMaxJpegQuality + 1. LoadControls adds this one and StoreControls takes it
    // off again.
    cboJpegQuality->addItem(tr("Off"));
    for (int i = 0; i <= TMoreSettings::kMaxJpegQuality; ++i)
        cboJpegQuality->addItem(QString::number(i));
    lblJpegQuality->setBuddy(cboJpegQuality);
    lblCompressLevel = Named(new QLabel(tr("Compression level:"), grpEncodings), "lblCompressLevel");
    spnCompressLevel = Named(new QSpinBox(grpEncodings), "spnCompressLevel");
    // QSpinBox forces a value into its range, so a stored level outside it shows as the nearest
    // end, and OK then saves that end.
    spnCompressLevel->setRange(0, TMoreSettings::kMaxCompressLevel);
    lblCompressLevel->setBuddy(spnCompressLevel);
    chkAutoJpegQuality =
        Named(new QCheckBox(tr("Choose the JPEG quality from the connection's speed"), grpEncodings),
              "chkAutoJpegQuality");
    layTight->addRow(lblJpegQuality, cboJpegQuality);
    layTight->addRow(chkAutoJpegQuality);
    layTight->addRow(lblCompressLevel, spnCompressLevel);
    grpEncodings->layout()->addWidget(chkZRLE);
    grpEncodings->layout()->addWidget(chkTight);
    // QLayout has no addLayout, so the cast goes back to the QVBoxLayout that AddGroup installed;
    // it is valid only while AddGroup uses that class.
    static_cast<QVBoxLayout*>(grpEncodings->layout())->addLayout(layTight);
    connect(chkTight, &QCheckBox::toggled, this, &TMoreSettingsDlg::UpdateTightControls);
    connect(chkAutoJpegQuality, &QCheckBox::toggled, this, &TMoreSettingsDlg::UpdateTightControls);

    grpRemoteDesktop = AddGroup(tr("Remote Desktop"), "grpRemoteDesktop");
    chkRemoteResize = Named(new QCheckBox(tr("Remote desktop size follows the server"), grpRemoteDesktop),
                            "chkRemoteResize");
    chkLocalCursor = Named(new QCheckBox(tr("Draw the server's pointer shape locally"), grpRemoteDesktop),
                           "chkLocalCursor");
    chkDesktopName =
        Named(new QCheckBox(tr("Show the server's new desktop name in the title"), grpRemoteDesktop),
              "chkDesktopName");
    grpRemoteDesktop->layout()->addWidget(chkRemoteResize);
    grpRemoteDesktop->layout()->addWidget(chkLocalCursor);
    grpRemoteDesktop->layout()->addWidget(chkDesktopName);

    grpMouse = AddGroup(tr("Mouse"), "grpMouse");
    chkSendWheel = Named(new QCheckBox(tr("Send mouse wheel to the server"), grpMouse), "chkSendWheel");
    chkExtendedMouseButtons = Named(new QCheckBox(tr("Send the back and forward mouse buttons"), grpMouse),
                                    "chkExtendedMouseButtons");
    grpMouse->layout()->addWidget(chkSendWheel);
    grpMouse->layout()->addWidget(chkExtendedMouseButtons);

    grpKeyboard = AddGroup(tr("Keyboard"), "grpKeyboard");
    chkRawKeyCodes = Named(new QCheckBox(tr("Send raw key codes"), grpKeyboard), "chkRawKeyCodes");
    chkRawKeyCodes->setToolTip(tr("Keys go out as the scan codes of the physical keys to servers "
                                  "that take them: the server's keyboard layout decides the "
                                  "character"));
    chkLockKeyLeds =
        Named(new QCheckBox(tr("Keep the lock keys in step with the server"), grpKeyboard), "chkLockKeyLeds");
    grpKeyboard->layout()->addWidget(chkRawKeyCodes);
    grpKeyboard->layout()->addWidget(chkLockKeyLeds);

    grpView = AddGroup(tr("View"), "grpView");
    chkScaleToFit =
        Named(new QCheckBox(tr("Scale the remote desktop to fit the window"), grpView), "chkScaleToFit");
    grpView->layout()->addWidget(chkScaleToFit);
    chkResizeRemoteToWindow = Named(new QCheckBox(tr("Resize the remote desktop to the window"), grpView),
                                    "chkResizeRemoteToWindow");
    grpView->layout()->addWidget(chkResizeRemoteToWindow);
    auto* layMonitors = new QFormLayout();
    lblFullScreenMonitors = Named(new QLabel(tr("Full screen on:"), grpView), "lblFullScreenMonitors");
    cboFullScreenMonitors = Named(new QComboBox(grpView), "cboFullScreenMonitors");
    // The order of the entries matters: LoadControls and StoreControls convert between the index
    // and TFullScreenMonitors by a plain cast, so index 0 must stay the value for the current
    // monitor and 1 that for all monitors.
    cboFullScreenMonitors->addItems({tr("The current monitor"), tr("All monitors")});
    lblFullScreenMonitors->setBuddy(cboFullScreenMonitors);
    layMonitors->addRow(lblFullScreenMonitors, cboFullScreenMonitors);
    static_cast<QVBoxLayout*>(grpView->layout())->addLayout(layMonitors);

    grpClipboard = AddGroup(tr("Clipboard"), "grpClipboard");
    chkExtendedClipboard =
        Named(new QCheckBox(tr("Share text in any script (UTF-8) with servers that offer it"), grpClipboard),
              "chkExtendedClipboard");
    grpClipboard->layout()->addWidget(chkExtendedClipboard);

    grpConnection = AddGroup(tr("Connection"), "grpConnection");
    auto* layEncryption = new QFormLayout();
    lblEncryption = Named(new QLabel(tr("Encryption:"), grpConnection), "lblEncryption");
    cboEncryption = Named(new QComboBox(grpConnection), "cboEncryption");
    // The index is the TMoreSettings::TEncryption value.
    cboEncryption->addItems({tr("Off"), tr("Prefer (TLS when the server offers it)"),
                             tr("Require (never connect unencrypted)"),
                             tr("Require verified (only servers whose identity is checked)")});
    lblEncryption->setBuddy(cboEncryption);
    layEncryption->addRow(lblEncryption, cboEncryption);
    static_cast<QVBoxLayout*>(grpConnection->layout())->addLayout(layEncryption);
    chkReconnect =
        Named(new QCheckBox(tr("Connect again when the server ends the connection"), grpConnection),
              "chkReconnect");
    grpConnection->layout()->addWidget(chkReconnect);
    chkRememberPasswords =
        Named(new QCheckBox(tr("Remember passwords in the keyring"), grpConnection), "chkRememberPasswords");
    grpConnection->layout()->addWidget(chkRememberPasswords);
    chkContinuousUpdates = Named(
        new QCheckBox(tr("Let the server send changes as they happen (continuous updates)"), grpConnection),
        "chkContinuousUpdates");
    lblContinuousUpdates =
        Named(new QLabel(tr("The server then sets the pace: the frame rate in Settings no longer applies."),
                         grpConnection),
              "lblContinuousUpdates");
    lblContinuousUpdates->setContentsMargins(20, 0, 0, 0);
    // Wrapping keeps this long sentence from setting the width of a dialog that sizes itself to
    // its contents.
    lblContinuousUpdates->setWordWrap(true);
    grpConnection->layout()->addWidget(chkContinuousUpdates);
    grpConnection->layout()->addWidget(lblContinuousUpdates);

    auto* layButtons = new QHBoxLayout();
    layButtons->addStretch(1);
    cmdOK = Named(new QPushButton(tr("OK"), this), "cmdOK");
    cmdCancel = Named(new QPushButton(tr("Cancel"), this), "cmdCancel");
    cmdOK->setDefault(true);
    layButtons->addWidget(cmdOK);
    layButtons->addWidget(cmdCancel);
    layMain->addLayout(layButtons);
    // OK goes to cmdOKClick rather than straight to accept, since a failed save or a failed update
    // of the connection must leave the dialog open. Cancel itself writes nothing.
    connect(cmdOK, &QPushButton::clicked, this, &TMoreSettingsDlg::cmdOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last because it touches controls from every group.
    LoadControls();
}

QGroupBox* TMoreSettingsDlg::AddGroup(const QString& sTitle, const char* pName) {
    auto* Group = Named(new QGroupBox(sTitle, this), pName);
    // A layout constructed with a widget installs itself on it and is owned by it, hence no
    // variable; the constructor fetches it again through layout().
    new QVBoxLayout(Group);
    layGroups->addWidget(Group);
    return Group;
}

void TMoreSettingsDlg::LoadControls() {
    chkZRLE->setChecked(FSettings.EncZRLE);
    chkTight->setChecked(FSettings.EncTight);
    // Any negative quality means Off and selects index 0; quality 0 selects index 1.
    cboJpegQuality->setCurrentIndex(FSettings.TightJpegQuality < 0 ? 0 : FSettings.TightJpegQuality + 1);
    spnCompressLevel->setValue(FSettings.TightCompressLevel);
    chkRemoteResize->setChecked(FSettings.RemoteResize);
    chkLocalCursor->setChecked(FSettings.LocalCursor);
    chkSendWheel->setChecked(FSettings.SendWheel);
    chkScaleToFit->setChecked(FSettings.ScaleToFit);
    chkExtendedClipboard->setChecked(FSettings.ExtendedClipboard);
    cboEncryption->setCurrentIndex(int(FSettings.Encryption));
    chkReconnect->setChecked(FSettings.Reconnect);
    chkContinuousUpdates->setChecked(FSettings.ContinuousUpdates);
    chkAutoJpegQuality->setChecked(FSettings.AutoJpegQuality);
    chkExtendedMouseButtons->setChecked(FSettings.ExtendedMouseButtons);
    chkDesktopName->setChecked(FSettings.DesktopName);
    chkRememberPasswords->setChecked(FSettings.RememberPasswords);
    chkRawKeyCodes->setChecked(FSettings.RawKeyCodes);
    chkLockKeyLeds->setChecked(FSettings.LockKeyLeds);
    chkResizeRemoteToWindow->setChecked(FSettings.ResizeRemoteToWindow);
    cboFullScreenMonitors->setCurrentIndex(int(FSettings.FullScreenMonitors));
    // setChecked emits toggled just when the state changes, so boxes already in the right state
    // would not trigger the update. This call settles what is enabled in either case, once all
    // boxes are loaded.
    UpdateTightControls();
}

void TMoreSettingsDlg::UpdateTightControls() {
    // Tight's options mean nothing without Tight; they keep their values.
    for (QWidget* Control :
         {static_cast<QWidget*>(lblJpegQuality), static_cast<QWidget*>(cboJpegQuality),
          static_cast<QWidget*>(chkAutoJpegQuality), static_cast<QWidget*>(lblCompressLevel),
          static_cast<QWidget*>(spnCompressLevel)})
        Control->setEnabled(chkTight->isChecked());
    // The quality chosen by hand is kept for when automatic choice is off.
    const bool bManualQuality = chkTight->isChecked() && !chkAutoJpegQuality->isChecked();
    // Overrides what the loop set for these two. With Tight and the automatic choice both on, the
    // compression level and the automatic box stay usable while the quality is greyed; with Tight
    // off, all five are disabled.
    lblJpegQuality->setEnabled(bManualQuality);
    cboJpegQuality->setEnabled(bManualQuality);
}

// Reads disabled controls as well, so the options of a switched-off Tight survive an OK. Fields
// that have no control keep what Settings held before, which is why cmdOKClick passes a copy of
// FSettings and not a fresh object.
void TMoreSettingsDlg::StoreControls(TMoreSettings& Settings) const {
    Settings.EncZRLE = chkZRLE->isChecked();
    Settings.EncTight = chkTight->isChecked();
    const int iJpeg = cboJpegQuality->currentIndex();
    // The reverse of LoadControls: index 0, and -1 for no choice, become kJpegOff; index 1 becomes
    // quality 0.
    Settings.TightJpegQuality = iJpeg <= 0 ? TMoreSettings::kJpegOff : iJpeg - 1;
    Settings.TightCompressLevel = spnCompressLevel->value();
    Settings.RemoteResize = chkRemoteResize->isChecked();
    Settings.LocalCursor = chkLocalCursor->isChecked();
    Settings.SendWheel = chkSendWheel->isChecked();
    Settings.ScaleToFit = chkScaleToFit->isChecked();
    Settings.ExtendedClipboard = chkExtendedClipboard->isChecked();
    // The clamp turns -1, no choice, into 0 and keeps the cast within the four entries; a fifth
    // entry needs the upper bound raised too.
    Settings.Encryption = TMoreSettings::TEncryption(std::clamp(cboEncryption->currentIndex(), 0, 3));
    Settings.Reconnect = chkReconnect->isChecked();
    Settings.ContinuousUpdates = chkContinuousUpdates->isChecked();
    Settings.AutoJpegQuality = chkAutoJpegQuality->isChecked();
    Settings.ExtendedMouseButtons = chkExtendedMouseButtons->isChecked();
    Settings.DesktopName = chkDesktopName->isChecked();
    Settings.RememberPasswords = chkRememberPasswords->isChecked();
    Settings.RawKeyCodes = chkRawKeyCodes->isChecked();
    Settings.LockKeyLeds = chkLockKeyLeds->isChecked();
    Settings.ResizeRemoteToWindow = chkResizeRemoteToWindow->isChecked();
    Settings.FullScreenMonitors =
        TMoreSettings::TFullScreenMonitors(std::clamp(cboFullScreenMonitors->currentIndex(), 0, 1));
}

// The order matters: the file first, then memory, then the view, then the connection, and accept
// at the end. An early return leaves the dialog open.
void TMoreSettingsDlg::cmdOKClick() {
    // Written from a copy: a file that cannot be written leaves the
    // preferences in memory as they were, and the dialog open.
    TMoreSettings Edited = FSettings;
    StoreControls(Edited);
    try {
        Edited.WriteSettings();
    } catch (const EIniFileError& e) {
        ShowMessage(this, windowTitle(), QString::fromLocal8Bit(e.what()), ShowMessageHook);
        return;
    }
    // Compared before the assignment below, after which both sides would be equal.
    const bool bScaleChanged = Edited.ScaleToFit != FSettings.ScaleToFit;
    FSettings = Edited;
    // Scaling is the view's own business: it follows at once. Encryption,
    // the UTF-8 clipboard and reconnecting take effect with the next
    // connection.
    if (bScaleChanged && VelkVNCWnd != nullptr)
        VelkVNCWnd->SetScaleToFit(FSettings.ScaleToFit);

    if (VelkVNCWnd != nullptr && VelkVNCWnd->Connection().Connected()) {
        try {
            // Built from the values just taken over. Three fields are then replaced by what the
            // window reports in ConnectionExtensions, so for continuous updates, raw key codes and
            // resizing to the window that report decides, not the tick as such.
            TProtocolExtensions New = ExtensionsFromSettings(FSettings);
            // Switched on for this run by the command line, it stays on.
            New.bContinuousUpdates = VelkVNCWnd->ConnectionExtensions().bContinuousUpdates;
            New.bRawKeyCodes = VelkVNCWnd->ConnectionExtensions().bRawKeyCodes;
            New.bResizeRemoteToWindow = VelkVNCWnd->ConnectionExtensions().bResizeRemoteToWindow;
            ApplyToConnection(New);
        } catch (const std::exception& e) {
            // The file and FSettings already hold the new values here, and nothing is rolled back.
            // Pressing OK again saves once more and retries the connection; Cancel closes with the
            // new values kept.
            ShowMessage(this, windowTitle(), QString::fromLocal8Bit(e.what()), ShowMessageHook);
            return;
        }
    }
    accept();
}

// Expects a main window; cmdOKClick has checked for one and for a live connection. An exception
// from ApplyExtensions goes to the handler there, and the remembered pointer shape is then not
// dropped.
void TMoreSettingsDlg::ApplyToConnection(const TProtocolExtensions& New) {
    VelkVNCWnd->Connection().ApplyExtensions(New);
    // The server draws its pointer into the picture again.
    if (!New.bLocalCursor)
        VelkVNCWnd->ForgetRemoteCursor();
}

void TMoreSettingsDlg::showEvent(QShowEvent* event) {
    // Centred before the base handler runs, because QDialog chooses a position itself for a dialog
    // that has not been moved yet.
    CentreOnScreen(*this);
    QDialog::showEvent(event);
}
