// POSIX socket transport: a non-blocking socket driven by poll(), with a
// receive buffer filled one chunk at a time.
#include "transport/TCPClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using TDeadline = std::optional<TClock::time_point>;

// A byte vector that is appended to in steps of this size, so that a huge
// count announced by a peer costs memory only as its bytes really arrive.
constexpr size_t kAppendStep = size_t(1) << 20;

std::string ErrnoText(int iError) {
    char sBuf[256];
    // GNU strerror_r returns the text, which may or may not live in sBuf.
    return ::strerror_r(iError, sBuf, sizeof sBuf);
}

TDeadline DeadlineAfter(int iMS) {
    if (iMS <= 0)
        return std::nullopt;
    return TClock::now() + std::chrono::milliseconds(iMS);
}

// Milliseconds left until the deadline as a poll() timeout: -1 without a
// deadline, rounded up so that poll never returns just before it.
int PollTimeout(const TDeadline& Deadline) {
    if (!Deadline)
        return -1;
    const auto iLeft = std::chrono::ceil<std::chrono::milliseconds>(*Deadline - TClock::now()).count();
    if (iLeft <= 0)
        return 0;
    return iLeft > INT_MAX ? INT_MAX : int(iLeft);
}

// Waits until the socket reports one of the events (or an error or hang-up,
// which the following call then reads). False when the deadline passed.
bool WaitForSocket(int iSocket, short iEvents, const TDeadline& Deadline) {
    for (;;) {
        pollfd Poll{iSocket, iEvents, 0};
        const int iTimeout = PollTimeout(Deadline);
        const int r = ::poll(&Poll, 1, iTimeout);
        if (r > 0)
            return true;
        if (r == 0) {
            if (iTimeout == 0 || (Deadline && TClock::now() >= *Deadline))
                return false;
            continue;  // woke a little early
        }
        if (errno != EINTR)
            throw ETCPError("Waiting on the socket failed: " + ErrnoText(errno));
    }
}

std::string HostPortText(const std::string& sHost, uint16_t iPort) {
    if (sHost.find(':') != std::string::npos)
        return "[" + sHost + "]:" + std::to_string(iPort);
    return sHost + ":" + std::to_string(iPort);
}

void SetSocketOption(int iSocket, int iLevel, int iOption) {
    const int iOn = 1;
    // Both options only tune the connection; it works without them.
    (void)::setsockopt(iSocket, iLevel, iOption, &iOn, sizeof iOn);
}

// Resolves the host and tries each of its addresses in turn. The timeout
// bounds the whole attempt over all addresses (name resolution excepted,
// which follows the system resolver's own limits).
int OpenConnection(const std::string& sHostIn, uint16_t iPort, int iConnectTimeoutMS) {
    std::string sHost = sHostIn;
    if (sHost.size() >= 2 && sHost.front() == '[' && sHost.back() == ']')
        sHost = sHost.substr(1, sHost.size() - 2);
    const std::string sWhere = HostPortText(sHost, iPort);
    if (sHost.empty())
        throw ETCPConnectError("No host to connect to");

    addrinfo Hints{};
    Hints.ai_family = AF_UNSPEC;
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    const std::string sPort = std::to_string(iPort);
    const int iResolve = ::getaddrinfo(sHost.c_str(), sPort.c_str(), &Hints, &pList);
    if (iResolve != 0) {
        const std::string sWhy = iResolve == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(iResolve);
        throw ETCPConnectError("Cannot resolve host \"" + sHost + "\": " + sWhy);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> List(pList, &::freeaddrinfo);

    const TDeadline Deadline = DeadlineAfter(iConnectTimeoutMS);
    int iLastError = EADDRNOTAVAIL;
    for (const addrinfo* pAddr = List.get(); pAddr; pAddr = pAddr->ai_next) {
        const int iSocket = ::socket(pAddr->ai_family, pAddr->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                     pAddr->ai_protocol);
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
                try {
                    bReady = WaitForSocket(iSocket, POLLOUT, Deadline);
                } catch (...) {
                    ::close(iSocket);
                    throw;
                }
                if (!bReady) {
                    ::close(iSocket);
                    throw ETCPConnectError("Connecting to " + sWhere + " timed out after " +
                                           std::to_string(iConnectTimeoutMS) + " ms");
                }
                socklen_t iLen = sizeof iError;
                if (::getsockopt(iSocket, SOL_SOCKET, SO_ERROR, &iError, &iLen) != 0)
                    iError = errno;
            }
        }
        if (iError == 0) {
            // Key and pointer messages are small and must leave at once.
            SetSocketOption(iSocket, IPPROTO_TCP, TCP_NODELAY);
            SetSocketOption(iSocket, SOL_SOCKET, SO_KEEPALIVE);
            return iSocket;
        }
        ::close(iSocket);
        iLastError = iError;
    }
    throw ETCPConnectError("Cannot connect to " + sWhere + ": " + ErrnoText(iLastError));
}

}  // namespace

