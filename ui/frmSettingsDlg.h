#pragma once

#include <QDialog>

// Edits the seven preferences; on OK stores and saves them and applies them
// to a live connection.
class TSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSettingsDlg(QWidget* parent = nullptr);
};

extern TSettingsDlg* SettingsDlg;
