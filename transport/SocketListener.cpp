// A listening POSIX socket for servers that connect to the viewer.
#include "transport/SocketListener.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace SocketWait;

// The socket address of sAddress:iPort; an empty address is every IPv6
// address, which takes IPv4 callers too once IPV6_V6ONLY is off. False when
// sAddress is no numeric IPv4 or IPv6 address.
bool MakeAddress(const std::string& sAddress, uint16_t iPort, sockaddr_storage& Out, socklen_t& iLen) {
    addrinfo Hints{};
    Hints.ai_family = sAddress.empty() ? AF_INET6 : AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    if (::getaddrinfo(sAddress.empty() ? nullptr : sAddress.c_str(), std::to_string(iPort).c_str(), &Hints,
                      &pList) != 0)
        return false;
    Out = {};
    std::memcpy(&Out, pList->ai_addr, pList->ai_addrlen);
    iLen = pList->ai_addrlen;
    ::freeaddrinfo(pList);
    return true;
}

// Binds and listens; the socket, or -1 with errno set.
int OpenListening(const sockaddr_storage& Addr, socklen_t iLen, bool bDualStack) {
    const int iSocket = ::socket(Addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (iSocket < 0)
        return -1;
    const int iOn = 1;
    (void)::setsockopt(iSocket, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    if (bDualStack) {
        const int iOff = 0;
        (void)::setsockopt(iSocket, IPPROTO_IPV6, IPV6_V6ONLY, &iOff, sizeof iOff);
    }
    if (::bind(iSocket, reinterpret_cast<const sockaddr*>(&Addr), iLen) != 0 || ::listen(iSocket, 8) != 0) {
        const int iError = errno;
        ::close(iSocket);
        errno = iError;
        return -1;
    }
    return iSocket;
}

// The numeric text of a caller's address; an IPv4 caller of a dual-stack
// socket is shown as IPv4.
std::string AddressText(const sockaddr_storage& Addr, uint16_t& iPort) {
    char sBuf[INET6_ADDRSTRLEN] = {};
    if (Addr.ss_family == AF_INET) {
        const auto& Ip4 = reinterpret_cast<const sockaddr_in&>(Addr);
        iPort = ntohs(Ip4.sin_port);
        ::inet_ntop(AF_INET, &Ip4.sin_addr, sBuf, sizeof sBuf);
        return sBuf;
    }
    const auto& Ip6 = reinterpret_cast<const sockaddr_in6&>(Addr);
    iPort = ntohs(Ip6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&Ip6.sin6_addr)) {
        ::inet_ntop(AF_INET, &Ip6.sin6_addr.s6_addr[12], sBuf, sizeof sBuf);
        return sBuf;
    }
    ::inet_ntop(AF_INET6, &Ip6.sin6_addr, sBuf, sizeof sBuf);
    return sBuf;
}

} // namespace

std::unique_ptr<TSocketListener> TSocketListener::Listen(const std::string& sAddressIn, uint16_t iPort) {
    std::string sAddress = sAddressIn;
    if (sAddress.size() >= 2 && sAddress.front() == '[' && sAddress.back() == ']')
        sAddress = sAddress.substr(1, sAddress.size() - 2);
    sockaddr_storage Addr{};
    socklen_t iLen = 0;
    if (!MakeAddress(sAddress, iPort, Addr, iLen))
        throw ETCPListenError("Cannot listen on \"" + sAddress + "\": not an IPv4 or IPv6 address");
    int iSocket = OpenListening(Addr, iLen, sAddress.empty());
    if (iSocket < 0 && sAddress.empty() && (errno == EAFNOSUPPORT || errno == EADDRNOTAVAIL)) {
        // No IPv6 on this machine: every IPv4 address then.
        MakeAddress("0.0.0.0", iPort, Addr, iLen);
        iSocket = OpenListening(Addr, iLen, false);
    }
    if (iSocket < 0) {
        const int iError = errno;
        const std::string sWhy = ErrnoText(iError);
        if (iError == EADDRINUSE)
            throw ETCPListenError("Port " + std::to_string(iPort) + " is in use: " + sWhy);
        const std::string sWhere =
            sAddress.empty() ? "port " + std::to_string(iPort) : sAddress + " port " + std::to_string(iPort);
        throw ETCPListenError("Cannot listen on " + sWhere + ": " + sWhy);
    }
    sockaddr_storage Bound{};
    socklen_t iBoundLen = sizeof Bound;
    uint16_t iBoundPort = iPort;
    if (::getsockname(iSocket, reinterpret_cast<sockaddr*>(&Bound), &iBoundLen) == 0)
        (void)AddressText(Bound, iBoundPort);
    return std::unique_ptr<TSocketListener>(new TSocketListener(iSocket, iBoundPort));
}

TSocketListener::~TSocketListener() {
    ::close(FSocket);
}

TSocketListener::TCaller TSocketListener::Accept(int iTimeoutMS, TCancelFlag Cancel) {
    const TDeadline Deadline = DeadlineAfter(iTimeoutMS);
    for (;;) {
        TCaller Caller = AcceptNow();
        if (Caller.Source)
            return Caller;
        if (!WaitForSocket(FSocket, POLLIN, Deadline, Cancel))
            return {};
    }
}

TSocketListener::TCaller TSocketListener::AcceptNow() {
    for (;;) {
        sockaddr_storage Peer{};
        socklen_t iLen = sizeof Peer;
        const int iSocket = ::accept4(FSocket, reinterpret_cast<sockaddr*>(&Peer), &iLen, SOCK_CLOEXEC);
        if (iSocket >= 0) {
            TCaller Caller;
            Caller.sHost = AddressText(Peer, Caller.iPort);
            Caller.Source = TSocketByteSource::Adopt(iSocket);
            return Caller;
        }
        const int iError = errno;
        // A caller that gave up before it was taken leaves nothing to take;
        // the next one may already wait.
        if (iError == EINTR || iError == ECONNABORTED || iError == EPROTO)
            continue;
        if (iError == EAGAIN || iError == EWOULDBLOCK)
            return {};
        // Out of descriptors or memory: nothing this call can take now.
        if (iError == EMFILE || iError == ENFILE || iError == ENOBUFS || iError == ENOMEM)
            return {};
        throw ETCPError("Accepting a connection failed: " + ErrnoText(iError));
    }
}
