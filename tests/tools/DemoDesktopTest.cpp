// tools/demo-desktop.sh with a one-time password, as tools/run.sh starts it:
// its desktop turns away a viewer without the password and shows itself to
// one with it, the password is on no process's command line, and when it is
// started by root the xterm on the desktop (and the shell in it) is not
// root's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QTemporaryDir>

#include "SnapshotCapture.h"
#include "support/ProgramRun.h"
#include "support/RealVncServers.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// The script's defaults, and where and in which colour it puts the xterm.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kInsideXtermX = 200;
constexpr int kInsideXtermY = 200;
constexpr QRgb kXtermBackground = 0x1d2430;

std::string ReadFile(const std::string& sPath) {
    std::ifstream f(sPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The value of "key=value" in a line of space-separated words; empty when
// the key is not there.
std::string Field(const std::string& sLine, const std::string& sKey) {
    const std::string sPrefix = " " + sKey + "=";
    const size_t iAt = sLine.find(sPrefix);
    if (iAt == std::string::npos)
        return {};
    const size_t iStart = iAt + sPrefix.size();
    const size_t iEnd = sLine.find(' ', iStart);
    return sLine.substr(iStart, iEnd == std::string::npos ? std::string::npos : iEnd - iStart);
}

std::vector<pid_t> RunningProcesses() {
    std::vector<pid_t> vPids;
    std::error_code ec;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string sName = Entry.path().filename().string();
        if (!sName.empty() && sName.find_first_not_of("0123456789") == std::string::npos)
            vPids.push_back(pid_t(std::stol(sName)));
    }
    return vPids;
}

// The value of a "Name:\tvalue" line of /proc/PID/status; empty when the
// process is gone.
std::string StatusField(pid_t Pid, const std::string& sName) {
    std::istringstream Status(ReadFile("/proc/" + std::to_string(Pid) + "/status"));
    for (std::string sLine; std::getline(Status, sLine);)
        if (sLine.rfind(sName + ":", 0) == 0) {
            const size_t iValue = sLine.find_first_not_of(" \t", sName.size() + 1);
            return iValue == std::string::npos ? std::string() : sLine.substr(iValue);
        }
    return {};
}

// A command line as ps shows it: the arguments separated by spaces.
std::string CommandLine(pid_t Pid) {
    std::string s = ReadFile("/proc/" + std::to_string(Pid) + "/cmdline");
    std::replace(s.begin(), s.end(), '\0', ' ');
    return s;
}

// The file name of the program, from the first argument.
std::string ProgramName(pid_t Pid) {
    const std::string sArgv0 = ReadFile("/proc/" + std::to_string(Pid) + "/cmdline").c_str();
    return std::filesystem::path(sArgv0).filename().string();
}

::testing::AssertionResult OnNoCommandLine(const std::string& sSecret) {
    for (pid_t Pid : RunningProcesses()) {
        const std::string sLine = CommandLine(Pid);
        if (sLine.find(sSecret) != std::string::npos)
            return ::testing::AssertionFailure() << "process " << Pid << " has it: " << sLine;
    }
    return ::testing::AssertionSuccess();
}

// The real, effective, saved and file-system user ids from a "Uid:" line.
::testing::AssertionResult NotRoot(pid_t Pid) {
    std::istringstream Ids(StatusField(Pid, "Uid"));
    int iCount = 0;
    for (long iUid; Ids >> iUid; ++iCount)
        if (iUid == 0)
            return ::testing::AssertionFailure() << ProgramName(Pid) << " (" << Pid << ") runs as root";
    if (iCount != 4)
        return ::testing::AssertionFailure() << "no user ids for process " << Pid;
    return ::testing::AssertionSuccess();
}

// The demo desktop script, started in a process group of its own with its
// standard output and error on a pipe that is read up to the ready line.
class TDemoDesktop {
  public:
    TDemoDesktop() = default;
    TDemoDesktop(const TDemoDesktop&) = delete;
    TDemoDesktop& operator=(const TDemoDesktop&) = delete;
    ~TDemoDesktop() { Stop(); }

    // Starts the script and waits (bounded) for its ready line; false when
    // it ended or went silent first.
    bool Start(const std::vector<std::string>& vOptions, int iTimeoutMS) {
        Stop();
        FOutput.clear();
        FReadyLine.clear();
        int Pipe[2];
        if (pipe2(Pipe, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 2);
        posix_spawnattr_t Attr;
        posix_spawnattr_init(&Attr);
        // Ignored signals stay ignored across exec: the script and its
        // programs get the usual ones back.
        sigset_t Default, Mask;
        sigemptyset(&Default);
        sigaddset(&Default, SIGPIPE);
        sigaddset(&Default, SIGTERM);
        sigaddset(&Default, SIGINT);
        sigemptyset(&Mask);
        posix_spawnattr_setsigdefault(&Attr, &Default);
        posix_spawnattr_setsigmask(&Attr, &Mask);
        posix_spawnattr_setflags(&Attr,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawnattr_setpgroup(&Attr, 0);

        std::vector<std::string> vArgs = {"bash", std::string(VELK_SOURCE_DIR) + "/tools/demo-desktop.sh"};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        std::vector<char*> vArgv;
        for (std::string& s : vArgs)
            vArgv.push_back(s.data());
        vArgv.push_back(nullptr);
        const int iError = posix_spawnp(&FPid, "bash", &Actions, &Attr, vArgv.data(), environ);
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
        close(Pipe[1]);
        FFd = Pipe[0];
        if (iError != 0) {
            FPid = -1;
            FOutput = "cannot start bash";
            return false;
        }

        const auto tDeadline = TClock::now() + std::chrono::milliseconds(iTimeoutMS);
        while (TClock::now() < tDeadline) {
            std::istringstream Lines(FOutput);
            for (std::string sLine; std::getline(Lines, sLine);)
                if (sLine.rfind("ready ", 0) == 0 && !Lines.eof()) {
                    FReadyLine = sLine;
                    return true;
                }
            pollfd Fd = {FFd, POLLIN, 0};
            if (poll(&Fd, 1, 100) <= 0)
                continue;
            char Buffer[1024];
            const ssize_t n = read(FFd, Buffer, sizeof Buffer);
            if (n > 0)
                FOutput.append(Buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                break; // the script has ended
        }
        return false;
    }

    // Ends the script with SIGTERM, as tools/run.sh does, and waits for it;
    // whatever of its group is left after that is killed.
    void Stop() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            // Not reaped before the group is killed, so that its id cannot
            // be taken by someone else in between.
            const auto tDeadline = TClock::now() + std::chrono::seconds(15);
            siginfo_t Info{};
            while (TClock::now() < tDeadline) {
                Info.si_pid = 0;
                if (waitid(P_PID, id_t(FPid), &Info, WEXITED | WNOHANG | WNOWAIT) != 0 || Info.si_pid == FPid)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            kill(-FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            FPid = -1;
        }
        if (FFd >= 0) {
            close(FFd);
            FFd = -1;
        }
    }

    pid_t Pid() const { return FPid; }
    // "ready display=:N port=P password=..."
    const std::string& ReadyLine() const { return FReadyLine; }
    // What the script wrote up to its ready line, for failure messages.
    const std::string& Output() const { return FOutput; }

  private:
    pid_t FPid = -1;
    int FFd = -1;
    std::string FOutput;
    std::string FReadyLine;
};

} // namespace

TEST(DemoDesktop, OneTimePasswordGuardsTheDesktopAndNoShellIsRoots) {
    std::string sMissing;
    for (const char* sProgram : {"Xvfb", "x11vnc", "xterm", "xauth"})
        if (!InPath(sProgram))
            sMissing += (sMissing.empty() ? "" : ", ") + std::string(sProgram);
    if (!sMissing.empty())
        GTEST_SKIP() << "not installed: " << sMissing;

    // The port is free when chosen but may be taken before x11vnc binds it.
    TDemoDesktop Desktop;
    uint16_t iPort = 0;
    bool bReady = false;
    for (int iAttempt = 0; iAttempt < 3 && !bReady; ++iAttempt) {
        iPort = FreeLoopbackPort();
        ASSERT_NE(iPort, 0);
        bReady = Desktop.Start({"--port", std::to_string(iPort), "--random-password"}, 30000);
    }
    ASSERT_TRUE(bReady) << "no ready line; the script wrote:\n" << Desktop.Output();

    const std::string sLine = Desktop.ReadyLine();
    EXPECT_EQ(sLine.rfind("ready display=:", 0), 0u) << sLine;
    EXPECT_EQ(Field(sLine, "port"), std::to_string(iPort)) << sLine;
    const std::string sDisplay = Field(sLine, "display");
    const std::string sPassword = Field(sLine, "password");
    ASSERT_EQ(sPassword.size(), 8u) << sLine;
    ASSERT_TRUE(std::all_of(sPassword.begin(), sPassword.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0;
    })) << sLine;
    EXPECT_TRUE(OnNoCommandLine(sPassword));

    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const std::string sServer = "127.0.0.1::" + std::to_string(iPort);

    const std::string sRefusedFile = Dir.filePath("refused.png").toStdString();
    const TProgramRun Refused = RunProgram({SnapshotToolPath(), sServer, sRefusedFile}, 30000);
    EXPECT_EQ(Refused.iExitCode, 1) << Refused.Describe();
    EXPECT_NE(Refused.sError.find("asks for a password"), std::string::npos) << Refused.Describe();
    EXPECT_FALSE(std::filesystem::exists(sRefusedFile));

    // The ready line comes once x11vnc listens; the xterm, started before,
    // may still be on its way to the screen on a busy machine.
    const std::string sFile = Dir.filePath("desktop.png").toStdString();
    TProgramRun Shot;
    QImage Picture;
    const auto tDeadline = TClock::now() + std::chrono::seconds(15);
    for (;;) {
        Shot = RunProgram({SnapshotToolPath(), "--password-stdin", sServer, sFile}, 30000, sPassword + "\n");
        if (Shot.iExitCode != 0)
            break;
        Picture.load(QString::fromStdString(sFile));
        if (Picture.size() == QSize(kWidth, kHeight) &&
            (Picture.pixel(kInsideXtermX, kInsideXtermY) & 0xFFFFFF) == kXtermBackground)
            break;
        if (TClock::now() >= tDeadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(Shot.iExitCode, 0) << Shot.Describe();
    ASSERT_EQ(Picture.size(), QSize(kWidth, kHeight));
    // Only programs holding the X server's cookie can draw there.
    EXPECT_EQ(Picture.pixel(kInsideXtermX, kInsideXtermY) & 0xFFFFFF, kXtermBackground)
        << "the xterm is not on the desktop";

    EXPECT_TRUE(OnNoCommandLine(sPassword));

    // The xterm is in the script's process group; its shell, in a session
    // of its own, is its child.
    std::vector<pid_t> vXterms;
    for (pid_t Pid : RunningProcesses())
        if (getpgid(Pid) == Desktop.Pid() && ProgramName(Pid) == "xterm")
            vXterms.push_back(Pid);
    ASSERT_EQ(vXterms.size(), 1u) << "xterms on " << sDisplay;
    if (geteuid() != 0) {
        std::cout << "[          ] not root: the xterm's user is not checked\n";
        return;
    }
    const pid_t Xterm = vXterms.front();
    EXPECT_TRUE(NotRoot(Xterm));
    for (pid_t Pid : RunningProcesses()) {
        if (StatusField(Pid, "PPid") == std::to_string(Xterm)) {
            EXPECT_TRUE(NotRoot(Pid));
        }
    }
}
