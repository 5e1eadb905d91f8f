// POSIX socket connections: non-blocking sockets driven by poll().
#include "transport/SocketByteSource.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "transport/SocketWait.h"
#include "transport/TCPErrors.h"

namespace {

using namespace SocketWait;

std::string HostPortText(const std::string& sHost, uint16_t iPort) {
    // An IPv6 address has colons of its own, so it is bracketed to set the port apart: ::1 with
    // port 5900 gives [::1]:5900.
    if (sHost.find(':') != std::string::npos)
        return "[" + sHost + "]:" + std::to_string(iPort);
    return sHost + ":" + std::to_string(iPort);
}

void SetSocketOption(int iSocket, int iLevel, int iOption) {
    const int iOn = 1;
    // Both options only tune the connection; it works without them.
    (void)::setsockopt(iSocket, iLevel, iOption, &iOn, sizeof iOn);
}

// The outcome of one name resolution, shared between the resolving thread
// and the thread waiting for it, whichever lets go last.
struct TResolution {
    // Guards the fields until bDone is seen set. Nothing writes them after that, so Connect reads
    // them without the lock.
    std::mutex Lock;
    bool bDone = false;
    int iResult = 0;
    int iErrno = 0;
    // Owned here and freed with the object, so whoever walks the list must keep the TResolution
    // alive.
    addrinfo* pList = nullptr;
    ~TResolution() {
        if (pList)
            ::freeaddrinfo(pList);
    }
};

// getaddrinfo cannot be interrupted: with a cancel flag it runs on a thread
// of its own, and a cancelled wait leaves it to finish and clean up alone.
std::shared_ptr<TResolution> Resolve(const std::string& sHost, const std::string& sPort,
                                     const TCancelFlag& Cancel) {
    auto Result = std::make_shared<TResolution>();
    // The strings are captured by value because the detached thread can outlive the caller and its
    // arguments.
    const auto Run = [sHost, sPort](TResolution& Out) {
        addrinfo Hints{};
        Hints.ai_family = AF_UNSPEC;
        Hints.ai_socktype = SOCK_STREAM;
        Hints.ai_flags = AI_NUMERICSERV;
        addrinfo* pList = nullptr;
        const int iResult = ::getaddrinfo(sHost.c_str(), sPort.c_str(), &Hints, &pList);
        // errno belongs to the thread that made the call, so it is saved here for the waiting
        // thread to report.
        const int iErrno = errno;
        std::lock_guard<std::mutex> Guard(Out.Lock);
        Out.iResult = iResult;
        Out.iErrno = iErrno;
        Out.pList = pList;
        Out.bDone = true;
    };
    if (!Cancel) {
        Run(*Result);
        return Result;
    }
    // The thread holds its own reference to the result, so a wait that is given up leaves it valid
    // memory to write to.
    std::thread([Result, Run] { Run(*Result); }).detach();
    for (;;) {
        {
            std::lock_guard<std::mutex> Guard(Result->Lock);
            // Checked before the cancel flag, so a lookup that has finished is returned even if a
            // cancel came at the same time.
            if (Result->bDone)
                return Result;
        }
        ThrowIfCancelled(Cancel);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool IsRefusal(int iError) {
    return iError == ECONNREFUSED;
}

} // namespace

std::unique_ptr<TSocketByteSource>
TSocketByteSource::Connect(const std::string& sHostIn, uint16_t iPort, int iConnectTimeoutMS,
                           std::shared_ptr<const std::atomic<bool>> Cancel) {
    std::string sHost = sHostIn;
    // getaddrinfo takes an IPv6 address without brackets, so [::1] becomes ::1. A bare [] becomes
    // empty and is refused below.
    if (sHost.size() >= 2 && sHost.front() == '[' && sHost.back() == ']')
        sHost = sHost.substr(1, sHost.size() - 2);
    const std::string sWhere = HostPortText(sHost, iPort);
    if (sHost.empty())
        throw ETCPConnectError("No host to connect to");

    const std::shared_ptr<TResolution> Resolution = Resolve(sHost, std::to_string(iPort), Cancel);
    const int iResolve = Resolution->iResult;
    if (iResolve != 0) {
        // EAI_SYSTEM only says that the reason is in errno; the other codes have texts of their
        // own.
        const std::string sWhy =
            iResolve == EAI_SYSTEM ? ErrnoText(Resolution->iErrno) : ::gai_strerror(iResolve);
        // A name the resolver could not look up at all (no network, no
        // server) is reported as not found too: the user can do the same
        // about both.
        throw ETCPConnectError("Cannot resolve host \"" + sHost + "\": " + sWhy,
                               ETCPConnectError::TCause::HostNotFound);
    }
    const addrinfo* const pList = Resolution->pList;

    // Set after the lookup, so the time limit covers connecting only. All addresses share it, and
    // when it runs out the whole attempt ends, even with addresses left.
    const TDeadline Deadline = DeadlineAfter(iConnectTimeoutMS);
    int iLastError = EADDRNOTAVAIL;
    for (const addrinfo* pAddr = pList; pAddr; pAddr = pAddr->ai_next) {
        // Non-blocking from the start, so that connect returns at once and the wait below can keep
        // to the deadline and the cancel flag.
        const int iSocket =
            ::socket(pAddr->ai_family, pAddr->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, pAddr->ai_protocol);
        if (iSocket < 0) {
            iLastError = errno;
            continue;
        }
        int iError = 0;
        if (::connect(iSocket, pAddr->ai_addr, pAddr->ai_addrlen) != 0) {
            iError = errno;
            // An interrupted connect goes on in the background, like one in progress.
            if (iError == EINPROGRESS || iError == EINTR) {
                bool bReady = false;
                // No object owns the socket yet, so an exception from the wait would leak it if it
                // were not closed here.
                try {
                    bReady = WaitForSocket(iSocket, POLLOUT, Deadline, Cancel);
                } catch (...) {
                    ::close(iSocket);
                    throw;
                }
                if (!bReady) {
                    ::close(iSocket);
                    throw ETCPConnectError("Connecting to " + sWhere + " timed out after " +
                                               std::to_string(iConnectTimeoutMS) + " ms",
                                           ETCPConnectError::TCause::TimedOut);
                }
                // Becoming writable only means that the attempt is over; SO_ERROR tells how. Zero
                // means connected, anything else moves on to the next address.
                socklen_t iLen = sizeof iError;
                if (::getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iError, &iLen) != 0)
                    iError = errno;
            }
        }
        if (iError == 0) {
            return Adopt(iSocket);
        }
        ::close(iSocket);
        // Only the last failure is reported: a refusal followed by an unreachable address gives
        // the cause Other, not Refused.
        iLastError = iError;
    }
    throw ETCPConnectError("Cannot connect to " + sWhere + ": " + ErrnoText(iLastError),
                           IsRefusal(iLastError) ? ETCPConnectError::TCause::Refused
                                                 : ETCPConnectError::TCause::Other);
}

// Takes ownership of the descriptor, which the returned object closes. Non-blocking mode is set
// here as well because Receive and Send rely on EAGAIN to get to their timed wait.
std::unique_ptr<TSocketByteSource> TSocketByteSource::Adopt(int iSocket) {
    const int iFlags = ::fcntl(iSocket, F_GETFL);
    if (iFlags >= 0)
        (void)::fcntl(iSocket, F_SETFL, iFlags | O_NONBLOCK);
    // Key and pointer messages are small and must leave at once.
    SetSocketOption(iSocket, IPPROTO_TCP, TCP_NODELAY);
    SetSocketOption(iSocket, SOL_SOCKET, SO_KEEPALIVE);
    return std::unique_ptr<TSocketByteSource>(new TSocketByteSource(iSocket));
}

TSocketByteSource::~TSocketByteSource() {
    Close();
}

void TSocketByteSource::Shutdown() {
    // The descriptor stays open: if it were closed, the system could give its number to another
    // file while a thread is still using it here.
    if (FSocket >= 0)
        (void)::shutdown(FSocket, SHUT_RDWR);
}

void TSocketByteSource::Close() {
    if (FSocket >= 0)
        ::close(FSocket);
    // Makes a second Close, such as the destructor's, do nothing; closing the old number again
    // could hit an unrelated descriptor.
    FSocket = -1;
}

size_t TSocketByteSource::ReceiveNow(uint8_t* pDest, size_t iMax) {
    return Receive(pDest, iMax, false, 0);
}

size_t TSocketByteSource::ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) {
    return Receive(pDest, iMax, true, iTimeoutMS);
}

