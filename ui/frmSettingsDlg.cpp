#include "ui/frmSettingsDlg.h"

#include <cmath>
#include <exception>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/IniFile.h"
#include "settings/RegSettings.h"
#include "ui/ComboTrackBar.h"
#include "ui/DialogLayout.h"
#include "ui/frmMoreSettingsDlg.h"
#include "ui/frmVelkVNCWnd.h"

TSettingsDlg* SettingsDlg = nullptr;

namespace {

// Controls are placed by their position in the dialog; inside a group box
// that position is taken relative to the box.
template <typename T>
T* Place(T* Control, QWidget* pParent, const char* pName, int iLeft, int iTop, int iWidth, int iHeight) {
    Control->setObjectName(QString::fromLatin1(pName));
    QPoint At(iLeft, iTop);
    if (QWidget* pGroup = qobject_cast<QGroupBox*>(pParent))
        At -= pGroup->pos();
    Control->setGeometry(At.x(), At.y(), iWidth, iHeight);
    return Control;
}

} // namespace

TSettingsDlg::TSettingsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SettingsDlg"));
    setWindowTitle(tr("Settings"));
    // Fixed border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);

    grpEncodingMethods =
        Place(new QGroupBox(tr("Encoding Methods"), this), this, "grpEncodingMethods", 4, 4, 197, 100);
    chkCopyRect = Place(new QCheckBox(QStringLiteral("CopyRect"), grpEncodingMethods), grpEncodingMethods,
                        "chkCopyRect", 28, 24, 120, 19);
    // "&&" shows one ampersand; a single one would mark a shortcut key.
    chkRRE = Place(new QCheckBox(tr("RRE (Run && Rise Encoding)"), grpEncodingMethods), grpEncodingMethods,
                   "chkRRE", 28, 48, 157, 19);
    chkHextile = Place(new QCheckBox(QStringLiteral("Hextile"), grpEncodingMethods), grpEncodingMethods,
                       "chkHextile", 28, 72, 120, 19);

    // The two radio buttons share their parent, so exactly one is checked.
    grpColors = Place(new QGroupBox(tr("Colour Mode"), this), this, "grpColors", 204, 4, 197, 100);
    optTrueColor =
        Place(new QRadioButton(tr("True Colour"), grpColors), grpColors, "optTrueColor", 228, 24, 120, 19);
    opt256Color =
        Place(new QRadioButton(tr("256 Colours"), grpColors), grpColors, "opt256Color", 228, 48, 120, 19);

    grpFrameRate = Place(new QGroupBox(tr("Target Frame Rate"), this), this, "grpFrameRate", 4, 108, 397, 73);
    lblFPS =
        Place(new QLabel(tr("Frames Per Second:"), grpFrameRate), grpFrameRate, "lblFPS", 68, 140, 120, 15);
    lblFPS->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trkFPS = Place(new TComboTrackBar(grpFrameRate), grpFrameRate, "trkFPS", 196, 136, 77, 22);
    trkFPS->SetRange(TVNCRegSettings::kMinTargetFPS, TVNCRegSettings::kMaxTargetFPS);
    trkFPS->SetFrequency(1.0);
    connect(trkFPS, &TComboTrackBar::ChangeTracking, this, &TSettingsDlg::trkFPSChangeTracking);
    lblFPS->setBuddy(trkFPS);

    chkShareClipboard = Place(new QCheckBox(tr("Share Clipboard with Remote Computer"), this), this,
                              "chkShareClipboard", 32, 192, 237, 19);

    lblMousePointer =
        Place(new QLabel(tr("Local Mouse Pointer:"), this), this, "lblMousePointer", 20, 224, 121, 15);
    lblMousePointer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboCursor = Place(new QComboBox(this), this, "cboCursor", 144, 220, 117, 22);
    cboCursor->addItems({tr("Standard Pointer"), tr("Dot"), tr("Crosshair"), tr("None")});
    lblMousePointer->setBuddy(cboCursor);

    // The button strip along the bottom edge: Cancel at its right end, OK to
    // its left, each 8 units from its right neighbour and from the bottom.
    Layout2 = Place(new QWidget(this), this, "Layout2", 0, kClientHeight - 30, kClientWidth, 30);
    cmdCancel =
        Place(new QPushButton(tr("Cancel"), Layout2), Layout2, "cmdCancel", kClientWidth - 8 - 80, 0, 80, 22);
    cmdOK = Place(new QPushButton(tr("OK"), Layout2), Layout2, "cmdOK", kClientWidth - 8 - 80 - 8 - 77, 0, 77,
                  22);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &TSettingsDlg::cmdOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // In the free left end of the button strip.
    cmdMoreSettings =
        Place(new QPushButton(tr("More Settings..."), Layout2), Layout2, "cmdMoreSettings", 8, 0, 110, 22);
    cmdMoreSettings->setAutoDefault(false);
    connect(cmdMoreSettings, &QPushButton::clicked, this, &TSettingsDlg::cmdMoreSettingsClick);

    setTabOrder(chkCopyRect, chkRRE);
    setTabOrder(chkRRE, chkHextile);
    setTabOrder(chkHextile, optTrueColor);
    setTabOrder(optTrueColor, opt256Color);
    setTabOrder(opt256Color, trkFPS);
    setTabOrder(trkFPS, chkShareClipboard);
    setTabOrder(chkShareClipboard, cboCursor);
    setTabOrder(cboCursor, cmdOK);
    setTabOrder(cmdOK, cmdCancel);
    setTabOrder(cmdCancel, cmdMoreSettings);
}

