#pragma once

// Shared pieces of the main-window and dialog tests: the application object,
// bounded waits that keep the event loop turning, a driver for modal
// dialogs, and a fixture that creates the program's forms in a temporary
// working directory (so VelkVNC.ini never lands in the repository).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtWidgets/qtestsupport_widgets.h>

#include "ui/AppForms.h"
#include "ui/frmVelkVNCWnd.h"

// Entry points of QtGui that feed events in as the window system does
// (declared by QtTest's headers, which this program does not use).
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);

namespace uitest {

// The one QApplication of the test program, made on first use.
inline QApplication& App() {
    if (QApplication* pApp = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *pApp;
    static int iArgc = 1;
    static char szArg0[] = "velk_test_ui";
    static char* vArgv[] = {szArg0, nullptr};
    // Lives until the process ends; destroying it after the tests gains nothing.
    QApplication* pApp = new QApplication(iArgc, vArgv);
    // Tests close the main window without ending anything.
    QApplication::setQuitOnLastWindowClosed(false);
    return *pApp;
}

// Turns the event loop until Done() holds or iTimeoutMS has passed; the
// result is Done() at the end.
inline bool WaitUntil(const std::function<bool()>& Done, int iTimeoutMS = 10000) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > iTimeoutMS)
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

// Turns the event loop for iMS milliseconds.
inline void Spin(int iMS) {
    WaitUntil([] { return false; }, iMS);
}

// Runs Act on Dialog as soon as Dialog is the active modal widget (that is,
// inside its exec()), polling for at most iTimeoutMS. Set up before the call
// that opens the dialog; the returned flag tells whether Act ran.
inline std::shared_ptr<bool> WhenModal(QWidget* Dialog, std::function<void(QWidget*)> Act,
                                       int iTimeoutMS = 15000) {
    auto pbDone = std::make_shared<bool>(false);
    auto* Poll = new QTimer();
    auto Clock = std::make_shared<QElapsedTimer>();
    Clock->start();
    QPointer<QWidget> Target(Dialog);
    Poll->setInterval(10);
    QObject::connect(Poll, &QTimer::timeout, Poll, [=] {
        if (Target.isNull() || Clock->elapsed() > iTimeoutMS) {
            Poll->stop();
            Poll->deleteLater();
            return;
        }
        if (QApplication::activeModalWidget() != Target.data() || !Target->isVisible())
            return;
        Poll->stop();
        Poll->deleteLater();
        *pbDone = true;
        Act(Target.data());
    });
    Poll->start();
    return pbDone;
}

// Runs a program to its end (bounded), turning the event loop meanwhile so
// that the window keeps handling what the program does to it; true when it
// exited with 0.
inline bool RunProgram(const QString& sProgram, const QStringList& vArgs, const QString& sDisplay = QString(),
                       QByteArray* pOutput = nullptr, int iTimeoutMS = 30000) {
    QProcess Proc;
    if (!sDisplay.isEmpty()) {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        Env.insert(QStringLiteral("DISPLAY"), sDisplay);
        Proc.setProcessEnvironment(Env);
    }
    Proc.start(sProgram, vArgs);
    if (!Proc.waitForStarted(5000))
        return false;
    const bool bDone = WaitUntil([&] { return Proc.state() == QProcess::NotRunning; }, iTimeoutMS);
    if (!bDone) {
        Proc.kill();
        Proc.waitForFinished(3000);
        return false;
    }
    if (pOutput != nullptr)
        *pOutput = Proc.readAllStandardOutput();
    return Proc.exitStatus() == QProcess::NormalExit && Proc.exitCode() == 0;
}

// --- input, as the window system would deliver it ---
// (The QtTest library is not linked into this program; QtGui exports the
// same entry points QtTest's helpers use.)

// A key event sent straight to Target (propagating to its parents when it
// ignores it).
inline void SendKey(QWidget* Target, QEvent::Type Type, int iKey, Qt::KeyboardModifiers Modifiers = {},
                    const QString& sText = QString(), bool bAutoRepeat = false) {
    QKeyEvent Event(Type, iKey, Modifiers, sText, bAutoRepeat);
    QApplication::sendEvent(Target, &Event);
}

inline void KeyClick(QWidget* Target, int iKey, Qt::KeyboardModifiers Modifiers = {},
                     const QString& sText = QString()) {
    SendKey(Target, QEvent::KeyPress, iKey, Modifiers, sText);
    SendKey(Target, QEvent::KeyRelease, iKey, Modifiers, sText);
}

// Types sText into Target one character at a time.
inline void KeyClicks(QWidget* Target, const QString& sText) {
    for (const QChar c : sText) {
        const QChar cUpper = c.toUpper();
        const int iKey = cUpper.unicode() < 0x80 ? cUpper.unicode() : int(Qt::Key_unknown);
        KeyClick(Target, iKey, c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

// A key event through the window system to whatever has the keyboard in
// Target's window (the focus widget, or the window itself).
inline void WindowKey(QWidget* Target, QEvent::Type Type, int iKey, Qt::KeyboardModifiers Modifiers = {},
                      const QString& sText = QString()) {
    qt_handleKeyEvent(Target->window()->windowHandle(), Type, iKey, Modifiers, sText, false, 1);
}

// A mouse event through the window system at a position of Target, so that
// QGuiApplication::mouseButtons() follows it as with a real mouse. The
// window must be shown.
inline void WindowMouse(QWidget* Target, QEvent::Type Type, Qt::MouseButton Button, Qt::MouseButtons Held,
                        const QPointF& ptPos) {
    static int iTimestamp = 0;
    // Far apart in time, so that two presses never make a double click.
    iTimestamp += 1000;
    QWidget* Top = Target->window();
    const QPointF ptLocal = QPointF(Target->mapTo(Top, QPoint(0, 0))) + ptPos;
    const QPointF ptGlobal = QPointF(Top->mapToGlobal(QPoint(0, 0))) + ptLocal;
    qt_handleMouseEvent(Top->windowHandle(), ptLocal, ptGlobal, Held, Button, Type, Qt::NoModifier,
                        iTimestamp);
}

inline bool WaitExposed(QWidget* Window) {
    return QTest::qWaitForWindowExposed(Window, 10000);
}
inline bool WaitActive(QWidget* Window) {
    return QTest::qWaitForWindowActive(Window, 10000);
}

// Creates the six forms in a fresh temporary working directory and frees
// them again; failure texts of the main window are collected instead of
// shown in a modal box.
class TFormsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(FTempDir.isValid());
        FOldDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(FTempDir.path()));
        PrepareSettings();
        CreateAppForms();
        ASSERT_NE(VelkVNCWnd, nullptr);
        VelkVNCWnd->ShowMessageHook = [this](const QString& sText) { vMessages.push_back(sText); };
    }

    void TearDown() override {
        FreeAppForms();
        // Frame threads and timers that ended delete themselves later.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QDir::setCurrent(FOldDir);
    }

    // Runs before the forms exist: a test may write VelkVNC.ini here.
    virtual void PrepareSettings() {}

    // The path of a file in the temporary working directory.
    QString TempPath(const QString& sName) const { return FTempDir.filePath(sName); }

    std::vector<QString> vMessages;

  private:
    QTemporaryDir FTempDir;
    QString FOldDir;
};

} // namespace uitest