size_t TSocketByteSource::Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS) {
    if (FSocket < 0) {
        if (bWait)
            throw ETCPConnClosed("Not connected");
        return 0;
    }
    if (FPeerClosed) {
        if (bWait)
            throw ETCPConnClosed("Connection closed by the peer");
        return 0;
    }
    // Fixed once before the loop, so that interrupted calls and early wake-ups do not extend the
    // wait.
    const TDeadline Deadline = bWait ? DeadlineAfter(iTimeoutMS) : std::nullopt;
    for (;;) {
        const ssize_t r = ::recv(FSocket, pDest, iMax, 0);
        if (r > 0)
            return size_t(r);
        // Zero means that the peer ended its stream. This holds only for iMax above 0, as a
        // receive of no bytes returns zero too.
        if (r == 0) {
            FPeerClosed = true;
            if (bWait)
                throw ETCPConnClosed("Connection closed by the peer");
            return 0;
        }
        const int iError = errno;
        if (iError == EINTR)
            continue;
        if (iError == EAGAIN || iError == EWOULDBLOCK) {
            if (!bWait)
                return 0;
            if (!WaitForSocket(FSocket, POLLIN, Deadline))
                throw ETCPReadTimeout("Read timed out after " + std::to_string(iTimeoutMS) + " ms");
            continue;
        }
        // Any other error counts as the end of the stream. A caller that does not wait gets 0, and
        // FPeerClosed keeps the news.
        FPeerClosed = true;
        if (bWait)
            throw ETCPConnClosed("Connection broken: " + ErrnoText(iError));
        return 0;
    }
}