bool TSettingsDlg::LoadControls() {
    const TVNCRegSettings* Settings =
        (VelkVNCWnd != nullptr && VelkVNCWnd->regSettings) ? VelkVNCWnd->regSettings.get() : nullptr;
    if (Settings == nullptr)
        return false;
    chkCopyRect->setChecked(Settings->EncCopyRect());
    chkRRE->setChecked(Settings->EncRRE());
    chkHextile->setChecked(Settings->EncHextile());
    if (Settings->TrueColor())
        optTrueColor->setChecked(true);
    else
        opt256Color->setChecked(true);
    trkFPS->SetValue(Settings->TargetFPS());
    chkShareClipboard->setChecked(Settings->SharedClipboard());
    // A Cursor without an item (4, from a hand-edited file) shows an empty
    // choice; OK then offers no index and the store keeps its value.
    const int iCursor = Settings->Cursor();
    cboCursor->setCurrentIndex(iCursor >= 0 && iCursor < cboCursor->count() ? iCursor : -1);
    return true;
}

void TSettingsDlg::trkFPSChangeTracking() {
    // Whole numbers only: whatever follows a full stop is cut off.
    const QString sText = trkFPS->Text();
    const qsizetype iDot = sText.indexOf(QLatin1Char('.'));
    if (iDot >= 0)
        trkFPS->SetText(sText.left(iDot));
}

void TSettingsDlg::cmdMoreSettingsClick() {
    if (VelkVNCWnd == nullptr || !VelkVNCWnd->moreSettings)
        return;
    TMoreSettingsDlg Dlg(*VelkVNCWnd->moreSettings, this);
    Dlg.ShowMessageHook = ShowMessageHook;
    Dlg.exec();
}

void TSettingsDlg::cmdOKClick() {
    // Without the main window there is nothing to store into.
    if (VelkVNCWnd == nullptr || !VelkVNCWnd->regSettings) {
        accept();
        return;
    }
    TVNCRegSettings& Settings = *VelkVNCWnd->regSettings;

    trkFPS->CommitText();
    Settings.SetEncCopyRect(chkCopyRect->isChecked());
    Settings.SetEncRRE(chkRRE->isChecked());
    Settings.SetEncHextile(chkHextile->isChecked());
    Settings.SetTrueColor(optTrueColor->isChecked());
    Settings.SetTargetFPS(int32_t(std::trunc(trkFPS->Value())));
    Settings.SetSharedClipboard(chkShareClipboard->isChecked());
    Settings.SetCursor(cboCursor->currentIndex());

    // A file that cannot be written ends OK here: the dialog stays open, the
    // store keeps the new values, still unsaved.
    try {
        Settings.WriteSettings();
    } catch (const EIniFileError& e) {
        ShowMessage(this, windowTitle(), QString::fromLocal8Bit(e.what()), ShowMessageHook);
        return;
    }

    VelkVNCWnd->ApplyCursorSetting();

    if (VelkVNCWnd->Connection().Connected()) {
        // A write that fails on a broken connection is reported; the dialog
        // stays open as after any failed command.
        try {
            ApplyToConnection();
        } catch (const std::exception& e) {
            ShowMessage(this, windowTitle(), QString::fromLocal8Bit(e.what()), ShowMessageHook);
            return;
        }
    }
    accept();
}

void TSettingsDlg::ApplyToConnection() {
    const TVNCRegSettings& Settings = *VelkVNCWnd->regSettings;
    TLivePreferences Preferences;
    Preferences.bCopyRect = Settings.EncCopyRect();
    Preferences.bRRE = Settings.EncRRE();
    Preferences.bHextile = Settings.EncHextile();
    Preferences.bSharedClipboard = Settings.SharedClipboard();
    Preferences.bTrueColor = Settings.TrueColor();
    Preferences.iTargetFPS = Settings.TargetFPS();
    VelkVNCWnd->Connection().ApplyPreferences(Preferences);
}

void TSettingsDlg::done(int iResult) {
    FormClose();
    QDialog::done(iResult);
}

void TSettingsDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    FOpening.ChangeEvent(*this, *event);
}

void TSettingsDlg::showEvent(QShowEvent* event) {
    CentreOnScreen(*this);
    FitDialogTexts(*this);
    // Loaded before the first paint; the activation that follows finds the
    // controls loaded already. Loading here as well keeps the rule where a
    // window manager never activates the dialog.
    FormActivate();
    QDialog::showEvent(event);
}