// The socket (or the memory peer) and the receive buffer. The buffer holds
// the unconsumed bytes at [iHead, iTail) of pBuffer.
struct TTCPClient::TIOHandler {
    int iSocket = -1;
    bool bOpen = false;        // our side of the connection is open
    bool bPeerClosed = false;  // the peer ended its stream or the connection broke
    int iReadTimeoutMS = 0;

    std::unique_ptr<uint8_t[]> pBuffer;
    size_t iCapacity = 0;
    size_t iHead = 0;
    size_t iTail = 0;

    // The memory peer: its stream is vPeerBytes from iPeerPos on.
    bool bMemoryPeer = false;
    bool bMemoryPeerClosed = false;
    std::vector<uint8_t> vPeerBytes;
    size_t iPeerPos = 0;

    ~TIOHandler() { Close(); }

    size_t Available() const { return iTail - iHead; }
    const uint8_t* Data() const { return pBuffer.get() + iHead; }

    void Consume(size_t iCount) {
        iHead += iCount;
        if (iHead == iTail)
            iHead = iTail = 0;
    }

    void ClearBuffer() { iHead = iTail = 0; }

    void Close() {
        if (iSocket >= 0)
            ::close(iSocket);
        iSocket = -1;
        bOpen = false;
    }

    // Room for iCount more bytes after the tail. Unconsumed bytes move to the
    // front only when the tail runs out of room, so each byte moves rarely.
    uint8_t* ReserveTail(size_t iCount) {
        if (iCapacity - iTail >= iCount)
            return pBuffer.get() + iTail;
        const size_t iLive = Available();
        if (iHead > 0) {
            std::memmove(pBuffer.get(), pBuffer.get() + iHead, iLive);
            iHead = 0;
            iTail = iLive;
        }
        if (iCapacity - iTail < iCount) {
            const size_t iNewCapacity = std::max(iCapacity * 2, iTail + iCount);
            auto pNew = std::make_unique_for_overwrite<uint8_t[]>(iNewCapacity);
            if (iLive > 0)
                std::memcpy(pNew.get(), pBuffer.get(), iLive);
            pBuffer = std::move(pNew);
            iCapacity = iNewCapacity;
        }
        return pBuffer.get() + iTail;
    }

    // Takes one chunk of at most iMax bytes from the peer into pDest. With
    // bWait it waits up to the read timeout and returns at least one byte or
    // raises; without, it returns 0 when nothing has arrived or the
    // connection is over.
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait) {
        if (!bOpen) {
            if (bWait)
                throw ETCPConnClosed("Not connected");
            return 0;
        }
        if (bPeerClosed) {
            if (bWait)
                throw ETCPConnClosed("Connection closed by the peer");
            return 0;
        }
        return iSocket >= 0 ? ReceiveFromSocket(pDest, iMax, bWait) : ReceiveFromMemory(pDest, iMax, bWait);
    }

    size_t ReceiveFromSocket(uint8_t* pDest, size_t iMax, bool bWait) {
        const TDeadline Deadline = bWait ? DeadlineAfter(iReadTimeoutMS) : std::nullopt;
        for (;;) {
            const ssize_t r = ::recv(iSocket, pDest, iMax, 0);
            if (r > 0)
                return size_t(r);
            if (r == 0) {
                bPeerClosed = true;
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
                if (!WaitForSocket(iSocket, POLLIN, Deadline))
                    throw ETCPReadTimeout("Read timed out after " + std::to_string(iReadTimeoutMS) + " ms");
                continue;
            }
            bPeerClosed = true;
            if (bWait)
                throw ETCPConnClosed("Connection broken: " + ErrnoText(iError));
            return 0;
        }
    }

    size_t ReceiveFromMemory(uint8_t* pDest, size_t iMax, bool bWait) {
        const size_t iLeft = vPeerBytes.size() - iPeerPos;
        if (iLeft == 0) {
            if (bMemoryPeerClosed) {
                bPeerClosed = true;
                if (bWait)
                    throw ETCPConnClosed("Connection closed by the peer");
                return 0;
            }
            if (bWait)
                throw ETCPReadTimeout("Read timed out: the memory peer has no more bytes");
            return 0;
        }
        const size_t iCount = std::min(iLeft, iMax);
        std::memcpy(pDest, vPeerBytes.data() + iPeerPos, iCount);
        iPeerPos += iCount;
        if (iPeerPos == vPeerBytes.size()) {
            vPeerBytes.clear();
            iPeerPos = 0;
        }
        return iCount;
    }

    // Moves one chunk into the receive buffer; see Receive for bWait.
    size_t Fill(bool bWait) {
        uint8_t* pTail = ReserveTail(kChunkSize);
        const size_t iCount = Receive(pTail, kChunkSize, bWait);
        iTail += iCount;
        return iCount;
    }

    // Fills chunk by chunk until the buffer holds at least iCount bytes.
    void Need(size_t iCount) {
        while (Available() < iCount)
            Fill(true);
    }

    void Take(uint8_t* pDest, size_t iCount) {
        if (iCount == 0)
            return;
        std::memcpy(pDest, Data(), iCount);
        Consume(iCount);
    }
};

