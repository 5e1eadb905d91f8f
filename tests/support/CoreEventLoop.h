#pragma once

// The event loop of test programs without widgets: one QCoreApplication for
// the whole program, and a bounded wait that keeps the loop turning, so that
// steps queued to this thread (a frame thread's hand-overs) and deferred
// deletions run while a test waits.

#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>

// The program's QCoreApplication, made on first use.
inline QCoreApplication& CoreTestApp() {
    static int argc = 1;
    static char sName[] = "velk_test";
    static char* argv[] = {sName, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Turns the event loop until Done() holds (true) or iTimeoutMS has passed
// (false).
inline bool RunEventLoopUntil(const std::function<bool()>& Done, int iTimeoutMS) {
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    CoreTestApp();
    const steady_clock::time_point tEnd = steady_clock::now() + milliseconds(iTimeoutMS);
    while (!Done()) {
        if (steady_clock::now() > tEnd)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}
