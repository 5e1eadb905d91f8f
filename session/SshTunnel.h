#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The SSH gateway of --via: [user@]gateway[:port], an IPv6 gateway in
// brackets ("[::1]:2222"). Port 0 leaves the port to ssh (its configuration,
// else 22).
struct TSshGateway {
    std::string sUser;
    std::string sHost;
    uint16_t iPort = 0;

    // The gateway sText names, or nothing with the reason in *psError.
    // Names that ssh could take for an option (a leading '-') and characters
    // that no host or user name has are refused.
    static std::optional<TSshGateway> Parse(std::string_view sText, std::string* psError = nullptr);
    // "[user@]host[:port]" for messages.
    std::string Describe() const;
};

// A local port forwarded through an SSH gateway to a VNC server, by the
// system's OpenSSH client:
//
//   ssh -N -o ExitOnForwardFailure=yes [-o BatchMode=yes] [-p PORT]
//       -L 127.0.0.1:LOCALPORT:HOST:HOSTPORT -- [user@]gateway
//
// started as an argument list (no shell), with LOCALPORT a free port of
// 127.0.0.1. Start waits until ssh listens on that port (bounded, and
// cancellable through the caller's flag) and fails at once when ssh ends
// first, with what ssh wrote to standard error as the reason. The tunnel
// ends (SIGTERM, then SIGKILL) when the object goes or Stop is called.
//
// ssh reads its configuration, keys, agent and known hosts as always; it
// may ask for a password or a host-key confirmation on the controlling
// terminal, unless BatchMode is asked for.
//
// Not thread-safe: one thread at a time.
class TSshTunnel {
  public:
    static constexpr int kDefaultStartTimeoutMS = 60000;

    struct TOptions {
        TSshGateway Gateway;
        // The VNC server as the gateway sees it.
        std::string sTargetHost;
        uint16_t iTargetPort = 5900;
        // Never ask anything (for programs without a user to answer).
        bool bBatchMode = false;
        // The program to run: looked up in PATH unless it contains a '/'.
        std::string sProgram = "ssh";
        // Bound of Start's wait for the forwarded port.
        int iStartTimeoutMS = kDefaultStartTimeoutMS;
    };

    // The arguments after the program name for a tunnel from iLocalPort.
    static std::vector<std::string> Arguments(const TOptions& Options, uint16_t iLocalPort);

    explicit TSshTunnel(TOptions Options);
    ~TSshTunnel();
    TSshTunnel(const TSshTunnel&) = delete;
    TSshTunnel& operator=(const TSshTunnel&) = delete;

    // Starts ssh and waits until the forwarded port listens. False when ssh
    // could not be started, ended, or did not open the port in time (the
    // reason in Error()), or when IsCancelled said so (Cancelled() true,
    // Error() empty); ssh is stopped then.
    bool Start(const std::function<bool()>& IsCancelled = {});
    // Ends ssh, if it runs.
    void Stop();
    // Whether ssh is still running (it ends on its own when the gateway
    // goes away).
    bool Running();

    uint16_t LocalPort() const { return FLocalPort; }
    const std::string& Error() const { return FError; }
    bool Cancelled() const { return FCancelled; }
    const TOptions& Options() const { return FOptions; }

    // Sends SIGTERM to every tunnel's ssh still running; async-signal-safe,
    // for a handler that is about to end the process.
    static void TerminateAllFromSignalHandler();

  private:
    // Whether ssh (and not some other process) listens on FLocalPort;
    // nothing when the system does not tell.
    std::optional<bool> SshListens() const;
    // What ssh wrote to standard error so far, trimmed, at most a few lines.
    std::string SshMessage() const;
    void Fail(std::string sWhy);
    void Reap(int iWaitMS);

    TOptions FOptions;
    pid_t FPid = -1;
    int FStderrFd = -1;
    uint16_t FLocalPort = 0;
    std::string FError;
    bool FCancelled = false;
};
