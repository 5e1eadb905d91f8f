// The SSH tunnel of --via: the gateway syntax, the ssh command line, ssh's
// failures reported in its own words (a fake ssh), the bounded and
// cancellable wait, and a real tunnel through a local sshd to the scripted
// VNC server, opened and closed by the session.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "protocol/VNCProto.h"
#include "session/SshTunnel.h"
#include "session/VNCSession.h"
#include "support/RealVncServers.h"
#include "support/ScriptedRfbServer.h"
#include "support/TestCertificates.h"
#include "support/TlsTestServer.h"

namespace {

// A file that is missing or cannot be opened reads as empty text, not as an error. Callers that
// might meet one test for empty before using the result, as the listener's process id and the sshd
// log are handled below.
std::string ReadFile(const std::string& sPath) {
    std::ifstream File(sPath, std::ios::binary);
    std::ostringstream Text;
    Text << File.rdbuf();
    return Text.str();
}

// The inner block closes the stream, and so flushes it, before the mode is set. The scripts
// written here are run right afterwards, and a file still open for writing cannot be executed.
bool WriteFile(const std::string& sPath, const std::string& sText, mode_t iMode = 0600) {
    {
        std::ofstream File(sPath, std::ios::binary | std::ios::trunc);
        if (!File)
            return false;
        File << sText;
    }
    // chmod sets exactly these bits, whatever the umask left on the new file. The fake ssh needs
    // 0700 to be run at all.
    return chmod(sPath.c_str(), iMode) == 0;
}

// Runs a shell command line of the test's own making; its exit code.
int Shell(const std::string& sCommand) {
    const int iStatus = std::system(sCommand.c_str());
    // std::system returns a wait status, not an exit code: "exit 3" arrives encoded and
    // WEXITSTATUS gets the 3 back. A shell ended by a signal, or one that could not be started,
    // gives -1, which callers comparing with 0 take as failure.
    return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

// Signal 0 delivers nothing and just asks whether the process can be signalled. Zero and negative
// ids are excluded because kill reads them as process groups. A child that has ended but was not
// waited for still counts as alive, so a false result also shows that ssh was reaped.
bool ProcessAlive(pid_t Pid) {
    return Pid > 0 && kill(Pid, 0) == 0;
}

// ---------------------------------------------------------------------------
// The gateway

struct TGatewayCase {
    // What Parse should make of sText: an empty sUser stands for no user given, and an iPort of 0
    // for no port given.
    const char* sText;
    const char* sUser;
    const char* sHost;
    uint16_t iPort;
};

TEST(SshGateway, GoodForms) {
    const TGatewayCase kCases[] = {
        {"gw", "", "gw", 0},
        {"gw.example.org", "", "gw.example.org", 0},
        {"alice@gw", "alice", "gw", 0},
        {"gw:2222", "", "gw", 2222},
        {"alice@10.0.0.1:22", "alice", "10.0.0.1", 22},
        {"[::1]", "", "::1", 0},
        {"bob@[fe80::1%eth0]:2200", "bob", "fe80::1%eth0", 2200},
        {"first.last@jump_host-2", "first.last", "jump_host-2", 0},
        {"svc_user-2@gw", "svc_user-2", "gw", 0},
    };
    for (const TGatewayCase& c : kCases) {
        std::string sError;
        const auto Gateway = TSshGateway::Parse(c.sText, &sError);
        // Has to be an ASSERT, because the lines below dereference the result.
        ASSERT_TRUE(Gateway) << c.sText << ": " << sError;
        EXPECT_EQ(Gateway->sUser, c.sUser) << c.sText;
        EXPECT_EQ(Gateway->sHost, c.sHost) << c.sText;
        EXPECT_EQ(Gateway->iPort, c.iPort) << c.sText;
        // Describe must give back the text as typed. For "[::1]" the host is stored as "::1", so
        // the brackets have to be put back, and a port is shown when one was given.
        EXPECT_EQ(Gateway->Describe(), c.sText) << c.sText;
    }
}

TEST(SshGateway, BadFormsAreRefusedWithAReason) {
    // Anything ssh could read as an option, or that names no host.
    const char* kCases[] = {"", "-oProxyCommand=touch /tmp/x", "alice@-oProxyCommand=x", "-l@gw", "@gw",
                            "gw:", "gw:0", "gw:65536", "gw:22x", "gw:-1", "g w", "gw;id", "gw/x", "ali ce@gw",
                            "[::1", "[::1]x", "::1", "gw\n", "al\x01ice@gw",
                            // A user name is letters, digits, '.', '_' and '-' only.
                            "al%ice@gw", "a$(id)@gw", "al'ice@gw", "a\\b@gw", "a@b@gw", "al\xc3\xa9@gw"};
    for (const char* sText : kCases) {
        std::string sError;
        EXPECT_FALSE(TSshGateway::Parse(sText, &sError)) << sText;
        EXPECT_FALSE(sError.empty()) << sText;
    }
}

// ---------------------------------------------------------------------------
// The ssh command line

TEST(SshTunnel, ArgumentsFormOneArgumentList) {
    // One gateway and target with the exact list expected for them. The lists are compared element
    // by element, so a changed order fails as well as a changed value.
    struct TCase {
        const char* sGateway;
        const char* sTarget;
        uint16_t iTargetPort;
        bool bBatch;
        std::vector<std::string> vExpected;
    };
    // Between them the cases cover the optional parts: "-p" appears when the gateway names a port,
    // even 22, and BatchMode when it is asked for. In "-L" colons separate the fields, so the
    // target fd00::5 goes in brackets, while the gateway ::1 stands bare after "--". That "--"
    // ends the options, so the host cannot be read as one.
    const TCase kCases[] = {
        {"gw",
         "vnc.lan",
         5901,
         false,
         {"-N", "-o", "ExitOnForwardFailure=yes", "-L", "127.0.0.1:40000:vnc.lan:5901", "--", "gw"}},
        {"alice@gw:2222",
         "localhost",
         5900,
         true,
         {"-N", "-o", "ExitOnForwardFailure=yes", "-o", "BatchMode=yes", "-p", "2222", "-L",
          "127.0.0.1:40000:localhost:5900", "--", "alice@gw"}},
        {"[::1]:22",
         "fd00::5",
         5902,
         false,
         {"-N", "-o", "ExitOnForwardFailure=yes", "-p", "22", "-L", "127.0.0.1:40000:[fd00::5]:5902", "--",
          "::1"}},
    };
    for (const TCase& c : kCases) {
        TSshTunnel::TOptions Options;
        Options.Gateway = *TSshGateway::Parse(c.sGateway);
        Options.sTargetHost = c.sTarget;
        Options.iTargetPort = c.iTargetPort;
        Options.bBatchMode = c.bBatch;
        // Arguments needs no tunnel object and starts nothing. The local port is handed in, which
        // is why 40000 can stand in the expected text.
        EXPECT_EQ(TSshTunnel::Arguments(Options, 40000), c.vExpected) << c.sGateway;
    }
}

// ---------------------------------------------------------------------------
// A fake ssh

class FakeSsh : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
    std::string Path(const char* sName) const {
        return Dir.filePath(QString::fromLatin1(sName)).toStdString();
    }
    // A script that records its arguments, one per line, then runs sBody.
    std::string MakeFake(const std::string& sBody) {
        // The name has to be plain "ssh": the session test further down puts this directory first
        // on PATH and lets the program be found by name.
        const std::string sScript = Path("ssh");
        // The argument file is rewritten at each run, so it holds the latest call. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(WriteFile(sScript,
                              "#!/bin/sh\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                  Path("args") + "'\n" + sBody + "\n",
                              0700));
        return sScript;
    }
    // The gateway has both a user and a port, so "-p 2022" is part of the command line. The
    // listener test below counts on that when it picks an argument by its position. Names under
    // .invalid are reserved and do not resolve.
    TSshTunnel::TOptions Options(const std::string& sProgram) const {
        TSshTunnel::TOptions Options;
        Options.Gateway = *TSshGateway::Parse("alice@gw.invalid:2022");
        Options.sTargetHost = "vnc.lan";
        Options.iTargetPort = 5901;
        Options.sProgram = sProgram;
        return Options;
    }
    // Removed with its contents when the fixture is destroyed, which is after the test body and
    // the tunnels declared in it are gone.
    QTemporaryDir Dir;
};

