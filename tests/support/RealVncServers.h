#pragma once

// Real VNC servers for the protocol tests, started and stopped by the test.
//
//   X11vnc: an Xvfb display (the server picks a free display number itself
//           through -displayfd) and x11vnc on it, "-localhost -listen
//           127.0.0.1 -rfbport P -forever -shared", with -nopw or, given a
//           password, -rfbauth on a file made by "x11vnc -storepasswd".
//   Xvnc:   TigerVNC's Xvnc, "-interface 127.0.0.1 -localhost -rfbport P",
//           with "-SecurityTypes None" or, given a password,
//           "-SecurityTypes VncAuth -PasswordFile f" ("vncpasswd -f" makes f).
//
// Ports are free ports of 127.0.0.1 (taken from the system, then handed to
// the server; a start that loses the port to someone else is retried).
// Readiness is a bounded poll: the server counts as ready once its port
// accepts a TCP connection. Each process runs in a process group of its own;
// the destructor ends the whole group (SIGTERM, then SIGKILL after a grace
// period) and removes the temporary directory with the logs and the
// password file.
//
// Typical use:
//
//     if (!TRealVncServer::Available(TRealVncServer::TKind::Xvnc, &sMissing))
//         GTEST_SKIP() << "not installed: " << sMissing;
//     TRealVncServer srv({TRealVncServer::TKind::Xvnc, "secret"});
//     ASSERT_TRUE(srv.Ready()) << srv.Error();
//     vnc.Connect("127.0.0.1", srv.Port());

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A port of 127.0.0.1 that is free right now (taken from the system, then
// let go); 0 when none could be had.
uint16_t FreeLoopbackPort();

class TRealVncServer {
  public:
    enum class TKind { X11vnc, Xvnc };

    struct TOptions {
        TKind Kind = TKind::Xvnc;
        // Empty: no authentication; else VNC Authentication with this password.
        std::string sPassword;
        int iWidth = 320;
        int iHeight = 240;
        std::string sDesktopName = "velk-test";
        // Bound of each start-up wait (display number, listening port).
        int iStartTimeoutMS = 30000;
        // Further options for the VNC server's command line.
        std::vector<std::string> vExtraArgs;
    };

    // Whether the programs this kind needs are installed; the missing ones'
    // names go to *pMissing.
    static bool Available(TKind Kind, std::string* pMissing = nullptr);

    explicit TRealVncServer(TOptions Options);
    ~TRealVncServer();
    TRealVncServer(const TRealVncServer&) = delete;
    TRealVncServer& operator=(const TRealVncServer&) = delete;

    // True once the server accepts connections on Port().
    bool Ready() const { return FReady; }
    // Why the start failed, with the end of the servers' output.
    const std::string& Error() const { return FError; }
    uint16_t Port() const { return FPort; }
    // The X display number the VNC server shows.
    int Display() const { return FDisplay; }
    // The combined output of the started programs so far.
    std::string Log() const;

  private:
    bool Start();
    bool StartXvfb();
    bool StartX11vnc();
    bool StartXvnc();
    bool MakePasswordFile();
    // Starts argv in a process group of its own, output to the log file;
    // iKeepFd stays open in the child (for -displayfd). -1 on failure.
    pid_t Spawn(const std::vector<std::string>& vArgs, int iKeepFd = -1);
    // Reads the display number a server writes to the pipe's read end.
    bool ReadDisplayNumber(int iReadFd, pid_t Pid);
    bool WaitForPort(pid_t Pid);
    // Waits (bounded) for a short-lived helper program; its exit code, or -1
    // when it failed to start, crashed or had to be stopped.
    int ExitCode(pid_t Pid);
    void StopGroup(pid_t& Pid);
    void SetError(const std::string& sWhat);

    TOptions FOptions;
    std::string FTempDir;
    std::string FLogPath;
    std::string FPasswordFile;
    pid_t FXvfb = -1;
    pid_t FServer = -1;
    int FDisplay = -1;
    uint16_t FPort = 0;
    bool FReady = false;
    std::string FError;
};
