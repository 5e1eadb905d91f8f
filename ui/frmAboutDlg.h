#pragma once

#include <QDialog>

// The about box: name, version, description, notice and references, with a
// flip of the whole content shortly after every activation.
class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* parent = nullptr);
};

extern TAboutDlg* AboutDlg;