TTCPClient::TTCPClient() = default;

TTCPClient::~TTCPClient() { FreeIOHandler(); }

TTCPClient::TIOHandler& TTCPClient::IOHandler() const {
    if (!FIOHandler)
        throw ETCPError("Not connected: no I/O handler");
    return *FIOHandler;
}

void TTCPClient::Connect() {
    if (Host.empty())
        throw ETCPConnectError("No host to connect to");
    if (Port == 0)
        throw ETCPConnectError("No port to connect to");
    if (!FIOHandler)
        FIOHandler = std::make_unique<TIOHandler>();
    TIOHandler& Handler = *FIOHandler;
    // A new connection never sees bytes or settings of an earlier one.
    Handler.Close();
    Handler.ClearBuffer();
    Handler.bPeerClosed = false;
    Handler.iReadTimeoutMS = 0;
    if (!Handler.bMemoryPeer)
        Handler.iSocket = OpenConnection(Host, Port, ConnectTimeoutMS);
    Handler.bOpen = true;
}

void TTCPClient::Disconnect() {
    if (!FIOHandler || !FIOHandler->bOpen)
        return;
    FIOHandler->Close();
    if (OnDisconnected)
        OnDisconnected();
}

bool TTCPClient::HasIOHandler() const { return FIOHandler != nullptr; }

void TTCPClient::CloseIOHandler() { IOHandler().Close(); }

void TTCPClient::FreeIOHandler() { FIOHandler.reset(); }

bool TTCPClient::Connected() {
    if (!FIOHandler)
        return false;
    TIOHandler& Handler = *FIOHandler;
    try {
        Handler.Fill(false);
    } catch (const std::exception&) {
        return false;
    }
    return Handler.bOpen && (!Handler.bPeerClosed || Handler.Available() > 0);
}

bool TTCPClient::InputBufferIsEmpty() const { return InputBufferSize() == 0; }

size_t TTCPClient::InputBufferSize() const { return FIOHandler ? FIOHandler->Available() : 0; }

int TTCPClient::ReadTimeoutMS() const { return FIOHandler ? FIOHandler->iReadTimeoutMS : 0; }

void TTCPClient::SetReadTimeoutMS(int iMS) { IOHandler().iReadTimeoutMS = iMS; }

std::string TTCPClient::ReadLn() {
    TIOHandler& Handler = IOHandler();
    size_t iScanned = 0;
    for (;;) {
        const size_t iLimit = std::min(Handler.Available(), kMaxLineLength);
        const void* pFound =
            iLimit > iScanned ? std::memchr(Handler.Data() + iScanned, '\n', iLimit - iScanned) : nullptr;
        if (pFound) {
            const size_t iLength = size_t(static_cast<const uint8_t*>(pFound) - Handler.Data());
            std::string sLine(reinterpret_cast<const char*>(Handler.Data()), iLength);
            if (!sLine.empty() && sLine.back() == '\r')
                sLine.pop_back();
            Handler.Consume(iLength + 1);
            return sLine;
        }
        iScanned = iLimit;
        if (iLimit >= kMaxLineLength)
            throw ETCPProtocolError("No line feed within " + std::to_string(kMaxLineLength) + " bytes");
        Handler.Fill(true);
    }
}

// The small readers take their bytes straight from the buffer when it holds
// them, since decoders call them for nearly every pixel.
uint8_t TTCPClient::ReadByte() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(1);
    const uint8_t iByte = *Handler.Data();
    Handler.Consume(1);
    return iByte;
}

uint16_t TTCPClient::ReadUInt16() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(2);
    const uint8_t* p = Handler.Data();
    const uint16_t iValue = uint16_t((p[0] << 8) | p[1]);
    Handler.Consume(2);
    return iValue;
}

uint32_t TTCPClient::ReadUInt32() {
    TIOHandler& Handler = IOHandler();
    Handler.Need(4);
    const uint8_t* p = Handler.Data();
    const uint32_t iValue = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    Handler.Consume(4);
    return iValue;
}

