// Program entry of Velk VNC Viewer: the six forms, then the message loop,
// which ends when the main window closes.
#include <QApplication>

#include "ui/AppForms.h"
#include "ui/frmVelkVNCWnd.h"

int main(int argc, char* argv[]) {
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velk VNC Viewer"));
    ApplyAppStyle(App);
    CreateAppForms();
    VelkVNCWnd->show();
    const int iExitCode = App.exec();
    FreeAppForms();
    return iExitCode;
}
