/*
 * Follows one login attempt at a time: BeginAttempt clears the state, Recall and NoteTyped record
 * where the login came from, and EndAttempt writes or removes the kept one accordingly. FBroken
 * alone outlasts the attempt and shuts the keyring out through Usable.
 */
#include "session/LoginKeyring.h"

void TKeyringLogins::BeginAttempt(const QString& sServer, bool bUse) {
    ForgetAttempt();
    FServer = sServer;
    FUse = bUse;
}

std::optional<TVNCCredentials> TKeyringLogins::Recall(bool bUserNeeded) {
    if (!Usable() || FAsked)
        return std::nullopt;
    // Set before the outcome is known, so a second question in the same attempt gets no kept
    // login.
    FAsked = true;
    TLoginKeyring::TLookup Lookup = FKeyring->Read(FServer);
    if (Lookup.Status == TLoginKeyring::TStatus::Unavailable)
        NoteProblem(Lookup.sProblem);
    // A login passed over for its missing user name leaves FRecalled false, so EndAttempt does not
    // remove it when the attempt fails.
    if (Lookup.Status != TLoginKeyring::TStatus::Found || (bUserNeeded && Lookup.Login.sUser.isEmpty())) {
        Lookup.Login.sPassword.fill(QChar(0));
        return std::nullopt;
    }
    FRecalled = true;
    return std::move(Lookup.Login);
}

void TKeyringLogins::NoteTyped(const TVNCCredentials& Login) {
    if (!Usable())
        return;
    // Overwrites the earlier password's characters before the new answer takes its place.
    if (FTyped)
        FTyped->sPassword.fill(QChar(0));
    FTyped = Login;
}

void TKeyringLogins::EndAttempt(bool bConnected, bool bCancelled) {
    if (Usable()) {
        if (bConnected && FTyped && !FTyped->sPassword.isEmpty()) {
            // A new login that works replaces whatever was kept.
            if (const QString sProblem = FKeyring->Write(FServer, *FTyped); !sProblem.isEmpty())
                NoteProblem(sProblem);
        } else if (!bConnected && !bCancelled && FRecalled) {
            if (const QString sProblem = FKeyring->Remove(FServer); !sProblem.isEmpty())
                NoteProblem(sProblem);
        }
    }
    ForgetAttempt();
}

void TKeyringLogins::NoteProblem(const QString& sProblem) {
    if (FBroken)
        return;
    // Set before the report, so Usable is already false if FReport leads back into this class.
    FBroken = true;
    if (FReport)
        FReport(sProblem);
}

void TKeyringLogins::ForgetAttempt() {
    if (FTyped)
        FTyped->sPassword.fill(QChar(0));
    FTyped.reset();
    FAsked = false;
    FRecalled = false;
    FUse = false;
}
