// The SSH tunnel of --via: parsing the gateway, running ssh, watching it.
#include "session/SshTunnel.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "session/HostText.h"

// Handed to posix_spawnp in Start, so ssh gets this program's whole environment, the variables
// that lead it to its agent included.
extern char** environ;

namespace {

// The ssh processes of live tunnels, for TerminateAllFromSignalHandler.
constexpr int kMaxLiveTunnels = 16;
// A slot of 0 is free. The type is one a signal handler may read while the main code writes it, so
// no lock is needed on the handler's side.
volatile sig_atomic_t LivePids[kMaxLiveTunnels] = {};

// Called once posix_spawnp has succeeded. Each entry is matched by a ForgetPid at the place that
// collects the process.
void RememberPid(pid_t Pid) {
    for (volatile sig_atomic_t& Slot : LivePids)
        if (Slot == 0) {
            Slot = Pid;
            return;
        }
}

// Called after waitpid has collected the process: from then on the system may give the number to
// another process, which TerminateAllFromSignalHandler must not hit.
void ForgetPid(pid_t Pid) {
    for (volatile sig_atomic_t& Slot : LivePids)
        if (Slot == Pid)
            Slot = 0;
}

// What ssh writes to standard error is kept to this many bytes.
constexpr size_t kMaxMessageBytes = 4096;
// Lines of ssh's message shown at most (the last ones: the cause comes last).
constexpr size_t kMaxMessageLines = 4;
// Pause between two rounds of Start's wait; with the default timeout of 60000 ms that makes at
// most about 1200 rounds.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// For the parsing functions: a null psError just drops the reason. Inside TSshTunnel the member of
// the same name hides this one.
bool Fail(std::string* psError, std::string sWhy) {
    if (psError)
        *psError = std::move(sWhy);
    return false;
}

// A user name ssh can be given: letters, digits, '.', '_' and '-', not
// beginning with '-'. Anything else could mean something to ssh or to a
// shell on the gateway (ssh expands '%' tokens in some settings).
bool PlausibleUser(std::string_view s) {
    // The empty test must come first, since front() of an empty view is undefined.
    if (s.empty() || s.front() == '-')
        return false;
    for (unsigned char c : s) {
        // Ranges are spelled out so that the locale cannot admit further letters.
        const bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == '.' || c == '_' || c == '-';
        if (!bOk)
            return false;
    }
    return true;
}

// A host name or address: letters, digits, '.', '-', '_' (and, inside
// brackets, ':' and '%' of an IPv6 address with its zone), not beginning
// with '-'.
bool PlausibleGatewayHost(std::string_view s, bool bBracketed) {
    if (s.empty() || s.front() == '-')
        return false;
    // Read as unsigned char because isalnum is undefined for negative values, which a plain char
    // above 0x7F can have.
    for (unsigned char c : s) {
        const bool bOk =
            std::isalnum(c) || c == '.' || c == '-' || c == '_' || (bBracketed && (c == ':' || c == '%'));
        if (!bOk)
            return false;
    }
    return true;
}

// A free TCP port of 127.0.0.1 right now, 0 when none could be had.
uint16_t FreeLocalPort() {
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return 0;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads the choice back into Address, in
    // network byte order.
    Address.sin_port = 0;
    socklen_t iLength = sizeof Address;
    uint16_t iPort = 0;
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
        getsockname(iSocket, reinterpret_cast<sockaddr*>(&Address), &iLength) == 0)
        iPort = ntohs(Address.sin_port);
    // The port must be given back before ssh can bind it. Another program may take it in between;
    // ssh then ends because of ExitOnForwardFailure, and SshListens does not count the stranger's
    // listener.
    close(iSocket);
    return iPort;
}

