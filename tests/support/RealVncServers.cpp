/*
 * Starts a real VNC server on a free loopback port for a test and takes it down again. The
 * constructor makes a temporary folder and calls Start, which writes a password file if needed,
 * brings up Xvfb for x11vnc (Xvnc is its own display), then launches the server and waits until
 * its port accepts connections. Child processes run in their own groups and append to one log in
 * that folder, from which SetError quotes. The destructor stops the groups before it removes the
 * folder.
 */
#include "support/RealVncServers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Looks for an executable in each PATH folder, as posix_spawnp will later; empty entries are
// skipped, and an unset PATH falls back to /usr/bin:/bin.
bool InPath(const std::string& sProgram) {
    const char* sPath = std::getenv("PATH");
    std::stringstream ss(sPath ? sPath : "/usr/bin:/bin");
    std::string sDir;
    while (std::getline(ss, sDir, ':'))
        if (!sDir.empty() && access((sDir + "/" + sProgram).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Probes with a real connection that is closed at once without a word, so the server sees a
// short-lived client each time a probe succeeds.
bool PortAccepts(uint16_t iPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Addr.sin_port = htons(iPort);
    const bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
    close(fd);
    return bOk;
}

// Whether the process has ended. It is not reaped: while it stays a zombie
// its process group id cannot be reused, so the group may still be signalled.
bool Exited(pid_t Pid) {
    if (Pid <= 0)
        return true;
    // With WNOHANG, waitid also succeeds when nothing has ended yet. Info then keeps a si_pid of
    // 0, which differs from Pid, so the answer is false.
    siginfo_t Info{};
    // A failure, such as the pid no longer being a child of ours, counts as ended, so that loops
    // waiting on this function stop.
    if (waitid(P_PID, id_t(Pid), &Info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return Info.si_pid == Pid;
}

} // namespace

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname. The socket is closed before returning, so the port is not reserved; 0 means
// failure.
uint16_t FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t iLen = sizeof(Addr);
    uint16_t iPort = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&Addr), &iLen) == 0)
        iPort = ntohs(Addr.sin_port);
    close(fd);
    return iPort;
}

// Lists the absent programs separated by commas, for example "Xvfb, x11vnc" when both are missing.
// *pMissing is overwritten even when nothing is missing, and becomes empty then.
bool TRealVncServer::Available(TKind Kind, std::string* pMissing) {
    const std::vector<std::string> vNeeded = Kind == TKind::X11vnc
                                                 ? std::vector<std::string>{"Xvfb", "x11vnc"}
                                                 : std::vector<std::string>{"Xvnc", "vncpasswd"};
    std::string sMissing;
    for (const std::string& s : vNeeded)
        if (!InPath(s))
            sMissing += (sMissing.empty() ? "" : ", ") + s;
    if (pMissing)
        *pMissing = sMissing;
    return sMissing.empty();
}

// Failures do not throw: they leave their reason in FError. Without a temporary folder nothing is
// started, as the log and password file have nowhere to go.
TRealVncServer::TRealVncServer(TOptions Options) : FOptions(std::move(Options)) {
    char sTemplate[] = "/tmp/velk-vnc-XXXXXX";
    if (!mkdtemp(sTemplate)) {
        FError = "cannot create a temporary directory";
        return;
    }
    FTempDir = sTemplate;
    FLogPath = FTempDir + "/server.log";
    FReady = Start();
}

// The VNC server goes first because x11vnc is a client of the Xvfb display. StopGroup ignores pids
// that are not positive, so this also works after a start that failed halfway.
TRealVncServer::~TRealVncServer() {
    StopGroup(FServer);
    StopGroup(FXvfb);
    if (!FTempDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FTempDir, ec);
    }
}