TEST_F(FakeSsh, FailureIsReportedInSshsOwnWordsAndTheArgumentsArrivedAsGiven) {
    const std::string sFake =
        MakeFake("echo 'Warning: something first' >&2\n"
                 "echo 'ssh: Could not resolve hostname gw.invalid: Name or service not known' >&2\n"
                 "exit 255");
    TSshTunnel Tunnel(Options(sFake));
    EXPECT_FALSE(Tunnel.Start());
    EXPECT_FALSE(Tunnel.Cancelled());
    EXPECT_NE(Tunnel.Error().find("ssh: Could not resolve hostname gw.invalid: Name or service not known"),
              std::string::npos)
        << Tunnel.Error();
    // The fake wrote two lines to stderr, but the error must be a single line, fit to be shown as
    // one message.
    EXPECT_EQ(Tunnel.Error().find('\n'), std::string::npos);
    EXPECT_FALSE(Tunnel.Running());

    std::string sExpected;
    // The local port is not known before Start, so the expected list is built afterwards from
    // LocalPort. It must therefore keep its value after a failed start.
    for (const std::string& sArg : TSshTunnel::Arguments(Options(sFake), Tunnel.LocalPort()))
        sExpected += sArg + "\n";
    EXPECT_EQ(ReadFile(Path("args")), sExpected);
    EXPECT_NE(Tunnel.LocalPort(), 0);
}

