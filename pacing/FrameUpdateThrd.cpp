// The frame pacing thread: a clock that hands the update and repaint steps
// to the GUI thread once per frame interval.
#include "pacing/FrameUpdateThrd.h"

#include <QMetaObject>
#include <QTimer>

#include "pacing/FrameTurns.h"
#include "protocol/VNCProto.h"

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One step handed to the GUI thread. Shared by both sides, so that a request
// abandoned by TerminateAndWait stays valid for whichever side looks last.
// bDone and bResult are guarded by FLock.
struct TFrameUpdateThrd::THandOver {
    TStep Step = nullptr;
    bool bDone = false;
    bool bResult = false;
};

TFrameUpdateThrd::TFrameUpdateThrd(QObject* pParent) : QThread(pParent) {
    // finished is emitted on this thread as run() ends; queued, it reaches
    // the GUI thread (where this object lives) after run() has returned.
    connect(this, &QThread::finished, this, &TFrameUpdateThrd::NotifyTerminated, Qt::QueuedConnection);
    FRepaintTimer = new QTimer(this);
    FRepaintTimer->setSingleShot(true);
    connect(FRepaintTimer, &QTimer::timeout, this, [this] {
        if (!Terminated())
            DoRender();
    });
}

TFrameUpdateThrd::~TFrameUpdateThrd() {
    // Deleted while still running (by an owner that did not wait): end it
    // without running pending steps, since the object is going away.
    if (FStarted.load()) {
        {
            std::lock_guard<std::mutex> Lock(FLock);
            FAbandonHandOvers = true;
        }
        Terminate();
        wait();
    }
}

void TFrameUpdateThrd::Start() {
    if (FStarted.exchange(true))
        return;
    QThread::start();
}

void TFrameUpdateThrd::Terminate() {
    FTerminated.store(true);
    requestInterruption();
    {
        // Taking the lock orders the flag before a waiter's next check of it.
        std::lock_guard<std::mutex> Lock(FLock);
    }
    FWake.notify_all();
}

void TFrameUpdateThrd::Pause() {
    std::lock_guard<std::mutex> Lock(FLock);
    FPaused = true;
}

void TFrameUpdateThrd::Resume() {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FPaused = false;
    }
    FWake.notify_all();
}

bool TFrameUpdateThrd::Paused() const {
    std::lock_guard<std::mutex> Lock(FLock);
    return FPaused;
}

void TFrameUpdateThrd::TerminateAndWait() {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FAbandonHandOvers = true;
    }
    Terminate();
    FRepaintTimer->stop();
    if (!FStarted.load()) {
        if (FreeOnTerminate)
            delete this;
        return;
    }
    // Every wait of the worker also ends on FAbandonHandOvers or FTerminated,
    // and it needs nothing from this (GUI) thread to get there.
    wait();
    if (FInCallback) {
        // Called from inside a step or from OnTerminate: this object is still
        // in use further up the stack, so notification and freeing are left
        // to the queued finished handler.
        return;
    }
    DeliverNotification();
    // Deleted here rather than later: at program exit no event loop may run
    // again to do it.
    if (FreeOnTerminate)
        delete this;
}

std::chrono::milliseconds TFrameUpdateThrd::RemainingSleep(steady_clock::duration Elapsed,
                                                           uint32_t iIntervalMS) {
    return TFrameTurns::RemainingSleep(Elapsed, iIntervalMS);
}

void TFrameUpdateThrd::run() {
    bool bConnected = false;
    if (!HandOver(&TFrameUpdateThrd::TestConnected, &bConnected) || !bConnected)
        return;
    TFrameTurns Turns;
    // The first turn asks for the whole frame buffer whatever bRefresh says,
    // and takes the flag with it. Its request and the next turn's go out back
    // to back: there is no sleep before the loop.
    if (!HandOver(TurnStep(Turns.NextIncremental(bRefresh.exchange(false)))))
        return;
    steady_clock::time_point T = steady_clock::now();
    while (!Terminated()) {
        if (WaitWhilePaused())
            T = steady_clock::now();
        if (Terminated())
            break;
        // Taken and cleared in one step, so a refresh asked for while the
        // full update runs is not lost but serves the next turn.
        if (!HandOver(TurnStep(Turns.NextIncremental(bRefresh.exchange(false)))))
            break;
        const milliseconds Rest = RemainingSleep(steady_clock::now() - T, iTargetFrameIntervalMS.load());
        if (Rest.count() > 0)
            SleepFor(Rest);
        T = steady_clock::now();
    }
}