// Reads the file anew on each call, so output written since the last call is included; a log that
// does not exist yet gives an empty string.
std::string TRealVncServer::Log() const {
    std::ifstream f(FLogPath);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void TRealVncServer::SetError(const std::string& sWhat) {
    std::string sLog = Log();
    // Keeps the end of a long log, where the cause of a failure usually stands: of 10000 bytes the
    // last 4000 remain, after "...".
    if (sLog.size() > 4000)
        sLog = "..." + sLog.substr(sLog.size() - 4000);
    FError = sWhat + "\n--- server output ---\n" + sLog;
}

bool TRealVncServer::Start() {
    if (!Available(FOptions.Kind)) {
        SetError("the server programs are not installed");
        return false;
    }
    // The password file must exist before the launch, since its path goes on the server's command
    // line. An empty password skips it and the server runs without authentication.
    if (!FOptions.sPassword.empty() && !MakePasswordFile())
        return false;
    // Xvfb is started once, outside the retries: its display does not depend on the port, so each
    // x11vnc attempt reuses it.
    if (FOptions.Kind == TKind::X11vnc && !StartXvfb())
        return false;
    // The port is free when chosen but may be taken before the server binds
    // it: try again with another one.
    for (int iAttempt = 0; iAttempt < 3; ++iAttempt) {
        FPort = FreeLoopbackPort();
        if (FPort == 0) {
            SetError("no free port on 127.0.0.1");
            return false;
        }
        const bool bStarted = FOptions.Kind == TKind::X11vnc ? StartX11vnc() : StartXvnc();
        if (bStarted && WaitForPort(FServer))
            return true;
        // Ends the failed attempt and resets FServer to -1 before the next one overwrites it;
        // otherwise the old process would be lost to the destructor.
        StopGroup(FServer);
    }
    // A failed spawn of x11vnc sets no error of its own. A more precise message from an earlier
    // step is kept.
    if (FError.empty())
        SetError("the VNC server did not start");
    return false;
}

bool TRealVncServer::MakePasswordFile() {
    FPasswordFile = FTempDir + "/passwd";
    if (FOptions.Kind == TKind::X11vnc) {
        // x11vnc writes the file itself, so the ordinary Spawn will do, and what it prints lands
        // in the log that SetError quotes.
        pid_t Pid = Spawn({"x11vnc", "-storepasswd", FOptions.sPassword, FPasswordFile});
        if (ExitCode(Pid) != 0) {
            SetError("x11vnc -storepasswd failed");
            return false;
        }
        return true;
    }
    // vncpasswd -f reads the password on standard input and writes the
    // obfuscated file to standard output.
    const std::string sInput = FTempDir + "/passwd.in";
    {
        // The inner block closes the stream, which flushes the password to disk before vncpasswd
        // opens the file.
        std::ofstream f(sInput);
        f << FOptions.sPassword << "\n";
    }
    // Spawn cannot be used here, as it ties input to /dev/null and output to the log. This child
    // needs both as files of their own, and only its error output goes to the log.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, sInput.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, FPasswordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&Actions, 2, FLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&Attr, 0);
    char sProgram[] = "vncpasswd", sFlag[] = "-f";
    char* vArgv[] = {sProgram, sFlag, nullptr};
    pid_t Pid = -1;
    // ExitCode turns a pid of -1 into exit code -1, so a failed spawn ends in the same error as a
    // failing vncpasswd.
    if (posix_spawnp(&Pid, "vncpasswd", &Actions, &Attr, vArgv, environ) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    if (ExitCode(Pid) != 0) {
        SetError("vncpasswd -f failed");
        return false;
    }
    return true;
}

// Starts a program with no input and both outputs appended to the log, and returns its pid or -1.
// It does not wait: the caller has to pass the pid to ExitCode or StopGroup, which reap it.
pid_t TRealVncServer::Spawn(const std::vector<std::string>& vArgs, int iKeepFd) {
    (void)iKeepFd; // inherited as it is: the caller opened it without close-on-exec
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, FLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order, so descriptor 1 is already the log here and errors join it.
    // O_APPEND lets several processes write to the log without overwriting one another.
    posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    posix_spawnattr_t Attr;
    posix_spawnattr_init(&Attr);
    // A group of its own, so that the destructor can end it with everything
    // it started.
    posix_spawnattr_setflags(&Attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&Attr, 0);

    // argv wants writable, NUL-terminated strings while vArgs is const, hence the copies. The
    // pointers are collected in a second pass, once vStore has stopped growing.
    std::vector<std::vector<char>> vStore;
    std::vector<char*> vArgv;
    for (const std::string& s : vArgs) {
        vStore.emplace_back(s.begin(), s.end());
        vStore.back().push_back('\0');
    }
    for (auto& v : vStore)
        vArgv.push_back(v.data());
    vArgv.push_back(nullptr);

    pid_t Pid = -1;
    const int iErr = posix_spawnp(&Pid, vArgv[0], &Actions, &Attr, vArgv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attr);
    return iErr == 0 ? Pid : -1;
}

// Reads the number an X server writes to its -displayfd pipe and stores it in FDisplay. The caller
// must have closed its own copy of the write end, or the end of the pipe would never show here.
bool TRealVncServer::ReadDisplayNumber(int iReadFd, pid_t Pid) {
    const auto tEnd = TClock::now() + std::chrono::milliseconds(FOptions.iStartTimeoutMS);
    std::string sText;
    while (TClock::now() < tEnd) {
        pollfd Fd = {iReadFd, POLLIN, 0};
        if (poll(&Fd, 1, 100) > 0) {
            char Buf[32];
            const ssize_t n = read(iReadFd, Buf, sizeof(Buf));
            if (n > 0) {
                sText.append(Buf, size_t(n));
                // The number may come in pieces: "1" followed by "02\n" is only taken as 102 once
                // the line feed is there.
                if (sText.find('\n') != std::string::npos) {
                    FDisplay = std::atoi(sText.c_str());
                    return true;
                }
                // Goes straight back to reading, so that the rest of a number already in the pipe
                // is read before the check for an ended process.
                continue;
            }
            if (n == 0)
                break; // the server closed the pipe without a number
        }
        // Reached when 100 ms passed without data or the read failed; a server that died is
        // noticed here without waiting for the full time limit.
        if (Exited(Pid))
            break;
    }
    return false;
}

bool TRealVncServer::StartXvfb() {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) {
        SetError("pipe failed");
        return false;
    }
    // Only the write end goes to the child.
    fcntl(Pipe[1], F_SETFD, 0);
    // Width, height and colour depth in Xvfb's notation: 800 by 600 gives "800x600x24".
    const std::string sScreen =
        std::to_string(FOptions.iWidth) + "x" + std::to_string(FOptions.iHeight) + "x24";
    FXvfb =
        Spawn({"Xvfb", "-displayfd", std::to_string(Pipe[1]), "-nolisten", "tcp", "-screen", "0", sScreen},
              Pipe[1]);
    // Closed before reading, so that Xvfb holds the only write end and its death shows as the end
    // of the pipe.
    close(Pipe[1]);
    const bool bOk = FXvfb > 0 && ReadDisplayNumber(Pipe[0], FXvfb);
    close(Pipe[0]);
    if (!bOk)
        SetError("Xvfb did not report a display");
    return bOk;
}

// Needs FDisplay from StartXvfb. True only means that the process was spawned; whether it listens
// is left to WaitForPort. Without -forever x11vnc would exit once its first client has left.
bool TRealVncServer::StartX11vnc() {
    std::vector<std::string> vArgs = {"x11vnc",
                                      "-display",
                                      ":" + std::to_string(FDisplay),
                                      "-localhost",
                                      "-listen",
                                      "127.0.0.1",
                                      "-noipv6",
                                      "-rfbport",
                                      std::to_string(FPort),
                                      "-forever",
                                      "-shared",
                                      "-desktop",
                                      FOptions.sDesktopName};
    if (FOptions.sPassword.empty()) {
        vArgs.push_back("-nopw");
    } else {
        vArgs.push_back("-rfbauth");
        vArgs.push_back(FPasswordFile);
    }
    vArgs.insert(vArgs.end(), FOptions.vExtraArgs.begin(), FOptions.vExtraArgs.end());
    FServer = Spawn(vArgs);
    return FServer > 0;
}

// Xvnc is X server and VNC server in one, so it needs no Xvfb and reports a display of its own,
// which each attempt stores in FDisplay. True means that this number has arrived; the port is
// still checked by WaitForPort.
bool TRealVncServer::StartXvnc() {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0) {
        SetError("pipe failed");
        return false;
    }
    // Clears close-on-exec on the write end alone, so Xvnc inherits it under the same number that
    // is passed to -displayfd.
    fcntl(Pipe[1], F_SETFD, 0);
    std::vector<std::string> vArgs = {"Xvnc",
                                      "-displayfd",
                                      std::to_string(Pipe[1]),
                                      "-nolisten",
                                      "tcp",
                                      "-interface",
                                      "127.0.0.1",
                                      "-localhost",
                                      "-rfbport",
                                      std::to_string(FPort),
                                      "-geometry",
                                      std::to_string(FOptions.iWidth) + "x" +
                                          std::to_string(FOptions.iHeight),
                                      "-depth",
                                      "24",
                                      "-desktop",
                                      FOptions.sDesktopName};
    if (FOptions.sPassword.empty()) {
        vArgs.insert(vArgs.end(), {"-SecurityTypes", "None"});
    } else {
        vArgs.insert(vArgs.end(), {"-SecurityTypes", "VncAuth", "-PasswordFile", FPasswordFile});
    }
    vArgs.insert(vArgs.end(), FOptions.vExtraArgs.begin(), FOptions.vExtraArgs.end());
    FServer = Spawn(vArgs, Pipe[1]);
    close(Pipe[1]);
    const bool bOk = FServer > 0 && ReadDisplayNumber(Pipe[0], FServer);
    close(Pipe[0]);
    if (!bOk)
        SetError("Xvnc did not report a display");
    return bOk;
}