size_t TSocketByteSource::SendNow(const uint8_t* pData, size_t iCount) {
    if (FSocket < 0)
        return 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error instead of a SIGPIPE,
        // which would by default end the process.
        const ssize_t r = ::send(FSocket, pData, iCount, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0)
            return size_t(r);
        if (errno != EINTR)
            return 0;
    }
}

void TSocketByteSource::Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) {
    if (FSocket < 0)
        throw ETCPConnClosed("Not connected");
    // One deadline covers the whole call and is not renewed when part of the data goes out.
    const TDeadline Deadline = DeadlineAfter(iTimeoutMS);
    while (iCount > 0) {
        const ssize_t r = ::send(FSocket, pData, iCount, MSG_NOSIGNAL);
        if (r >= 0) {
            pData += r;
            iCount -= size_t(r);
            continue;
        }
        const int iError = errno;
        if (iError == EINTR)
            continue;
        if (iError == EAGAIN || iError == EWOULDBLOCK) {
            // Part of the data may have gone out by now and the exception does not say how much,
            // so sending the same bytes again would corrupt the stream. TBackgroundIO ends the
            // connection in this case.
            if (!WaitForSocket(FSocket, POLLOUT, Deadline))
                throw ETCPError("Write timed out after " + std::to_string(iTimeoutMS) + " ms");
            continue;
        }
        // Later receives then report the end without reading the socket again.
        FPeerClosed = true;
        throw ETCPConnClosed("Connection broken: " + ErrnoText(iError));
    }
}
