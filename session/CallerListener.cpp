/*
 * Accepts incoming connections from the event loop and holds at most one of them for the owner.
 * The notifier wakes TakeIncoming, which empties the accept queue into FWaiting and signals
 * callerArrived; TakeCaller or RefuseCaller frees that place again. Stop also closes a caller
 * still held, and Listen starts with Stop.
 */
#include "session/CallerListener.h"

#include <exception>

#include <QSocketNotifier>

#include "transport/SocketListener.h"

TCallerListener::TCallerListener(QObject* pParent) : QObject(pParent) {}

TCallerListener::~TCallerListener() {
    Stop();
}

QString TCallerListener::Listen(const QString& sAddress, int iPort) {
    Stop();
    try {
        FListener = TSocketListener::Listen(sAddress.toStdString(), uint16_t(iPort));
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    FNotifier = new QSocketNotifier(FListener->Handle(), QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { TakeIncoming(); });
    return {};
}

void TCallerListener::Stop() {
    // The notifier goes before the listener, so that it never watches a socket that is already
    // closed.
    delete FNotifier;
    FNotifier = nullptr;
    FListener.reset();
    RefuseCaller();
}

int TCallerListener::Port() const {
    return FListener ? FListener->Port() : 0;
}

TCallerListener::TCaller TCallerListener::TakeCaller() {
    TCaller Caller = std::move(FWaiting);
    // Moving from the struct leaves its plain port number behind; the reset clears that too.
    FWaiting = {};
    return Caller;
}

void TCallerListener::RefuseCaller() {
    if (FWaiting.Source)
        FWaiting.Source->Close();
    FWaiting = {};
}

void TCallerListener::TakeIncoming() {
    if (!FListener)
        return;
    // Taking every caller at once keeps the socket from waking the loop
    // again and again while the one before is being answered.
    for (;;) {
        TSocketListener::TCaller Incoming;
        try {
            // A failed accept only ends this round: the listener and its notifier stay in place
            // for the next wake-up.
            Incoming = FListener->AcceptNow();
        } catch (const std::exception&) {
            return;
        }
        if (!Incoming.Source)
            return;
        // Tested afresh for each caller: once the one before has been taken or refused, the next
        // is held and announced as well.
        if (FWaiting.Source) {
            Incoming.Source->Close(); // one caller at a time
            continue;
        }
        FWaiting.Source = std::move(Incoming.Source);
        FWaiting.sHost = QString::fromStdString(Incoming.sHost);
        FWaiting.iPort = Incoming.iPort;
        emit callerArrived();
    }
}
