#pragma once

#include <functional>

#include <QString>

#include "session/LoginKeyring.h"

namespace QKeychain {
class Job;
}

// The login keyring of the desktop (the Secret Service, or KWallet)
// through QtKeychain: one secret per server under the service name, the
// server's "host:port" as its key, holding the user name and the password.
// Nothing is ever written anywhere else, even when no keyring service is
// running.
//
// QtKeychain works asynchronously; each call here turns an event loop
// (without user input) until its job ends, for iWaitMS at most. A job that
// did not end in time is left to end (and delete itself) later, and the
// keyring counts as unavailable from then on: every later call answers at
// once instead of queueing behind it.
class TQtKeychainKeyring : public TLoginKeyring {
  public:
    static constexpr int kDefaultWaitMS = 5000;

    explicit TQtKeychainKeyring(QString sService = QStringLiteral("velkvnc"), int iWaitMS = kDefaultWaitMS);

    TLookup Read(const QString& sServer) override;
    QString Write(const QString& sServer, const TVNCCredentials& Login) override;
    QString Remove(const QString& sServer) override;

  private:
    struct TOutcome;
    // Starts Job and waits for its end; Capture runs on the finished job
    // before it is gone.
    TOutcome Run(QKeychain::Job* Job, const std::function<void(QKeychain::Job&)>& Capture = {});

    const QString FService;
    const int FWaitMS;
    // A job did not end in time: QtKeychain runs its jobs one at a time, so
    // every later one would wait behind it.
    bool FStuck = false;
};
