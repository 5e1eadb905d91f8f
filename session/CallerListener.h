#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QString>

class QSocketNotifier;
class TByteSource;
class TSocketListener;

// The port a window listens on for servers that call it (listen mode): the
// listening socket, watched by the event loop. Each caller is taken at once
// and held until the owner answers it (TakeCaller) or turns it away
// (RefuseCaller); a caller arriving while one is held is closed.
//
// GUI thread only.
class TCallerListener : public QObject {
    Q_OBJECT
  public:
    explicit TCallerListener(QObject* pParent = nullptr);
    ~TCallerListener() override;
    TCallerListener(const TCallerListener&) = delete;
    TCallerListener& operator=(const TCallerListener&) = delete;

    // Listens on sAddress:iPort (sAddress empty: every address; iPort 0: a
    // free port), ending any earlier listening. An empty text when
    // listening, else why not ("Port 5500 is in use: ...").
    QString Listen(const QString& sAddress, int iPort);
    void Stop();
    bool Listening() const { return FListener != nullptr; }
    // The port listened on; 0 when not listening.
    int Port() const;

    // A caller that is waiting to be answered.
    struct TCaller {
        std::unique_ptr<TByteSource> Source;
        QString sHost;
        int iPort = 0;
    };
    bool CallerWaiting() const { return FWaiting.Source != nullptr; }
    // The waiting caller, handed over; no Source when none waits.
    TCaller TakeCaller();
    // Closes the waiting caller's connection.
    void RefuseCaller();

  signals:
    // A caller is waiting (CallerWaiting).
    void callerArrived();

  private:
    void TakeIncoming();

    std::unique_ptr<TSocketListener> FListener;
    QSocketNotifier* FNotifier = nullptr;
    TCaller FWaiting;
};
