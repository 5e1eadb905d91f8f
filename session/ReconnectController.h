#pragma once

#include <functional>

#include <QObject>
#include <QTimer>

// Tries a connection the server ended again, with back-off: the n-th attempt
// in a row waits DelayForAttempt(n) seconds (1, 2, 4, 8, 16, then 30). Each
// second of the wait is reported for a countdown; Cancel stops it, and a
// successful attempt resets the back-off.
class TReconnectController : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxDelaySeconds = 30;

    explicit TReconnectController(QObject* parent = nullptr);

    // Seconds before attempt iAttempt (counted from 1).
    static int DelayForAttempt(int iAttempt);

    // Starts the wait before the next attempt.
    void Schedule();
    // Stops waiting; the next Schedule starts at 1 s again.
    void Cancel();
    // The last attempt connected: the next loss starts at 1 s again.
    void Succeeded();
    bool Waiting() const { return FTick.isActive(); }
    int SecondsLeft() const { return FSecondsLeft; }
    int Attempt() const { return FAttempt; }

    // Once a second while waiting (also at the start), with the seconds left.
    std::function<void(int iSecondsLeft)> OnCountdown;
    // When the wait is over: the owner makes the attempt and calls
    // Succeeded, or Schedule for the next one.
    std::function<void()> OnAttempt;

  private:
    void Tick();

    QTimer FTick;
    int FAttempt = 0;
    int FSecondsLeft = 0;
};