bool TFrameUpdateThrd::HandOver(TStep Step, bool* pbResult) {
    auto pRequest = std::make_shared<THandOver>();
    pRequest->Step = Step;
    {
        std::lock_guard<std::mutex> Lock(FLock);
        if (FAbandonHandOvers)
            return false;
    }
    // Queued to this object, which lives in the GUI thread. Should the object
    // be deleted first, Qt drops the call together with it.
    QMetaObject::invokeMethod(
        this, [this, pRequest] { RunHandOver(pRequest); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> Lock(FLock);
    FWake.wait(Lock, [&] { return pRequest->bDone || FAbandonHandOvers; });
    if (!pRequest->bDone)
        return false;
    if (pbResult)
        *pbResult = pRequest->bResult;
    return true;
}

void TFrameUpdateThrd::RunHandOver(const std::shared_ptr<THandOver>& pRequest) {
    {
        std::lock_guard<std::mutex> Lock(FLock);
        if (FAbandonHandOvers)
            return;
    }
    bool bResult = false;
    FInCallback = true;
    try {
        bResult = (this->*(pRequest->Step))();
    } catch (...) {
        // The protocol object reports failures by its results; anything that
        // still escapes ends the thread rather than the event loop.
        Terminate();
    }
    FInCallback = false;
    {
        std::lock_guard<std::mutex> Lock(FLock);
        pRequest->bDone = true;
        pRequest->bResult = bResult;
    }
    FWake.notify_all();
}

bool TFrameUpdateThrd::WaitWhilePaused() {
    std::unique_lock<std::mutex> Lock(FLock);
    if (!FPaused || Terminated())
        return false;
    FWake.wait(Lock, [this] { return !FPaused || Terminated() || FAbandonHandOvers; });
    return true;
}

void TFrameUpdateThrd::SleepFor(milliseconds Interval) {
    const steady_clock::time_point Deadline = steady_clock::now() + Interval;
    std::unique_lock<std::mutex> Lock(FLock);
    FWake.wait_until(Lock, Deadline, [this] { return Terminated(); });
}

void TFrameUpdateThrd::NotifyTerminated() {
    if (FNotified)
        return; // TerminateAndWait got there first
    DeliverNotification();
    if (FreeOnTerminate)
        deleteLater();
}

void TFrameUpdateThrd::DeliverNotification() {
    if (FNotified)
        return;
    FNotified = true;
    wait();             // finished comes just before the thread is fully gone
    FInCallback = true; // a TerminateAndWait from OnTerminate must not free us
    if (OnTerminate)
        OnTerminate(this);
    FInCallback = false;
}

bool TFrameUpdateThrd::TestConnected() {
    return vncCli && vncCli->Connected();
}

bool TFrameUpdateThrd::DoFullUpdate() {
    const bool bOK = vncCli && vncCli->UpdateFrameBuffer(0, 0, vncCli->Width(), vncCli->Height(), false);
    if (!bOK)
        Terminate();
    return bOK;
}

bool TFrameUpdateThrd::DoIncrementalUpdate() {
    const bool bOK = vncCli && vncCli->UpdateFrameBuffer(0, 0, vncCli->Width(), vncCli->Height(), true);
    if (!bOK)
        Terminate();
    return bOK;
}

TFrameUpdateThrd::TStep TFrameUpdateThrd::TurnStep(bool bIncremental) {
    return bIncremental ? &TFrameUpdateThrd::DoIncrementalTurn : &TFrameUpdateThrd::DoFullTurn;
}

bool TFrameUpdateThrd::DoFullTurn() {
    DoFullUpdate();
    FTurnsBegun = true;
    return DoRender();
}

bool TFrameUpdateThrd::DoIncrementalTurn() {
    DoIncrementalUpdate();
    return DoRender();
}

bool TFrameUpdateThrd::DoRender() {
    if (!vncCli || !DrawPanel)
        return true;
    // A render without anything to paint only tells the view the turn is
    // over; it is neither held back nor counted as a repaint.
    if (vncCli->RenderPending()) {
        const steady_clock::time_point Now = steady_clock::now();
        const milliseconds MinInterval(iMinRepaintIntervalMS.load());
        if (MinInterval.count() > 0 && Now - FLastRender < MinInterval) {
            // Painted a moment ago: this damage is painted with whatever
            // more comes until the interval is up.
            if (!FRepaintTimer->isActive())
                FRepaintTimer->start(std::chrono::ceil<milliseconds>(MinInterval - (Now - FLastRender)));
            return true;
        }
        FRepaintTimer->stop();
        FLastRender = Now;
    }
    vncCli->RenderFrameBuffer(DrawPanel);
    return true;
}

bool TFrameUpdateThrd::ConsumeArrived() {
    if (!FTurnsBegun || FInCallback || Terminated() || Paused() || !vncCli)
        return false;
    {
        std::lock_guard<std::mutex> Lock(FLock);
        if (FAbandonHandOvers)
            return false;
    }
    FInCallback = true;
    bool bMore = false;
    try {
        if (vncCli->ReadArrived())
            bMore = vncCli->MoreArrived();
        else
            Terminate();
        DoRender();
    } catch (...) {
        Terminate();
    }
    FInCallback = false;
    return bMore && !Terminated();
}