TEST_F(FakeSsh, SilentExitGivesTheExitCode) {
    // With nothing on stderr there are no words of ssh's to repeat, so the message falls back on
    // the exit code.
    TSshTunnel Tunnel(Options(MakeFake("exit 3")));
    EXPECT_FALSE(Tunnel.Start());
    EXPECT_EQ(Tunnel.Error(), "ssh ended with exit code 3");
}

TEST_F(FakeSsh, MissingProgramIsAnError) {
    TSshTunnel Tunnel(Options(Path("no-such-ssh")));
    EXPECT_FALSE(Tunnel.Start());
    EXPECT_NE(Tunnel.Error().find("cannot run"), std::string::npos) << Tunnel.Error();
}

TEST_F(FakeSsh, WaitIsBoundedAndCancellableAndStopsSsh) {
    // An ssh that never opens the port (exec: the script becomes sleep).
    const std::string sFake = MakeFake("echo $$ > '" + Path("pid") + "'\nexec sleep 30");
    {
        TSshTunnel::TOptions Short = Options(sFake);
        Short.iStartTimeoutMS = 500;
        TSshTunnel Tunnel(Short);
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(Tunnel.Start());
        // Ten seconds is generous for a 500 ms limit on a busy machine, yet well under the 30
        // seconds of the sleep: a Start that waited for ssh to end by itself would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(10));
        EXPECT_NE(Tunnel.Error().find("did not open the tunnel"), std::string::npos) << Tunnel.Error();
        // Checked while Tunnel still exists, so it is Start that must have stopped and reaped ssh,
        // not the destructor.
        EXPECT_FALSE(ProcessAlive(std::stoi(ReadFile(Path("pid")))));
    }
    {
        // This time the start limit is left at its default and the cancel comes after 300 ms. The
        // flag is atomic because one thread sets it while Start's callback reads it in another.
        TSshTunnel Tunnel(Options(sFake));
        std::atomic<bool> bCancel{false};
        std::thread Canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            bCancel = true;
        });
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_FALSE(Tunnel.Start([&] { return bCancel.load(); }));
        Canceller.join();
        EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(10));
        // A cancelled start returns false like a failed one. Cancelled, together with an empty
        // Error, is what tells the two apart.
        EXPECT_TRUE(Tunnel.Cancelled());
        EXPECT_TRUE(Tunnel.Error().empty());
        EXPECT_FALSE(ProcessAlive(std::stoi(ReadFile(Path("pid")))));
    }
}

