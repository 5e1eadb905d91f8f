#pragma once

// What the tests that run the window on an X display of their own share:
// a child program stopped at scope end and an Xvfb that picks its own
// display number (RunProgram comes with the window fixture).

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include "MainWindowFixture.h"

namespace uitest {

// A process that is stopped (terminate, then kill) when it goes out of scope.
class TChildProcess {
  public:
    QProcess Proc;
    ~TChildProcess() {
        if (Proc.state() == QProcess::NotRunning)
            return;
        Proc.terminate();
        if (!Proc.waitForFinished(3000)) {
            Proc.kill();
            Proc.waitForFinished(3000);
        }
    }
};

// An Xvfb of its own on a display number it chooses itself (-displayfd).
inline bool StartXvfb(TChildProcess& Xvfb, const QString& sNumberFile, QString& sDisplay,
                      const QString& sScreen = QStringLiteral("1024x768x24")) {
    Xvfb.Proc.setProcessChannelMode(QProcess::MergedChannels);
    // exec: the shell becomes Xvfb, so stopping the process stops the server.
    Xvfb.Proc.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("exec Xvfb -displayfd 3 -screen 0 \"$1\" -nolisten tcp -noreset 3>\"$0\""),
         sNumberFile, sScreen});
    if (!Xvfb.Proc.waitForStarted(5000))
        return false;
    for (int i = 0; i < 200; ++i) {
        QFile File(sNumberFile);
        if (File.open(QIODevice::ReadOnly)) {
            const QByteArray sNumber = File.readAll().trimmed();
            if (!sNumber.isEmpty()) {
                sDisplay = QStringLiteral(":") + QString::fromLatin1(sNumber);
                return true;
            }
        }
        if (Xvfb.Proc.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

} // namespace uitest
