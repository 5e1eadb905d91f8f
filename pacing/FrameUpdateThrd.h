#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QThread>

class QTimer;
class TVNCProto;
class TViewTarget;

// Paces the viewer: one update request and one repaint per frame interval.
// What arrives between turns is read and repainted at once (ConsumeArrived,
// called by the owner when the transport says bytes have come), so a reply
// is shown when it is there rather than a turn later; the requests are
// still the turns' own (in the basic protocol, one a turn).
//
// The thread does no protocol work itself. Each step (the connection test
// at start, then per turn the full or incremental update followed by the
// repaint) is handed to the GUI thread and runs there while this thread
// waits; between
// turns this thread sleeps out the rest of the interval. So every call into
// vncCli and DrawPanel happens on the GUI thread, and this thread only reads
// the two atomics below, the clock and its own flags.
//
// Contract with the creator, all on the GUI thread (the thread the object is
// created on receives the steps and the termination notification; it needs a
// running event loop):
//   1. create it (not started), set the four fields, OnTerminate and
//      FreeOnTerminate, with vncCli connected and its pixel format and
//      encodings sent;
//   2. Start() it, once; a thread is never restarted;
//   3. Terminate() to ask it to end. That only requests the end: a step
//      already handed over still runs, and the notification follows later,
//      so the creator may disconnect vncCli at once (the remaining steps then
//      fail harmlessly). The creator does not wait for the end.
//   4. When the thread has ended, OnTerminate is called on the GUI thread
//      (from the event loop), then, with FreeOnTerminate, the object deletes
//      itself (deleteLater). The creator drops its pointer in OnTerminate.
//
// Shutdown: the GUI thread must never block waiting for this thread while a
// step is waiting for the GUI thread. Where the GUI thread has to be sure the
// thread is gone (the main window's destruction, before vncCli is freed) it
// calls TerminateAndWait(): that abandons pending steps instead of running
// them, joins the thread, delivers OnTerminate at once and, with
// FreeOnTerminate, deletes the object before returning.
//
// A thread object that was never started does not notify; its owner deletes
// it (or calls TerminateAndWait, which deletes it under FreeOnTerminate).
class TFrameUpdateThrd : public QThread {
    Q_OBJECT
  public:
    explicit TFrameUpdateThrd(QObject* pParent = nullptr);
    ~TFrameUpdateThrd() override;
    TFrameUpdateThrd(const TFrameUpdateThrd&) = delete;
    TFrameUpdateThrd& operator=(const TFrameUpdateThrd&) = delete;

    // --- fields, set by the creator before Start ---
    // The remote view repainted every turn; not owned.
    TViewTarget* DrawPanel = nullptr;
    // Length of one turn in milliseconds. The GUI thread may change it while
    // the thread runs; the change applies from the next turn's sleep on.
    std::atomic<uint32_t> iTargetFrameIntervalMS{50};
    // Set by the GUI thread to have the next turn ask for the whole frame
    // buffer instead of the changes; the thread clears it when it takes it.
    std::atomic<bool> bRefresh{false};
    // The connection whose update cycle is driven; not owned.
    TVNCProto* vncCli = nullptr;
    // Repaints come at most this often (the screen's refresh interval);
    // damage that comes sooner is painted together when the time is up.
    // 0: every read is repainted at once.
    std::atomic<uint32_t> iMinRepaintIntervalMS{0};

    // Called on the GUI thread once the thread has ended.
    std::function<void(TFrameUpdateThrd*)> OnTerminate;
    // Delete the object after OnTerminate.
    bool FreeOnTerminate = false;

    // Starts the thread; later calls do nothing.
    void Start();
    // Asks the thread to end at the top of its next turn; wakes it from its
    // sleep or pause. Any thread may call it.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // While paused the thread starts no new turn; a pause requested while a
    // step is waiting for the GUI thread takes effect when that turn is over.
    void Pause();
    void Resume();
    bool Paused() const;

    // GUI thread only: reads what has arrived between turns and repaints
    // its damage, so that a reply is shown as soon as it is there; the
    // turns keep sending the requests. Does nothing before the first turn
    // has run, while paused, inside a step or once the thread is ending. A
    // failed read ends the thread as a failed turn does. True when the read
    // stopped at its time budget with more to read: call again.
    bool ConsumeArrived();

    // GUI thread only: ends the thread without running pending steps, waits
    // for it, delivers OnTerminate (unless already delivered, or never
    // started) and, with FreeOnTerminate, deletes the object. Afterwards no
    // step of this thread can reach vncCli or DrawPanel. Called from inside
    // a step or from OnTerminate, where the object is still in use, it only
    // ends the thread and waits; notification and freeing then come from
    // the event loop as usual.
    void TerminateAndWait();

    // QThread::terminate would kill the thread wherever it stands (inside
    // the wait for a step, holding the lock); Terminate is the way to end it.
    void terminate() = delete;
    // Start keeps track of the start, which the shutdown relies on.
    void start(Priority = InheritPriority) = delete;

    // How long a turn that began Elapsed ago sleeps (TFrameTurns::RemainingSleep).
    static std::chrono::milliseconds RemainingSleep(std::chrono::steady_clock::duration Elapsed,
                                                    uint32_t iIntervalMS);

  protected:
    // The turn loop (Execute).
    void run() override;

  private:
    struct THandOver;
    using TStep = bool (TFrameUpdateThrd::*)();

    // The steps, run on the GUI thread. Their result says whether the
    // thread should go on.
    bool TestConnected();
    bool DoFullUpdate();
    bool DoIncrementalUpdate();
    bool DoRender();
    // A turn's update and its repaint, handed over as one step: the GUI
    // thread is woken once a turn. A failed update ends the thread after
    // the repaint, as a separate repaint step would have.
    bool DoFullTurn();
    bool DoIncrementalTurn();
    static TStep TurnStep(bool bIncremental);

    // Worker side: has the GUI thread run Step and waits for it. False when
    // the hand-over was abandoned by TerminateAndWait.
    bool HandOver(TStep Step, bool* pbResult = nullptr);
    // GUI side of a hand-over.
    void RunHandOver(const std::shared_ptr<THandOver>& pRequest);
    // Worker side: waits while paused; true when it waited.
    bool WaitWhilePaused();
    // Worker side: sleeps, waking early only for Terminate.
    void SleepFor(std::chrono::milliseconds Interval);
    // GUI side, after the thread has ended: the queued handler of finished,
    // and the delivery of OnTerminate (at most once).
    void NotifyTerminated();
    void DeliverNotification();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};

    // Guards the flags below; FWake signals every change of them.
    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FPaused = false;
    bool FAbandonHandOvers = false; // set by TerminateAndWait

    // GUI thread only.
    bool FNotified = false;
    bool FInCallback = false; // inside a step or OnTerminate
    bool FTurnsBegun = false; // the first turn's request has gone out
    std::chrono::steady_clock::time_point FLastRender;
    QTimer* FRepaintTimer = nullptr;
};