// The session's wait for its tunnel ends with the transport's cancel flag,
// and a cancelled attempt has nothing to report.
TEST_F(FakeSsh, SessionCancelledWhileWaitingForTheTunnel) {
    // The returned path is not needed: the session finds this script as "ssh" through PATH.
    MakeFake("exec sleep 30");
    TVNCProto vnc;
    TVNCSession Session(vnc);
    auto Cancel = std::make_shared<std::atomic<bool>>(false);
    vnc.TCPClient().SetCancelFlag(Cancel);
    TVNCSession::TOptions Options;
    Options.Via = TSshGateway::Parse("gw.invalid");
    const std::string sOldPath = getenv("PATH") ? getenv("PATH") : "";
    // The old PATH stays behind the test's directory, because the fake script itself needs it to
    // find sleep.
    setenv("PATH", (Dir.path().toStdString() + ":" + sOldPath).c_str(), 1);
    std::thread Canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Cancel->store(true);
    });
    EXPECT_FALSE(Session.Connect(QStringLiteral("vnc.lan"), 5901, Options));
    Canceller.join();
    // Restored after the join, as the environment belongs to the whole process and changing it is
    // not safe while other threads may read it.
    setenv("PATH", sOldPath.c_str(), 1);
    EXPECT_TRUE(Session.TunnelCancelled());
    EXPECT_TRUE(Session.TunnelError().isEmpty());
    // The engine goes by the server the user asked for even though the tunnel never opened, so
    // host and port are not those of a local forwarding end.
    EXPECT_EQ(vnc.Host(), QStringLiteral("vnc.lan"));
    EXPECT_EQ(vnc.Port(), 5901);
    vnc.TCPClient().SetCancelFlag({});
}

// A listener on the forwarded port that is not ssh's does not count: the
// VNC connection (and its password exchange) must not go to another program.
TEST_F(FakeSsh, SomeoneElsesListenerIsNotTheTunnel) {
    // ssh "opens" the port by starting a listener of another process group
    // and then only sleeps itself; the port listens, but not in ssh.
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "not installed: python3";
    const std::string sFake = MakeFake(
        "port=$(printf '%s' \"$7\" | cut -d: -f2)\n"
        "/usr/bin/python3 -c 'import socket,sys,time; s=socket.socket(); "
        "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind((\"127.0.0.1\", int(sys.argv[1]))); "
        "s.listen(); time.sleep(5)' \"$port\" </dev/null >/dev/null 2>&1 &\n"
        "echo $! > '" +
        Path("listener") + "'\nexec sleep 30");
    TSshTunnel::TOptions Short = Options(sFake);
    // Two seconds give python time to start listening, and are less than the 5 seconds it then
    // keeps the port. The start thus has to give up while something does listen there.
    Short.iStartTimeoutMS = 2000;
    TSshTunnel Tunnel(Short);
    EXPECT_FALSE(Tunnel.Start());
    EXPECT_NE(Tunnel.Error().find("did not open the tunnel"), std::string::npos) << Tunnel.Error();
    const std::string sListener = ReadFile(Path("listener"));
    // The listener is the script's child, not ssh itself, so it is ended here by its own id. The
    // check for empty text comes first because stoi throws on it.
    if (!sListener.empty())
        kill(std::stoi(sListener), SIGKILL);
}

// ---------------------------------------------------------------------------
// A real tunnel through a local sshd

