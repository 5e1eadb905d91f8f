// velkvnc-snapshot: saves the screen of a VNC server as a picture file.
//
//   velkvnc-snapshot [OPTIONS] SERVER OUTPUT
//
// Exit status 0 when the file was written, 1 on a failed run (with one line
// on standard error saying why), 2 on a usage error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>

#include "platform/StdinPassword.h"
#include "session/SshTunnel.h"
#include "tools/snapshot/SnapshotArgs.h"
#include "tools/snapshot/SnapshotSession.h"

namespace {

constexpr char kProgram[] = "velkvnc-snapshot";
// Extra time the run gets past --timeout before the watchdog ends it: the
// session checks the deadline itself between turns, and the watchdog is only
// for a read that a trickling server keeps alive.
constexpr unsigned kWatchdogGraceSeconds = 2;

char WatchdogMessage[160];
size_t iWatchdogMessageLength = 0;

extern "C" void WatchdogExpired(int) {
    TStdinPassword::RestoreTerminal();
    TSshTunnel::TerminateAllFromSignalHandler();
    (void)!write(STDERR_FILENO, WatchdogMessage, iWatchdogMessageLength);
    _exit(TSnapshotSession::kExitFailed);
}

// Ends the process with a one-line reason once iSeconds have passed, however
// long a blocking read would otherwise wait.
void ArmWatchdog(unsigned iSeconds, int iTimeoutSeconds) {
    const int n = std::snprintf(WatchdogMessage, sizeof WatchdogMessage, "%s: timed out after %d seconds\n",
                                kProgram, iTimeoutSeconds);
    iWatchdogMessageLength = n > 0 ? std::min(size_t(n), sizeof WatchdogMessage - 1) : 0;
    struct sigaction Action {};
    Action.sa_handler = WatchdogExpired;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGALRM, &Action, nullptr);
    alarm(iSeconds);
}

void DisarmWatchdog() {
    alarm(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> vArgs(argv + (argc > 0 ? 1 : 0), argv + argc);
    const TSnapshotArgs::TResult Args = TSnapshotArgs::Parse(vArgs);
    switch (Args.Action) {
    case TSnapshotArgs::TAction::Help:
        std::fputs(TSnapshotArgs::UsageText(kProgram).c_str(), stdout);
        return TSnapshotSession::kExitSaved;
    case TSnapshotArgs::TAction::UsageError:
        std::fprintf(stderr, "%s: %s\n\n%s", kProgram, Args.sError.c_str(),
                     TSnapshotArgs::UsageText(kProgram).c_str());
        return TSnapshotSession::kExitUsage;
    case TSnapshotArgs::TAction::Run:
        break;
    }

    // Qt's image writers load their format plug-ins through the application
    // object; no GUI is needed.
    int iQtArgc = 1;
    char sQtProgram[] = "velkvnc-snapshot";
    char* QtArgv[] = {sQtProgram, nullptr};
    QCoreApplication App(iQtArgc, QtArgv);

    TSnapshotSession Session(Args.Options, [] { return TStdinPassword::ReadLine(); });
    Session.OnBeforeSave = DisarmWatchdog;
    ArmWatchdog(unsigned(Args.Options.iTimeoutSeconds) + kWatchdogGraceSeconds, Args.Options.iTimeoutSeconds);
    const TSnapshotSession::TOutcome Outcome = Session.Run();
    DisarmWatchdog();

    if (Outcome.iExitCode != TSnapshotSession::kExitSaved)
        std::fprintf(stderr, "%s: %s\n", kProgram, Outcome.sReason.c_str());
    if (Args.Options.bStats)
        std::fprintf(stderr, "%s: stats: bytes %lld frames %lld\n", kProgram,
                     static_cast<long long>(Outcome.iBytesReceived),
                     static_cast<long long>(Outcome.iFramesReceived));
    return Outcome.iExitCode;
}