// The socket inodes of the listening TCP sockets on 127.0.0.1:iPort (or on
// any address with that port), from /proc/net/tcp; nothing when it cannot
// be read.
std::optional<std::set<unsigned long>> ListeningInodes(uint16_t iPort) {
    std::ifstream Table("/proc/net/tcp");
    if (!Table)
        return std::nullopt;
    std::set<unsigned long> Inodes;
    std::string sLine;
    std::getline(Table, sLine); // the heading
    while (std::getline(Table, sLine)) {
        std::istringstream Fields(sLine);
        std::string sSlot, sLocal, sRemote, sState, sQueues, sTimer, sRetransmit, sUid, sTimeout;
        unsigned long iInode = 0;
        // The inode is the tenth field of a row. The two queue sizes are joined by a colon and
        // read as one word, and so are the timer's two values.
        if (!(Fields >> sSlot >> sLocal >> sRemote >> sState >> sQueues >> sTimer >> sRetransmit >> sUid >>
              sTimeout >> iInode))
            continue;
        const size_t iColon = sLocal.find(':');
        if (iColon == std::string::npos || sState != "0A") // 0A: LISTEN
            continue;
        unsigned iLocalPort = 0;
        const char* pPort = sLocal.data() + iColon + 1;
        // Address and port are in hexadecimal: port 5901 stands as 170D. The comparison looks at
        // the port alone, so a listener on another local address also adds its inode;
        // ProcessHoldsSocket then decides whose it is.
        const auto [pEnd, Error] = std::from_chars(pPort, sLocal.data() + sLocal.size(), iLocalPort, 16);
        if (Error == std::errc() && iLocalPort == iPort)
            Inodes.insert(iInode);
    }
    return Inodes;
}

// Whether process Pid holds a socket with one of the inodes.
bool ProcessHoldsSocket(pid_t Pid, const std::set<unsigned long>& Inodes) {
    const std::string sDir = "/proc/" + std::to_string(Pid) + "/fd";
    DIR* pDir = opendir(sDir.c_str());
    if (pDir == nullptr)
        return false;
    bool bFound = false;
    while (const dirent* pEntry = readdir(pDir)) {
        char szTarget[64];
        const std::string sLink = sDir + "/" + pEntry->d_name;
        // readlink writes no terminator, hence the byte kept free for it. The entries "." and ".."
        // are no links, so they fail here and are skipped.
        const ssize_t n = readlink(sLink.c_str(), szTarget, sizeof szTarget - 1);
        if (n <= 0)
            continue;
        szTarget[n] = '\0';
        unsigned long iInode = 0;
        // A socket's link reads like "socket:[48213]", where the number is the inode /proc/net/tcp
        // lists. Files and pipes have other texts and do not match.
        if (std::sscanf(szTarget, "socket:[%lu]", &iInode) == 1 && Inodes.contains(iInode)) {
            bFound = true;
            break;
        }
    }
    closedir(pDir);
    return bFound;
}

// Whether something accepts connections on 127.0.0.1:iPort.
bool PortAccepts(uint16_t iPort) {
    // Start uses this only when /proc/net/tcp cannot be read. It cannot tell whose listener
    // answers, which is why SshListens is asked first.
    const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return false;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(iPort);
    const bool bAccepted = connect(iSocket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    close(iSocket);
    return bAccepted;
}

std::string Trim(std::string s) {
    // For " a b\n" the first kept index is 1 and the last is 3, so 3 characters remain; blanks
    // inside stay. Text of blanks alone gives an empty string.
    const size_t iFirst = s.find_first_not_of(" \t\r\n");
    if (iFirst == std::string::npos)
        return {};
    const size_t iLast = s.find_last_not_of(" \t\r\n");
    return s.substr(iFirst, iLast - iFirst + 1);
}

} // namespace

// --- TSshGateway ---