class RealSshd : public ::testing::Test {
  protected:
    // A skip or a failed ASSERT in here keeps the test body from running, but TearDown still runs,
    // whether or not an sshd was started.
    void SetUp() override {
        for (const char* sProgram : {"/usr/sbin/sshd", "/usr/bin/ssh", "/usr/bin/ssh-keygen"})
            if (access(sProgram, X_OK) != 0)
                GTEST_SKIP() << "not installed: " << sProgram << " (Debian openssh-server, openssh-client)";
        ASSERT_TRUE(Dir.isValid());
        if (!StartSshd())
            GTEST_SKIP() << "sshd cannot run here: " << FWhy;
    }
    void TearDown() override {
        // The check matters after a skipped SetUp: kill with -1 would signal all processes this
        // user may signal. Waiting after the signal makes sure sshd is gone before its directory
        // is removed.
        if (FSshdPid > 0) {
            kill(FSshdPid, SIGTERM);
            waitpid(FSshdPid, nullptr, 0);
        }
    }
    std::string Path(const char* sName) const {
        return Dir.filePath(QString::fromLatin1(sName)).toStdString();
    }

    // sshd on a free port of 127.0.0.1 with a throw-away host key, letting
    // in the current user with a key made here; and an ssh wrapper that
    // uses only this test's key and known-hosts file.
    bool StartSshd() {
        // The commands are joined by "&&", so a failure in one of them gives a non-zero exit code.
        // The client's public key, copied, is the whole list of keys sshd accepts.
        if (Shell("ssh-keygen -q -t ed25519 -N '' -f '" + Path("host_key") +
                  "' && ssh-keygen -q -t ed25519 -N '' -f '" + Path("client_key") + "' && cp '" +
                  Path("client_key.pub") + "' '" + Path("authorized_keys") + "'") != 0) {
            FWhy = "ssh-keygen failed";
            return false;
        }
        // The privilege separation directory a root sshd insists on.
        if (geteuid() == 0)
            mkdir("/run/sshd", 0755);
        // The port is picked here but bound later by sshd, so another program may take it in
        // between. A new try picks a port again and rewrites the configuration.
        for (int iTry = 0; iTry < 3; ++iTry) {
            FPort = FreeLoopbackPort();
            // StrictModes is off because sshd would otherwise judge the ownership and modes of the
            // directories above authorized_keys, which here lie in a temporary directory.
            // PermitRootLogin still lets root in by key, for runs as root.
            WriteFile(Path("sshd_config"), "Port " + std::to_string(FPort) +
                                               "\nListenAddress 127.0.0.1\n"
                                               "HostKey " +
                                               Path("host_key") + "\nAuthorizedKeysFile " +
                                               Path("authorized_keys") +
                                               "\nPidFile none\nStrictModes no\nUsePAM no\n"
                                               "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                               "PubkeyAuthentication yes\nPermitRootLogin prohibit-password\n"
                                               "AllowTcpForwarding yes\nLogLevel ERROR\n");
            // "-D" keeps sshd in the foreground, so the forked child's id stays the one to wait
            // for and to kill. "-e" logs to stderr, which dup2 has pointed at the log file, opened
            // for appending so that the tries add up. sshd insists on being started by its
            // absolute path.
            FSshdPid = fork();
            if (FSshdPid == 0) {
                const int iLog = open(Path("sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
                dup2(iLog, 2);
                execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", Path("sshd_config").c_str(),
                      static_cast<char*>(nullptr));
                // Reached when execl fails. _exit leaves without running the exit handlers or
                // flushing the buffers copied from the test process.
                _exit(127);
            }
            // 100 rounds of 50 ms are about 5 seconds for one try, so about 15 for all three.
            for (int i = 0; i < 100; ++i) {
                // Asked before the port is probed: an sshd that ended because another program
                // holds the port would otherwise be mistaken for that program. The id is reset
                // since waitpid has reaped it and the system may reuse it.
                if (waitpid(FSshdPid, nullptr, WNOHANG) == FSshdPid) {
                    FSshdPid = -1;
                    break;
                }
                if (Listening(FPort))
                    return WriteClientFiles();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (FSshdPid > 0) {
                kill(FSshdPid, SIGKILL);
                waitpid(FSshdPid, nullptr, 0);
                FSshdPid = -1;
            }
        }
        // What sshd logged over the tries becomes the reason shown for the skip.
        FWhy = ReadFile(Path("sshd.log"));
        if (FWhy.empty())
            FWhy = "it did not start listening";
        return false;
    }
    // Runs once sshd is listening, because the known-hosts line contains the port that finally
    // worked.
    bool WriteClientFiles() {
        std::string sHostKey = ReadFile(Path("host_key.pub"));
        while (!sHostKey.empty() && (sHostKey.back() == '\n' || sHostKey.back() == '\r'))
            sHostKey.pop_back();
        const std::string sKnownHosts = "[127.0.0.1]:" + std::to_string(FPort) + " " + sHostKey + "\n";
        // "-F" makes ssh ignore the user's and the system's configuration, and IdentitiesOnly
        // keeps keys from an agent out of it. The wrapper calls /usr/bin/ssh by its full path,
        // since plain "ssh" would find the wrapper again through PATH. With exec, the process the
        // tunnel started becomes the real ssh, the one that holds the forwarded port.
        return WriteFile(Path("known_hosts"), sKnownHosts) &&
               WriteFile(Path("ssh_config"), "Host *\n  IdentityFile " + Path("client_key") +
                                                 "\n  IdentitiesOnly yes\n  UserKnownHostsFile " +
                                                 Path("known_hosts") +
                                                 "\n  GlobalKnownHostsFile /dev/null\n"
                                                 "  StrictHostKeyChecking yes\n  PasswordAuthentication no\n"
                                                 "  BatchMode yes\n") &&
               WriteFile(Path("ssh"), "#!/bin/sh\nexec /usr/bin/ssh -F '" + Path("ssh_config") + "' \"$@\"\n",
                         0700);
    }
    // Tries a full connection and drops it at once. A socket that could not be created makes
    // connect fail too, so it counts as not listening.
    static bool Listening(uint16_t iPort) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Address.sin_port = htons(iPort);
        const bool bOk = connect(fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
        close(fd);
        return bOk;
    }
    std::string Gateway() const { return "127.0.0.1:" + std::to_string(FPort); }

    // Session.Connect through this sshd as sUser (none: the current user),
    // with the test's ssh wrapper standing in for "ssh" on PATH.
    bool ConnectThroughGateway(TVNCSession& Session, const QString& sHost, int iPort,
                               const std::string& sUser = {}) {
        TVNCSession::TOptions Options;
        Options.Via = TSshGateway::Parse(sUser.empty() ? Gateway() : sUser + "@" + Gateway());
        // ssh then fails instead of asking for a password or confirmation, which nobody could
        // answer in a test.
        Options.bViaBatchMode = true;
        const std::string sOldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (Dir.path().toStdString() + ":" + sOldPath).c_str(), 1);
        // The result is kept in a variable so that PATH is put back on success and failure alike.
        // ssh is started inside Connect, so the changed PATH is not needed afterwards.
        const bool bConnected = Session.Connect(sHost, iPort, Options);
        setenv("PATH", sOldPath.c_str(), 1);
        return bConnected;
    }

    QTemporaryDir Dir;
    // -1 while there is no child to stop; set back to -1 wherever StartSshd has reaped one.
    pid_t FSshdPid = -1;
    uint16_t FPort = 0;
    std::string FWhy;
};

TEST_F(RealSshd, SessionConnectsThroughTheTunnelAndClosesIt) {
    TScriptedRfbServer Server;
    TVNCProto vnc;
    QStringList vLog;
    vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
    TVNCSession Session(vnc);
    const bool bConnected = ConnectThroughGateway(Session, QStringLiteral("127.0.0.1"), Server.Port());
    ASSERT_TRUE(bConnected) << Session.TunnelError().toStdString() << "\n" << vLog.join('\n').toStdString();
    EXPECT_TRUE(Server.WaitForHandshake());
    EXPECT_TRUE(Session.TunnelError().isEmpty());
    // The server is named as given, not as the tunnel's end.
    EXPECT_EQ(vnc.Host(), QStringLiteral("127.0.0.1"));
    // The socket really goes to the tunnel's local port, so this fails if that port leaks into
    // what the user sees.
    EXPECT_EQ(vnc.Port(), Server.Port());
    EXPECT_EQ(vnc.Width(), 64);
    EXPECT_TRUE(Session.Negotiate());
    EXPECT_TRUE(vLog.join('\n').contains(QStringLiteral("SSH tunnel open on 127.0.0.1:")))
        << vLog.join('\n').toStdString();

    // The connection is ended before the tunnel that carries it. "SSH tunnel closed" must
    // therefore be the last line logged.
    vnc.Disconnect();
    Session.EndTunnel();
    EXPECT_TRUE(Server.WaitForClientClose());
    EXPECT_TRUE(vLog.last() == QStringLiteral("SSH tunnel closed")) << vLog.join('\n').toStdString();
}

// Through the tunnel the connection goes to 127.0.0.1, but TLS checks the
// certificate for the server as the gateway reaches it ("localhost" here),
// and what a user is asked about, and remembers, names that host and port.
TEST_F(RealSshd, TlsChecksTheServerTheGatewayReaches) {
    TTestCertificates Certs;
    if (!Certs.Available())
        GTEST_SKIP() << "not installed: certtool (Debian gnutls-bin)";
    ASSERT_TRUE(Certs.Make()) << Certs.sError;
    // The first certificate must pass without a question, the second must lead to one.
    for (const char* sCertificate : {"localhost-only", "self"}) {
        SCOPED_TRACE(sCertificate);
        TVeNCryptServerLog ServerLog;
        // Made before the client, so that the client's end closes the
        // connection before the server's thread is waited for.
        TLoopbackServer Server([&](int iSocket) {
            ServeVeNCrypt(iSocket, {260}, Certs.Path(std::string(sCertificate) + ".pem"),
                          Certs.Path("server.key"), ServerLog);
        });
        TVNCProto vnc;
        QStringList vLog;
        vnc.SetLogFunc([&](const QString& sLine) { vLog << sLine; });
        TEncryption Encryption;
        Encryption.Mode = TEncryptionMode::Verified;
        Encryption.sCAFile = Certs.Path("ca.pem");
        std::optional<TCertificateInfo> Asked;
        // Accepts whatever it is shown and keeps a copy, so an empty Asked afterwards means that
        // no question was put.
        Encryption.CheckCertificate = [&Asked](const TCertificateInfo& Info) {
            Asked = Info;
            return true;
        };
        vnc.SetEncryption(Encryption);
        vnc.SetHandshakeTimeoutMS(10000);
        TVNCSession Session(vnc);
        const bool bConnected = ConnectThroughGateway(Session, QStringLiteral("localhost"), Server.Port());
        ASSERT_TRUE(bConnected) << vnc.FailureReason().toStdString() << "\n" << vLog.join('\n').toStdString();
        if (std::string(sCertificate) == "self") {
            ASSERT_TRUE(Asked);
            EXPECT_EQ(Asked->sHost, "localhost");
            EXPECT_EQ(Asked->iPort, Server.Port());
        } else {
            // The message is evaluated just when the check fails, that is, when Asked has a value,
            // so the dereference does not touch an empty optional.
            EXPECT_FALSE(Asked) << Asked->sProblems;
        }
        EXPECT_TRUE(vnc.ServerVerified());
        // The next connection without a tunnel checks its own address again.
        EXPECT_TRUE(vnc.Encryption().sServerHost.empty());
        vnc.Disconnect();
        Session.EndTunnel();
    }
}

TEST_F(RealSshd, RefusedForwardIsReportedWithSshsMessage) {
    // Nothing listens behind the tunnel: the connection through it ends at
    // once; an unknown user is refused by sshd itself.
    TVNCProto vnc;
    TVNCSession Session(vnc);
    // The login is refused before any forwarding, so port 5999 plays no part in the result. The
    // text checked below is ssh's own stderr, passed on through TunnelError.
    EXPECT_FALSE(ConnectThroughGateway(Session, QStringLiteral("127.0.0.1"), 5999, "no-such-user-velk"));
    EXPECT_TRUE(Session.TunnelError().contains(QStringLiteral("Permission denied")))
        << Session.TunnelError().toStdString();
}

} // namespace
