// Running helper programs and the tool under test, bounded in time.
#include "support/ProgramRun.h"

#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one child process to its end while feeding its input and collecting both outputs. Run makes
// three pipes, spawns the program in a process group of its own, then serves all pipes from a
// single poll loop until both outputs close or the deadline passes. After that it waits for the
// exit status and kills what is left of the group. The results stay in the object's fields, where
// Describe turns them into text for a failed test.
extern char** environ;

namespace {

void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

bool TProgramRun::Run() {
    // Results of an earlier run are cleared first, so one object can be run repeatedly.
    bStarted = bTimedOut = false;
    iExitCode = -1;
    sOutput.clear();
    sError.clear();
    const auto tStart = std::chrono::steady_clock::now();

    // Close-on-exec keeps these descriptors out of the program; only the copies that dup2 makes at
    // 0, 1 and 2 survive the exec. If the program inherited the write end of its own input, it
    // would never see that input end.
    int InPipe[2], OutPipe[2], ErrPipe[2];
    if (pipe2(InPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(OutPipe, O_CLOEXEC) != 0) {
        close(InPipe[0]);
        close(InPipe[1]);
        return false;
    }
    if (pipe2(ErrPipe, O_CLOEXEC) != 0) {
        for (int fd : {InPipe[0], InPipe[1], OutPipe[0], OutPipe[1]})
            close(fd);
        return false;
    }

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    // Group 0 means a new group whose id is the child's pid, which is what makes kill(-Pid) below
    // reach its descendants too.
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&Attr, 0);

    std::vector<char*> vArgv;
    for (std::string& s : vArgs)
        vArgv.push_back(s.data());
    vArgv.push_back(nullptr);
    pid_t Pid = -1;
    // An empty vArgs would leave only the null terminator as program name, so it is reported as
    // EINVAL without spawning. posix_spawnp returns its error number directly, hence
    // strerror(iSpawnError) and not errno.
    const int iSpawnError =
        vArgs.empty() ? EINVAL : posix_spawnp(&Pid, vArgv[0], &Actions, &Attr, vArgv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    // The parent must drop the child's ends: while it held a write end of an output pipe, read
    // would never report the end of that output.
    close(InPipe[0]);
    close(OutPipe[1]);
    close(ErrPipe[1]);
    if (iSpawnError != 0) {
        for (int fd : {InPipe[1], OutPipe[0], ErrPipe[0]})
            close(fd);
        sError = std::string("cannot start: ") + std::strerror(iSpawnError);
        return false;
    }
    bStarted = true;

    // A program that exits without reading its input must not kill us.
    std::signal(SIGPIPE, SIG_IGN);
    int iInFd = InPipe[1];
    SetNonBlocking(iInFd);
    SetNonBlocking(OutPipe[0]);
    SetNonBlocking(ErrPipe[0]);
    size_t iWritten = 0;
    // With nothing to send, closing at once gives the program an immediate end of input.
    if (sInput.empty()) {
        close(iInFd);
        iInFd = -1;
    }

    const auto tDeadline = tStart + std::chrono::milliseconds(iTimeoutMS);
    int iOutFd = OutPipe[0], iErrFd = ErrPipe[0];
    // Input and outputs are served together, because a program blocked on a full output pipe may
    // stop reading its input. The loop ends only when every holder of the outputs has closed them,
    // including processes the program started.
    while (iOutFd >= 0 || iErrFd >= 0) {
        const auto tNow = std::chrono::steady_clock::now();
        if (tNow >= tDeadline) {
            bTimedOut = true;
            break;
        }
        pollfd Fds[3];
        int n = 0;
        if (iOutFd >= 0)
            Fds[n++] = {iOutFd, POLLIN, 0};
        if (iErrFd >= 0)
            Fds[n++] = {iErrFd, POLLIN, 0};
        if (iInFd >= 0)
            Fds[n++] = {iInFd, POLLOUT, 0};
        // The cast rounds down, so one is added: with 0.4 ms left poll waits 1 ms instead of
        // spinning with a wait of 0.
        const int iWaitMS =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - tNow).count()) + 1;
        if (poll(Fds, nfds_t(n), iWaitMS) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n; ++i) {
            if (Fds[i].revents == 0)
                continue;
            if (Fds[i].fd == iInFd) {
                const ssize_t w = write(iInFd, sInput.data() + iWritten, sInput.size() - iWritten);
                if (w > 0)
                    iWritten += size_t(w);
                // The program has closed its input (EPIPE) or the pipe failed: the rest is dropped
                // by counting it as written, which closes the descriptor just below.
                if (w < 0 && errno != EAGAIN && errno != EINTR)
                    iWritten = sInput.size();
                if (iWritten == sInput.size()) {
                    close(iInFd);
                    iInFd = -1;
                }
                continue;
            }
            char Buffer[4096];
            const ssize_t r = read(Fds[i].fd, Buffer, sizeof Buffer);
            if (r > 0) {
                (Fds[i].fd == iOutFd ? sOutput : sError).append(Buffer, size_t(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Setting the descriptor to -1 takes it out of the next poll and keeps the
                // clean-up after the loop from closing it twice.
                int& fd = Fds[i].fd == iOutFd ? iOutFd : iErrFd;
                close(fd);
                fd = -1;
            }
        }
    }
    for (int fd : {iInFd, iOutFd, iErrFd})
        if (fd >= 0)
            close(fd);

    // The output is closed, but the program may still be on its way out.
    int iStatus = 0;
    for (;;) {
        const pid_t r = waitpid(Pid, &iStatus, WNOHANG);
        if (r == Pid)
            break;
        if (r < 0 && errno != EINTR)
            break;
        // Either the poll loop already ran out of time or the program closed its outputs but keeps
        // running. After SIGKILL the blocking waitpid collects it.
        if (bTimedOut || std::chrono::steady_clock::now() >= tDeadline) {
            bTimedOut = true;
            kill(-Pid, SIGKILL);
            waitpid(Pid, &iStatus, 0);
            break;
        }
        usleep(2000);
    }
    // Nothing the program started may outlive the run.
    kill(-Pid, SIGKILL);
    dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    // A program ended by a signal keeps -1. Exit code 3 is still a completed run, so Run returns
    // true for it and the caller must check iExitCode itself.
    if (!bTimedOut && WIFEXITED(iStatus))
        iExitCode = WEXITSTATUS(iStatus);
    return !bTimedOut && iExitCode >= 0;
}

std::string TProgramRun::Describe() const {
    std::string s = "command:";
    for (const std::string& sArg : vArgs)
        s += " '" + sArg + "'";
    s += "\nexit code: " + std::to_string(iExitCode) + (bTimedOut ? " (timed out)" : "");
    s += "\nstdout: " + sOutput + "\nstderr: " + sError;
    return s;
}
