#pragma once

// A Secret Service of the test's own: a private D-Bus session bus and
// gnome-keyring-daemon on it, with HOME and the XDG folders of the process
// pointed at a temporary folder, so that nothing reaches the user's
// keyring or files. The bus knows no services to start by itself: without
// the keyring daemon there is no Secret Service at all.
//
// One per process, made on first use (Get), before anything in the process
// has used D-Bus: GLib keeps its session bus connection for the process's
// lifetime and ends the process when that bus goes away. So the bus lives
// as long as the process: a watchdog shell holds the daemons and ends them
// once the process is gone (its end of a pipe closes), whatever way it ends.
//
//     if (!TPrivateSecretService::Available(&sMissing))
//         GTEST_SKIP() << "not installed: " << sMissing;
//     TPrivateSecretService& Service = TPrivateSecretService::Get();
//     ASSERT_TRUE(Service.Ready()) << Service.Error();

#include <sys/types.h>

#include <string>

class TPrivateSecretService {
  public:
    // Whether dbus-daemon, dbus-send and gnome-keyring-daemon are installed;
    // the missing ones go to *pMissing.
    static bool Available(std::string* pMissing = nullptr);
    static TPrivateSecretService& Get();

    bool Ready() const { return FReady; }
    const std::string& Error() const { return FError; }
    // The temporary HOME (also holding the XDG folders and the bus socket).
    const std::string& Home() const { return FHome; }

    // Freezes (SIGSTOP) or thaws (SIGCONT) the keyring daemon: its name
    // stays on the bus, its answers do not come.
    void Freeze(bool bFrozen);
    // Ends the keyring daemon for good: there is no Secret Service then.
    void StopKeyring();
    bool KeyringRunning() const { return FKeyringPid > 0; }

  private:
    TPrivateSecretService();
    bool Start();

    bool FReady = false;
    std::string FError;
    std::string FDir;
    std::string FHome;
    pid_t FKeyringPid = 0;
};