// Tries the port every 50 ms and gives up early when the process ends, so a server that fails to
// bind costs little time before Start's next attempt.
bool TRealVncServer::WaitForPort(pid_t Pid) {
    const auto tEnd = TClock::now() + std::chrono::milliseconds(FOptions.iStartTimeoutMS);
    while (TClock::now() < tEnd) {
        if (PortAccepts(FPort))
            return true;
        if (Exited(Pid)) {
            SetError("the VNC server ended during start-up");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SetError("the VNC server did not listen on port " + std::to_string(FPort));
    return false;
}

// Waits for a short-lived helper and returns its exit status. A spawn that failed, a helper that
// overran iStartTimeoutMS and one killed by a signal all give -1, so callers need only compare
// with 0.
int TRealVncServer::ExitCode(pid_t Pid) {
    if (Pid <= 0)
        return -1;
    const auto tEnd = TClock::now() + std::chrono::milliseconds(FOptions.iStartTimeoutMS);
    while (!Exited(Pid) && TClock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Exited(Pid)) {
        // StopGroup has reaped the helper as well, so there is no status left to collect.
        StopGroup(Pid);
        return -1;
    }
    int iStatus = 0;
    // Does not block: Exited has seen the process end but left it unreaped, so its status is still
    // waiting here.
    if (waitpid(Pid, &iStatus, 0) != Pid || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
}

// Ends a whole process group, politely first and by force after at most five seconds. Pid is taken
// by reference and set to -1, so a second call does nothing and cannot signal a group that has
// since been given the same id.
void TRealVncServer::StopGroup(pid_t& Pid) {
    if (Pid <= 0)
        return;
    kill(-Pid, SIGTERM);
    const auto tEnd = TClock::now() + std::chrono::seconds(5);
    while (!Exited(Pid) && TClock::now() < tEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The leader is ended or still unreaped, so the group id is still ours:
    // end whatever is left of the group, then reap the leader.
    kill(-Pid, SIGKILL);
    int iStatus;
    waitpid(Pid, &iStatus, 0);
    Pid = -1;
}
