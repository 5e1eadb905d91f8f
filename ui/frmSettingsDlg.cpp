#include "ui/frmSettingsDlg.h"

TSettingsDlg* SettingsDlg = nullptr;

TSettingsDlg::TSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(408, 287);
}
