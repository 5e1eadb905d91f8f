// Program entry of Velk VNC Viewer.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velk VNC Viewer"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velk VNC Viewer"));
    window.resize(706, 474);
    window.show();
    return app.exec();
}
