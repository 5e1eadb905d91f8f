#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "protocol/Encryption.h"

// Where logins are kept between runs: a secret store outside every file of
// the viewer (the desktop's keyring), one login per server, keyed by
// "host:port". Every call may wait on another process, but only for a
// bounded time; GUI thread only.
class TLoginKeyring {
  public:
    enum class TStatus {
        Found,
        Missing,
        // The store cannot be asked (no keyring service, locked, no answer
        // in time); sProblem says why.
        Unavailable,
    };
    struct TLookup {
        TStatus Status = TStatus::Missing;
        // Found: the login; the user name is empty when it was kept for a
        // password-only login.
        TVNCCredentials Login;
        QString sProblem;
    };

    virtual ~TLoginKeyring() = default;
    virtual TLookup Read(const QString& sServer) = 0;
    // Both return an empty text when done, else why not.
    virtual QString Write(const QString& sServer, const TVNCCredentials& Login) = 0;
    virtual QString Remove(const QString& sServer) = 0;
};

// The keyring's part in the attempts of one connection: a login kept for
// the server answers the password question without asking; a login the
// user typed is kept once the server took it; a kept login the server
// refused is dropped, so that the next attempt asks instead of trying it
// again. A keyring that cannot be used is reported once (Report) and not
// asked again during this run, so a refused login it could not drop is not
// recalled either.
//
// GUI thread only.
class TKeyringLogins {
  public:
    explicit TKeyringLogins(std::function<void(const QString&)> Report) : FReport(std::move(Report)) {}
    ~TKeyringLogins() { ForgetAttempt(); }
    TKeyringLogins(const TKeyringLogins&) = delete;
    TKeyringLogins& operator=(const TKeyringLogins&) = delete;

    // The store; nullptr: none. Not owned.
    void SetKeyring(TLoginKeyring* pKeyring) { FKeyring = pKeyring; }

    // An attempt at sServer begins; with bUse false it takes nothing from the
    // keyring and gives nothing to it.
    void BeginAttempt(const QString& sServer, bool bUse);
    // The login kept for the server, once per attempt; with bUserNeeded only
    // one that has a user name.
    std::optional<TVNCCredentials> Recall(bool bUserNeeded);
    // What the user answered the attempt's question with.
    void NoteTyped(const TVNCCredentials& Login);
    // The attempt is over: bConnected, the server took the login; else
    // bCancelled tells a cancel from a failure.
    void EndAttempt(bool bConnected, bool bCancelled);

  private:
    bool Usable() const { return FUse && FKeyring != nullptr && !FBroken; }
    // Tells the keyring's trouble the first time; the keyring is left
    // alone for the rest of the run.
    void NoteProblem(const QString& sProblem);
    void ForgetAttempt();

    std::function<void(const QString&)> FReport;
    TLoginKeyring* FKeyring = nullptr;
    bool FBroken = false;

    QString FServer;
    bool FUse = false;
    bool FAsked = false;
    bool FRecalled = false;
    std::optional<TVNCCredentials> FTyped;
};