std::optional<TSshGateway> TSshGateway::Parse(std::string_view sText, std::string* psError) {
    TSshGateway Gateway;
    // The last '@' divides the text, so "a@b@host" gives the user "a@b", which PlausibleUser
    // refuses. Without any '@' the user stays empty and the choice is left to ssh.
    const size_t iAt = sText.rfind('@');
    if (iAt != std::string_view::npos) {
        const std::string_view sUser = sText.substr(0, iAt);
        if (!PlausibleUser(sUser)) {
            Fail(psError, sUser.empty() ? "no user name before '@'"
                                        : "the user name may hold only letters, digits, '.', '_' and '-', "
                                          "and must not begin with '-'");
            return std::nullopt;
        }
        Gateway.sUser = std::string(sUser);
        sText.remove_prefix(iAt + 1);
    }
    const std::optional<THostText> Split = THostText::SplitHostPort(sText, "[::1]:2222", psError);
    if (!Split)
        return std::nullopt;
    const std::string_view sHost = Split->sHost;
    const std::string_view sPort = Split->sPort;
    // A colon with nothing behind it is an error, whereas a missing port leaves iPort at 0 and
    // Arguments then passes no -p.
    if (!Split->sRest.empty() && sPort.empty()) {
        Fail(psError, "no port after ':'");
        return std::nullopt;
    }
    if (!PlausibleGatewayHost(sHost, Split->bBracketed)) {
        Fail(psError, sHost.empty() ? "no gateway host given"
                                    : "the gateway host must not begin with '-' and may only contain "
                                      "letters, digits, '.', '-' and '_' (an IPv6 address goes in brackets)");
        return std::nullopt;
    }
    if (!sPort.empty()) {
        unsigned iPort = 0;
        const auto [pEnd, Error] = std::from_chars(sPort.data(), sPort.data() + sPort.size(), iPort);
        // from_chars stops at the first character that is no digit, so "22x" is caught by the pEnd
        // test and "65536" by the range. The length test also refuses padded forms such as
        // "000022". Only after these checks does the cast to 16 bits lose nothing.
        if (sPort.size() > 5 || Error != std::errc() || pEnd != sPort.data() + sPort.size() || iPort == 0 ||
            iPort > 65535) {
            Fail(psError, "the gateway port must be a number from 1 to 65535");
            return std::nullopt;
        }
        Gateway.iPort = uint16_t(iPort);
    }
    Gateway.sHost = std::string(sHost);
    return Gateway;
}

std::string TSshGateway::Describe() const {
    std::string s = sUser.empty() ? std::string() : sUser + "@";
    s += BracketedHost(sHost);
    if (iPort != 0)
        s += ":" + std::to_string(iPort);
    return s;
}

// --- TSshTunnel ---

std::vector<std::string> TSshTunnel::Arguments(const TOptions& Options, uint16_t iLocalPort) {
    // -N runs no command on the gateway. ExitOnForwardFailure makes ssh end when it cannot bind
    // the local port, which Start notices at once instead of waiting out its timeout.
    std::vector<std::string> vArgs = {"-N", "-o", "ExitOnForwardFailure=yes"};
    if (Options.bBatchMode) {
        vArgs.push_back("-o");
        vArgs.push_back("BatchMode=yes");
    }
    if (Options.Gateway.iPort != 0) {
        vArgs.push_back("-p");
        vArgs.push_back(std::to_string(Options.Gateway.iPort));
    }
    const std::string sTarget = BracketedHost(Options.sTargetHost);
    vArgs.push_back("-L");
    vArgs.push_back("127.0.0.1:" + std::to_string(iLocalPort) + ":" + sTarget + ":" +
                    std::to_string(Options.iTargetPort));
    // Whatever the gateway is called, ssh reads it as the destination.
    vArgs.push_back("--");
    // The host goes without brackets here, as the port travels separately through -p.
    vArgs.push_back(Options.Gateway.sUser.empty() ? Options.Gateway.sHost
                                                  : Options.Gateway.sUser + "@" + Options.Gateway.sHost);
    return vArgs;
}

TSshTunnel::TSshTunnel(TOptions Options) : FOptions(std::move(Options)) {}

// Can block for about two seconds when ssh does not react to SIGTERM.
TSshTunnel::~TSshTunnel() {
    Stop();
}