void TTCPClient::ReadBytes(uint8_t* pDest, size_t iCount) {
    if (iCount == 0)
        return;
    TIOHandler& Handler = IOHandler();
    if (Handler.Available() >= iCount) {
        Handler.Take(pDest, iCount);
        return;
    }
    if (iCount - Handler.Available() >= kChunkSize) {
        // A large read: whole chunks go straight into the destination, which
        // is the same as moving each into the buffer and consuming it at
        // once; only the tail passes through the buffer.
        size_t iDone = Handler.Available();
        Handler.Take(pDest, iDone);
        while (iCount - iDone >= kChunkSize)
            iDone += Handler.Receive(pDest + iDone, kChunkSize, true);
        pDest += iDone;
        iCount -= iDone;
        if (iCount == 0)
            return;
    }
    Handler.Need(iCount);
    Handler.Take(pDest, iCount);
}

void TTCPClient::ReadBytes(std::vector<uint8_t>& vDest, size_t iCount) {
    const size_t iOldSize = vDest.size();
    try {
        while (iCount > 0) {
            const size_t iStep = std::min(iCount, kAppendStep);
            const size_t iAt = vDest.size();
            vDest.resize(iAt + iStep);
            ReadBytes(vDest.data() + iAt, iStep);
            iCount -= iStep;
        }
    } catch (...) {
        vDest.resize(iOldSize);
        throw;
    }
}

void TTCPClient::Skip(uint64_t iCount) {
    if (iCount == 0)
        return;
    TIOHandler& Handler = IOHandler();
    while (iCount > 0) {
        if (Handler.Available() == 0)
            Handler.Fill(true);
        const size_t iStep = size_t(std::min<uint64_t>(iCount, Handler.Available()));
        Handler.Consume(iStep);
        iCount -= iStep;
    }
}

void TTCPClient::Write(const uint8_t* pData, size_t iCount) {
    TIOHandler& Handler = IOHandler();
    if (iCount == 0)
        return;
    if (!Handler.bOpen)
        throw ETCPConnClosed("Not connected");
    if (Handler.iSocket < 0)
        return;  // the memory peer drops what it is sent
    const TDeadline Deadline = DeadlineAfter(WriteTimeoutMS);
    while (iCount > 0) {
        const ssize_t r = ::send(Handler.iSocket, pData, iCount, MSG_NOSIGNAL);
        if (r >= 0) {
            pData += r;
            iCount -= size_t(r);
            continue;
        }
        const int iError = errno;
        if (iError == EINTR)
            continue;
        if (iError == EAGAIN || iError == EWOULDBLOCK) {
            if (!WaitForSocket(Handler.iSocket, POLLOUT, Deadline))
                throw ETCPError("Write timed out after " + std::to_string(WriteTimeoutMS) + " ms");
            continue;
        }
        Handler.bPeerClosed = true;
        throw ETCPConnClosed("Connection broken: " + ErrnoText(iError));
    }
}

void TTCPClient::Write(const std::vector<uint8_t>& vData) { Write(vData.data(), vData.size()); }

void TTCPClient::SetMemoryPeer(std::vector<uint8_t> vPeerBytes) {
    if (!FIOHandler)
        FIOHandler = std::make_unique<TIOHandler>();
    TIOHandler& Handler = *FIOHandler;
    Handler.bMemoryPeer = true;
    Handler.bMemoryPeerClosed = false;
    Handler.vPeerBytes = std::move(vPeerBytes);
    Handler.iPeerPos = 0;
    // A live memory connection goes on with the new stream.
    if (Handler.bOpen && Handler.iSocket < 0)
        Handler.bPeerClosed = false;
}

void TTCPClient::AppendMemoryPeer(const uint8_t* pData, size_t iCount) {
    TIOHandler& Handler = IOHandler();
    if (!Handler.bMemoryPeer)
        throw ETCPError("No memory peer to append to");
    if (iCount == 0)
        return;
    // Drop the consumed front once it is the larger part, keeping appends linear.
    if (Handler.iPeerPos > 0 && Handler.iPeerPos >= Handler.vPeerBytes.size() / 2) {
        Handler.vPeerBytes.erase(Handler.vPeerBytes.begin(),
                                 Handler.vPeerBytes.begin() + std::ptrdiff_t(Handler.iPeerPos));
        Handler.iPeerPos = 0;
    }
    Handler.vPeerBytes.insert(Handler.vPeerBytes.end(), pData, pData + iCount);
}

void TTCPClient::CloseMemoryPeer() {
    if (FIOHandler && FIOHandler->bMemoryPeer)
        FIOHandler->bMemoryPeerClosed = true;
}
