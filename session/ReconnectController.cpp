/*
 * Counts down in one-second ticks to the next connection attempt. Schedule raises the attempt
 * number and starts the timer, Tick ends the wait with OnAttempt, and Cancel or Succeeded resets
 * the count.
 */
#include "session/ReconnectController.h"

#include <algorithm>

TReconnectController::TReconnectController(QObject* parent) : QObject(parent) {
    FTick.setInterval(1000);
    connect(&FTick, &QTimer::timeout, this, [this] { Tick(); });
}

int TReconnectController::DelayForAttempt(int iAttempt) {
    if (iAttempt <= 1)
        return 1;
    if (iAttempt > 5)
        return kMaxDelaySeconds;
    // Attempt 4 gives 1 << 3 = 8 seconds. Higher attempts than 5 have already returned, which
    // keeps the shift small.
    return std::min(1 << (iAttempt - 1), kMaxDelaySeconds);
}

void TReconnectController::Schedule() {
    ++FAttempt;
    FSecondsLeft = DelayForAttempt(FAttempt);
    FTick.start();
    if (OnCountdown)
        OnCountdown(FSecondsLeft);
}

void TReconnectController::Cancel() {
    FTick.stop();
    FAttempt = 0;
    FSecondsLeft = 0;
}

void TReconnectController::Succeeded() {
    Cancel();
}

void TReconnectController::Tick() {
    if (--FSecondsLeft > 0) {
        if (OnCountdown)
            OnCountdown(FSecondsLeft);
        return;
    }
    // Stopped before the callback, because OnAttempt may call Schedule and its new wait must keep
    // running.
    FTick.stop();
    if (OnAttempt)
        OnAttempt();
}