// Stop closes the file with ssh's messages, so callers must have fetched SshMessage before they
// come here. Stop leaves FError alone, so the reason survives it.
void TSshTunnel::Fail(std::string sWhy) {
    FError = std::move(sWhy);
    Stop();
}

// Picks a port, spawns ssh, then polls until ssh listens, ends, is cancelled or runs out of time.
// The Stop at the top lets the same object be started again: it ends an earlier ssh and closes its
// message file.
bool TSshTunnel::Start(const std::function<bool()>& IsCancelled) {
    Stop();
    FError.clear();
    FCancelled = false;

    FLocalPort = FreeLocalPort();
    if (FLocalPort == 0) {
        FError = "no free local port for the tunnel";
        return false;
    }

    // ssh's standard error goes to a file of its own, read when it fails: a
    // pipe nobody drains could stall ssh later on.
    const char* szTempDir = std::getenv("TMPDIR");
    std::string sTemplate = std::string(szTempDir && *szTempDir ? szTempDir : "/tmp") + "/velkvnc-ssh-XXXXXX";
    // mkostemp replaces the X's in sTemplate itself, so the string then holds the real name for
    // unlink. O_CLOEXEC keeps this descriptor out of child processes; ssh gets its own copy as
    // standard error.
    FStderrFd = mkostemp(sTemplate.data(), O_CLOEXEC);
    if (FStderrFd < 0) {
        FError = std::string("cannot make a file for ssh's messages: ") + std::strerror(errno);
        return false;
    }
    // The file lives on without a name as long as a descriptor is open, so nothing is left behind,
    // however the program ends.
    unlink(sTemplate.c_str());

    std::vector<std::string> vArgs = Arguments(FOptions, FLocalPort);
    vArgs.insert(vArgs.begin(), FOptions.sProgram);
    std::vector<char*> Argv;
    // Argv points into the strings of vArgs, so vArgs must not change or go away before
    // posix_spawnp returns.
    for (std::string& s : vArgs)
        Argv.push_back(s.data());
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, FStderrFd, STDERR_FILENO);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    // ssh starts with the default signal handling and nothing blocked,
    // whatever this program set up for itself.
    sigset_t Default, Empty;
    sigemptyset(&Default);
    for (int iSignal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGALRM})
        sigaddset(&Default, iSignal);
    sigemptyset(&Empty);
    posix_spawnattr_setsigdefault(&Attributes, &Default);
    posix_spawnattr_setsigmask(&Attributes, &Empty);
    // Without these flags the signal set and the mask given above would be ignored.
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int iSpawn =
        posix_spawnp(&FPid, FOptions.sProgram.c_str(), &Actions, &Attributes, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    // posix_spawnp returns the error number itself and does not use errno. FPid has no defined
    // value after a failure, so it is reset before Fail, whose Stop would otherwise signal
    // whatever process it names.
    if (iSpawn != 0) {
        FPid = -1;
        Fail("cannot run " + FOptions.sProgram + ": " + std::strerror(iSpawn));
        return false;
    }
    RememberPid(FPid);

    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOptions.iStartTimeoutMS);
    // Each round looks at cancellation, then at the end of ssh, then at the port, and at the
    // deadline last, so even a timeout of 0 gets one look at the port.
    for (;;) {
        if (IsCancelled && IsCancelled()) {
            FCancelled = true;
            Stop();
            return false;
        }
        int iStatus = 0;
        if (waitpid(FPid, &iStatus, WNOHANG) == FPid) {
            ForgetPid(FPid);
            // The process is collected and its number may be reused; with -1 the Stop inside Fail
            // signals nobody.
            FPid = -1;
            std::string sMessage = SshMessage();
            if (sMessage.empty())
                sMessage = WIFEXITED(iStatus)
                               ? "ssh ended with exit code " + std::to_string(WEXITSTATUS(iStatus))
                               : "ssh ended by signal " + std::to_string(WTERMSIG(iStatus));
            Fail(sMessage);
            return false;
        }
        const std::optional<bool> Listens = SshListens();
        // SshListens has three answers: true ends the wait, false means another round, and no
        // answer falls back to trying a connection.
        if (Listens.value_or(false) || (!Listens && PortAccepts(FLocalPort)))
            return true;
        if (std::chrono::steady_clock::now() >= tEnd) {
            // Fetched before Fail closes the file. At this point ssh still runs, perhaps waiting
            // for a password on the terminal, and Stop ends it.
            std::string sMessage = SshMessage();
            Fail("ssh did not open the tunnel within " + std::to_string(FOptions.iStartTimeoutMS / 1000) +
                 " seconds" + (sMessage.empty() ? std::string() : ": " + sMessage));
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

std::optional<bool> TSshTunnel::SshListens() const {
    const std::optional<std::set<unsigned long>> Inodes = ListeningInodes(FLocalPort);
    if (!Inodes)
        return std::nullopt;
    // Only ssh's own listener counts: another program that took the port in
    // the meantime must not receive the VNC connection (and its password
    // exchange).
    return !Inodes->empty() && ProcessHoldsSocket(FPid, *Inodes);
}

std::string TSshTunnel::SshMessage() const {
    if (FStderrFd < 0)
        return {};
    std::string sText(kMaxMessageBytes, '\0');
    // pread leaves the file offset alone. ssh's standard error shares that offset, so a seek and
    // read here would move the place where ssh writes next.
    const ssize_t n = pread(FStderrFd, sText.data(), sText.size(), 0);
    sText.resize(n > 0 ? size_t(n) : 0);
    // The last lines, one after another; control characters become '?'.
    std::vector<std::string> vLines;
    std::istringstream Lines(sText);
    for (std::string sLine; std::getline(Lines, sLine);) {
        sLine = Trim(sLine);
        if (!sLine.empty())
            vLines.push_back(sLine);
    }
    // With six lines the first two go and four remain, joined below as "a / b / c / d".
    if (vLines.size() > kMaxMessageLines)
        vLines.erase(vLines.begin(), vLines.end() - long(kMaxMessageLines));
    std::string sMessage;
    for (const std::string& sLine : vLines)
        sMessage += (sMessage.empty() ? "" : " / ") + sLine;
    for (char& c : sMessage)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    return sMessage;
}

// More than a query: it collects an ssh that has ended and resets FPid. The message file stays
// open until Stop.
bool TSshTunnel::Running() {
    if (FPid <= 0)
        return false;
    if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
        ForgetPid(FPid);
        FPid = -1;
        return false;
    }
    return true;
}

// Needs a positive FPid, since waitpid with -1 would collect any child of the program. When time
// runs out FPid stays set, which tells Stop to use SIGKILL.
void TSshTunnel::Reap(int iWaitMS) {
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iWaitMS);
    while (std::chrono::steady_clock::now() < tEnd) {
        if (waitpid(FPid, nullptr, WNOHANG) == FPid) {
            ForgetPid(FPid);
            FPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// May be called at any time and repeatedly, as each part checks whether there is something to
// release. Port, error text and cancelled flag are kept for the caller to read.
void TSshTunnel::Stop() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        Reap(2000);
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            // This wait may block because a process cannot catch or ignore SIGKILL.
            waitpid(FPid, nullptr, 0);
            ForgetPid(FPid);
            FPid = -1;
        }
    }
    if (FStderrFd >= 0) {
        close(FStderrFd);
        FStderrFd = -1;
    }
}

void TSshTunnel::TerminateAllFromSignalHandler() {
    // Touches only the fixed array and calls kill, which a handler may do. Empty slots must be
    // passed over: kill with pid 0 would signal this program's whole process group. Nothing is
    // waited for or collected here.
    for (const volatile sig_atomic_t& Slot : LivePids)
        if (Slot > 0)
            kill(pid_t(Slot), SIGTERM);
}
