/*
 * Stores, fetches and deletes one login per server by running a QtKeychain job and holding the
 * caller in a nested event loop until the job ends or the wait runs out. Read, Write and Remove
 * each build a job keyed by the server and pass it to Run, which turns the job's finished signal
 * into a TOutcome. They translate that into a lookup status or an error text, empty for success. A
 * timeout in Run sets FStuck, which all three check before creating a job.
 */
#include "keyring/QtKeychainKeyring.h"

#include <memory>

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "crypto/SecretBytes.h"

namespace {

// The secret: the user name, a NUL, the password, both UTF-8. A secret
// without a NUL (put there by other means) is a password alone.
QByteArray EncodeLogin(const TVNCCredentials& Login) {
    QByteArray Password = Login.sPassword.toUtf8();
    QByteArray Secret;
    // A UTF-16 unit takes at most three bytes in UTF-8, so the appends below fit without
    // reallocating, which would leave a partial copy of the secret in freed memory.
    Secret.reserve(Login.sUser.size() * 3 + 1 + Password.size());
    Secret += Login.sUser.toUtf8();
    Secret += '\0';
    Secret += Password;
    WipeSecret(Password.data(), size_t(Password.size()));
    return Secret;
}

TVNCCredentials DecodeLogin(const QByteArray& Secret) {
    // Only the first NUL splits: for bob, NUL, pw it is at 3, so the user is left(3) and the
    // password starts at 4. Later NULs stay in the password.
    const qsizetype iNul = Secret.indexOf('\0');
    if (iNul < 0)
        return {QString(), QString::fromUtf8(Secret)};
    return {QString::fromUtf8(Secret.left(iNul)), QString::fromUtf8(Secret.mid(iNul + 1))};
}

void WipeBytes(QByteArray& Bytes) {
    if (!Bytes.isEmpty())
        WipeSecret(Bytes.data(), size_t(Bytes.size()));
    Bytes.clear();
}

} // namespace

struct TQtKeychainKeyring::TOutcome {
    bool bEnded = false;
    // Stays an error until the handler stores the real result, so an unfinished job cannot read as
    // success.
    QKeychain::Error Error = QKeychain::OtherError;
    QString sError;
};

TQtKeychainKeyring::TQtKeychainKeyring(QString sService, int iWaitMS)
    : FService(std::move(sService)), FWaitMS(iWaitMS) {}

TQtKeychainKeyring::TOutcome TQtKeychainKeyring::Run(QKeychain::Job* Job,
                                                     const std::function<void(QKeychain::Job&)>& Capture) {
    // Shared with the finished handler, which the loop's end disconnects:
    // a job that ends late finds nobody listening.
    auto Outcome = std::make_shared<TOutcome>();
    QEventLoop Loop;
    QObject::connect(Job, &QKeychain::Job::finished, &Loop,
                     [&Loop, Outcome, &Capture](QKeychain::Job* Ended) {
                         Outcome->bEnded = true;
                         Outcome->Error = Ended->error();
                         Outcome->sError = Ended->errorString();
                         if (Capture)
                             Capture(*Ended);
                         Loop.quit();
                     });
    QTimer::singleShot(FWaitMS, &Loop, &QEventLoop::quit);
    // Should the job finish inside start(), quit() has no running loop to stop; the bEnded test
    // then skips an exec() that would last until the timer fires.
    Job->start();
    // User input waits: a click meanwhile could start another connect
    // inside this one.
    if (!Outcome->bEnded)
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!Outcome->bEnded) {
        FStuck = true;
        // Rounds up to whole seconds: 1500 ms is reported as 2 s.
        Outcome->sError =
            QStringLiteral("the keyring did not answer within %1 s").arg((FWaitMS + 999) / 1000);
    }
    return std::move(*Outcome);
}

TLoginKeyring::TLookup TQtKeychainKeyring::Read(const QString& sServer) {
    TLookup Lookup;
    if (FStuck) {
        Lookup.Status = TStatus::Unavailable;
        Lookup.sProblem = QStringLiteral("the keyring did not answer");
        return Lookup;
    }
    // The job frees itself once it has ended (also after a timeout here).
    auto* Job = new QKeychain::ReadPasswordJob(FService);
    Job->setKey(sServer);
    QByteArray Secret;
    const TOutcome Outcome = Run(Job, [&Secret](QKeychain::Job& Ended) {
        Secret = static_cast<QKeychain::ReadPasswordJob&>(Ended).binaryData();
    });
    if (Outcome.bEnded && Outcome.Error == QKeychain::NoError) {
        Lookup.Status = TStatus::Found;
        Lookup.Login = DecodeLogin(Secret);
    } else if (Outcome.bEnded && Outcome.Error == QKeychain::EntryNotFound) {
        Lookup.Status = TStatus::Missing;
    } else {
        Lookup.Status = TStatus::Unavailable;
        Lookup.sProblem = Outcome.sError;
    }
    WipeBytes(Secret);
    return Lookup;
}

QString TQtKeychainKeyring::Write(const QString& sServer, const TVNCCredentials& Login) {
    if (FStuck)
        return QStringLiteral("the keyring did not answer");
    auto* Job = new QKeychain::WritePasswordJob(FService);
    Job->setKey(sServer);
    QByteArray Secret = EncodeLogin(Login);
    Job->setBinaryData(Secret);
    WipeBytes(Secret);
    const TOutcome Outcome = Run(Job);
    return Outcome.bEnded && Outcome.Error == QKeychain::NoError ? QString() : Outcome.sError;
}

QString TQtKeychainKeyring::Remove(const QString& sServer) {
    if (FStuck)
        return QStringLiteral("the keyring did not answer");
    auto* Job = new QKeychain::DeletePasswordJob(FService);
    Job->setKey(sServer);
    const TOutcome Outcome = Run(Job);
    // An entry that was not there counts as removed, so removing twice is no error.
    const bool bGone =
        Outcome.bEnded && (Outcome.Error == QKeychain::NoError || Outcome.Error == QKeychain::EntryNotFound);
    return bGone ? QString() : Outcome.sError;
}
