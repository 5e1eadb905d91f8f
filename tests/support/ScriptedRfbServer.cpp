/*
 * Plays the server end of scripted RFB connections so that a test can drive a viewer through them.
 * One thread, Run, takes the connections in turn: it accepts a client (or calls a listening
 * viewer), plays the handshake, then works through a queue of steps in EventLoop while recording
 * what the client sends. The test's methods run on other threads and meet it through the queue,
 * the records and a few counters, guarded by FLock. A change on the test's side writes to a pipe
 * to end the thread's poll, and the thread reports progress through FChanged.
 */
#include "support/ScriptedRfbServer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "crypto/IcsDES.h"
#include "crypto/VelkMD5Funcs.h"

using TClock = std::chrono::steady_clock;

void AppendU8(TRfbBytes& v, uint8_t i) {
    v.push_back(i);
}
void AppendU16BE(TRfbBytes& v, uint16_t i) {
    v.push_back(uint8_t(i >> 8));
    v.push_back(uint8_t(i));
}
// Most significant byte first, whatever the byte order of the host: 0x01020304 is appended as 01
// 02 03 04.
void AppendU32BE(TRfbBytes& v, uint32_t i) {
    for (int iShift = 24; iShift >= 0; iShift -= 8)
        v.push_back(uint8_t(i >> iShift));
}
// The cast keeps the two's complement bits, so -239 goes out as FF FF FF 11.
void AppendS32BE(TRfbBytes& v, int32_t i) {
    AppendU32BE(v, uint32_t(i));
}
void AppendBytes(TRfbBytes& v, std::string_view s) {
    for (char c : s)
        v.push_back(uint8_t(c));
}
void AppendBytes(TRfbBytes& v, const TRfbBytes& vMore) {
    v.insert(v.end(), vMore.begin(), vMore.end());
}

// Lays out 24 fixed bytes and then the name. A 64 x 48 screen starts with 00 40 00 30.
TRfbBytes ServerInitBytes(const TRfbServerInit& si) {
    TRfbBytes v;
    AppendU16BE(v, si.iWidth);
    AppendU16BE(v, si.iHeight);
    AppendU8(v, si.iBitsPerPixel);
    AppendU8(v, si.iDepth);
    AppendU8(v, si.iBigEndian);
    AppendU8(v, si.iTrueColor);
    AppendU16BE(v, si.iRedMax);
    AppendU16BE(v, si.iGreenMax);
    AppendU16BE(v, si.iBlueMax);
    AppendU8(v, si.iRedShift);
    AppendU8(v, si.iGreenShift);
    AppendU8(v, si.iBlueShift);
    // Padding that fills the pixel format up to its 16 bytes; without it the client would read the
    // name length from the wrong place.
    v.insert(v.end(), 3, 0);
    // A declared length may differ from the real one, so a test can announce more or fewer name
    // bytes than follow.
    AppendU32BE(v, si.iDeclaredNameLength.value_or(uint32_t(si.sName.size())));
    AppendBytes(v, si.sName);
    return v;
}

TRfbBytes ToBytes(std::string_view s) {
    TRfbBytes v;
    AppendBytes(v, s);
    return v;
}

namespace {

// Reverses the bit order: 'P' is 0x50 with bits 4 and 6 set, which become 0x08 and 0x02, so the
// result is 0x0A.
uint8_t MirrorByte(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = uint8_t(r | (0x80u >> i));
    return r;
}

// The VNC Authentication response a correct client computes: each challenge
// half DES-encrypted under the first 8 password bytes, each bit-mirrored.
TRfbBytes ExpectedVncResponse(const std::string& sPassword, const TRfbBytes& vChallenge) {
    // Starts as zeros, which pads a password shorter than 8 bytes; characters after the eighth do
    // not count.
    TDESBlock Key{};
    for (size_t i = 0; i < 8 && i < sPassword.size(); ++i)
        Key[i] = MirrorByte(uint8_t(sPassword[i]));
    TRfbBytes vOut;
    for (size_t iHalf = 0; iHalf < 2; ++iHalf) {
        TDESBlock In{}, Out{};
        // A challenge shorter than 16 bytes is filled up with zeros instead of being read past its
        // end; bytes after the sixteenth are ignored.
        for (size_t i = 0; i < 8; ++i)
            In[i] = iHalf * 8 + i < vChallenge.size() ? vChallenge[iHalf * 8 + i] : 0;
        DESCryptBlock(In, Out, Key, true);
        vOut.insert(vOut.end(), Out.begin(), Out.end());
    }
    return vOut;
}

// Hashes the challenge first and the password after it. The order is part of the scheme: swapped,
// the digest would not match the client's.
TRfbBytes ExpectedMd5Response(const std::string& sPassword, const TRfbBytes& vChallenge) {
    TMD5Context Ctx;
    MD5Init(Ctx);
    MD5Update(Ctx, vChallenge.data(), uint32_t(vChallenge.size()));
    MD5Update(Ctx, reinterpret_cast<const uint8_t*>(sPassword.data()), uint32_t(sPassword.size()));
    TMD5Digest Digest;
    MD5Final(Ctx, Digest);
    return TRfbBytes(Digest.begin(), Digest.end());
}

// Time left until tEnd, cut to 0..50 ms. The upper bound makes the polling loops look at FStop
// again soon, however long their own timeout is. Less than one millisecond left gives 0, which is
// why callers raise the value to 1 instead of spinning.
int RemainingMS(TClock::time_point tEnd) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - TClock::now()).count();
    return ms < 0 ? 0 : int(std::min<long long>(ms, 50));
}

} // namespace

TScriptedRfbServer::TScriptedRfbServer(TRfbHandshake Handshake)
    : TScriptedRfbServer(std::vector<TRfbHandshake>{std::move(Handshake)}) {}

TScriptedRfbServer::TScriptedRfbServer(std::vector<TRfbHandshake> vConnections)
    : FConnections(std::move(vConnections)) {
    // With no connection given, one default handshake is played.
    if (FConnections.empty())
        FConnections.emplace_back();
    // Starts the thread, so it comes last: Run reads the members set above without taking the
    // lock.
    Start();
}

TScriptedRfbServer::TScriptedRfbServer(TCallViewer Call, std::vector<TRfbHandshake> vConnections)
    : FConnections(std::move(vConnections)), FCall(std::move(Call)) {
    if (FConnections.empty())
        FConnections.emplace_back();
    Start();
}

// Connects to the listening viewer and returns the socket, or -1 on failure. The host must be a
// numeric address, as name lookup is switched off, and just the first address in the list is
// tried.
int TScriptedRfbServer::CallViewer() const {
    addrinfo Hints{};
    Hints.ai_socktype = SOCK_STREAM;
    Hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* pList = nullptr;
    if (getaddrinfo(FCall.sHost.c_str(), std::to_string(FCall.iPort).c_str(), &Hints, &pList) != 0)
        return -1;
    int fd = socket(pList->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, pList->ai_addr, pList->ai_addrlen) != 0) {
        close(fd);
        fd = -1;
    }
    freeaddrinfo(pList);
    return fd;
}

void TScriptedRfbServer::Start() {
    if (pipe(FWakePipe) != 0)
        throw std::runtime_error("scripted server: pipe failed");
    // Both ends are non-blocking: the loops that drain the pipe end when it is empty, and Wake
    // cannot hang on a full one.
    for (int fd : FWakePipe)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // When calling the viewer there is nothing to listen on, so the thread starts right away and
    // connects from Run.
    if (FCall.iPort != 0) {
        FThread = std::thread([this] { Run(); });
        return;
    }

    FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListenFd < 0)
        throw std::runtime_error("scripted server: socket failed");
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below. Tests running
    // side by side therefore do not collide.
    Addr.sin_port = 0;
    socklen_t iLen = sizeof(Addr);
    if (bind(FListenFd, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 || listen(FListenFd, 8) != 0 ||
        getsockname(FListenFd, reinterpret_cast<sockaddr*>(&Addr), &iLen) != 0) {
        close(FListenFd);
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    }
    FPort = ntohs(Addr.sin_port);
    // The socket is already listening here, so a client may connect as soon as the constructor
    // returns, even if the thread has not run yet.
    FThread = std::thread([this] { Run(); });
}

TScriptedRfbServer::~TScriptedRfbServer() {
    {
        // FStop is set before the wake-up, so that the thread finds it when its poll or wait
        // returns.
        std::lock_guard<std::mutex> Guard(FLock);
        FStop = true;
    }
    Wake();
    FChanged.notify_all();
    if (FThread.joinable())
        FThread.join();
    // The descriptors are closed after the join because the thread polls them until it ends. Run
    // may have closed the listener already and left -1 here.
    if (FListenFd >= 0)
        close(FListenFd);
    for (int fd : FWakePipe)
        if (fd >= 0)
            close(fd);
}

void TScriptedRfbServer::Wake() {
    const uint8_t b = 1;
    // The result does not matter: if the pipe is full, unread bytes are there to end the poll
    // anyway.
    [[maybe_unused]] ssize_t n = write(FWakePipe[1], &b, 1);
}

// --- the server thread ---

void TScriptedRfbServer::Run() {
    int iPending = -1; // a connection accepted while the previous one ran
    // Each round that gets a connection appends one entry to FRecords, so iIndex names both the
    // script in FConnections and its record.
    for (int iIndex = 0; iIndex < int(FConnections.size()); ++iIndex) {
        int fd = iPending;
        iPending = -1;
        if (FCall.iPort != 0) {
            fd = CallViewer();
            if (fd < 0) {
                {
                    // Fail writes into the record of this index, so the record has to exist first.
                    std::lock_guard<std::mutex> Guard(FLock);
                    FRecords.emplace_back();
                }
                Fail(iIndex, "cannot call the viewer");
                return;
            }
        }
        // Skipped when EventLoop has already accepted the next client. A failed accept leaves fd
        // negative and the loop tries again; the 50 ms poll lets it notice FStop.
        while (fd < 0) {
            {
                std::lock_guard<std::mutex> Guard(FLock);
                if (FStop)
                    return;
            }
            pollfd Fds[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
            if (poll(Fds, 2, 50) > 0) {
                if (Fds[1].revents) {
                    uint8_t Drain[64];
                    while (read(FWakePipe[0], Drain, sizeof(Drain)) > 0) {
                    }
                }
                if (Fds[0].revents & POLLIN)
                    fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        if (iIndex + 1 == int(FConnections.size()) && FListenFd >= 0) {
            // The last connection: further clients are refused.
            close(FListenFd);
            FListenFd = -1;
        }
        // ReadExact, WriteAll and EventLoop count on calls that return at once with EAGAIN; a
        // blocking socket would defeat their deadlines.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const int iOne = 1;
        // Small writes leave at once instead of being held back and merged, which matters for
        // messages sent in pieces.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &iOne, sizeof(iOne));
        {
            std::lock_guard<std::mutex> Guard(FLock);
            // Read once per connection, so a size set later takes effect from the next connection
            // on.
            if (FSocketBufferSize > 0) {
                setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &FSocketBufferSize, sizeof(FSocketBufferSize));
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &FSocketBufferSize, sizeof(FSocketBufferSize));
            }
            // From here on the test's queries about the latest connection mean this one, though
            // its handshake has yet to be played.
            FRecords.emplace_back();
        }
        FChanged.notify_all();

        const TRfbHandshake& hs = FConnections[size_t(iIndex)];
        bool bOk = true;
        // A raw connection goes straight to its script and does not count as a completed
        // handshake.
        if (!hs.bRawOnly)
            bOk = PlayHandshake(fd, iIndex, hs);
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (bOk) {
                // The connection's own script goes before what the test queued.
                std::deque<TQueueItem> vScript;
                for (const TScriptStep& Step : hs.vScript)
                    vScript.push_back(TQueueItem{Step, 0, false, {}, 0});
                // Inserted at the front in its own order: with A, B in the script and X queued by
                // the test, the queue becomes A, B, X.
                FQueue.insert(FQueue.begin(), vScript.begin(), vScript.end());
            }
        }
        if (bOk && !hs.bRawOnly) {
            std::lock_guard<std::mutex> Guard(FLock);
            FRecords[size_t(iIndex)].bHandshakeDone = true;
            // Marks where the handshake's bytes end. ReadExact takes no more than it is asked for,
            // so no later client message is in vReceived yet.
            FRecords[size_t(iIndex)].iHandshakeEnd = FRecords[size_t(iIndex)].vReceived.size();
            ++FHandshakes;
        }
        FChanged.notify_all();
        // Entered after a failed handshake too: the queue then stands still, but the client's
        // bytes and its closing are still recorded.
        EventLoop(fd, iIndex, !bOk, iPending);
        close(fd);
        {
            // Whatever was not played dies with the connection.
            std::lock_guard<std::mutex> Guard(FLock);
            // Tells a waiting Send that its bytes will not go out, so it returns without using up
            // its timeout. Ticket 0 means that nobody waits.
            for (const TQueueItem& Item : FQueue)
                if (Item.iTicket)
                    FDroppedTickets.insert(Item.iTicket);
            // This also drops steps the test queued with the next connection in mind; queue those
            // after the next connection has come up.
            FQueue.clear();
        }
        FChanged.notify_all();
    }
    if (iPending >= 0)
        close(iPending);
    // Idle until destroyed.
    std::unique_lock<std::mutex> Guard(FLock);
    while (!FStop)
        FChanged.wait_for(Guard, std::chrono::milliseconds(50));
}

// Takes FLock itself, as Fail does, so neither may be called with the lock held: the mutex is not
// recursive.
void TScriptedRfbServer::Record(int iIndex, const uint8_t* p, size_t n) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        TRfbBytes& v = FRecords[size_t(iIndex)].vReceived;
        v.insert(v.end(), p, p + n);
    }
    FChanged.notify_all();
}

void TScriptedRfbServer::Fail(int iIndex, const std::string& sWhat) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        std::string& s = FRecords[size_t(iIndex)].sError;
        // The first error stays. After a wrong VNC response, the later "security result 1 sent"
        // does not replace "wrong VNC response".
        if (s.empty())
            s = sWhat;
    }
    FChanged.notify_all();
}

// Gathers exactly n bytes over as many reads as it takes and records them as they come, so a
// partial message is visible to the test even when the step fails. A stop request returns false
// without an error in the record.
bool TScriptedRfbServer::ReadExact(int fd, int iIndex, uint8_t* p, size_t n, int iTimeoutMS) {
    const auto tEnd = TClock::now() + std::chrono::milliseconds(iTimeoutMS);
    size_t iDone = 0;
    while (iDone < n) {
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FStop)
                return false;
        }
        if (TClock::now() >= tEnd) {
            Fail(iIndex, "timed out waiting for the client");
            return false;
        }
        pollfd Fds[1] = {{fd, POLLIN, 0}};
        // Covers both a slice that ran out and an interrupted poll; the checks at the top of the
        // loop decide whether to go on.
        if (poll(Fds, 1, std::max(1, RemainingMS(tEnd))) <= 0)
            continue;
        const ssize_t iGot = recv(fd, p + iDone, n - iDone, 0);
        if (iGot > 0) {
            Record(iIndex, p + iDone, size_t(iGot));
            iDone += size_t(iGot);
        } else if (iGot == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            {
                std::lock_guard<std::mutex> Guard(FLock);
                // Set for an orderly close and for a connection error alike.
                FRecords[size_t(iIndex)].bClientClosed = true;
            }
            Fail(iIndex, "client closed during the handshake");
            return false;
        }
    }
    return true;
}

// Sends n bytes or returns false on a stop, a timeout or a socket error. It records no error
// itself; that is left to the caller.
bool TScriptedRfbServer::WriteAll(int fd, const uint8_t* p, size_t n, int iTimeoutMS) {
    const auto tEnd = TClock::now() + std::chrono::milliseconds(iTimeoutMS);
    size_t iDone = 0;
    while (iDone < n) {
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (FStop)
                return false;
        }
        if (TClock::now() >= tEnd)
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE could end the whole test program.
        const ssize_t iSent = send(fd, p + iDone, n - iDone, MSG_NOSIGNAL);
        if (iSent > 0) {
            iDone += size_t(iSent);
        } else if (iSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd Fds[1] = {{fd, POLLOUT, 0}};
            poll(Fds, 1, std::max(1, RemainingMS(tEnd)));
        } else {
            return false;
        }
    }
    return true;
}

// Plays version, security type, authentication, result, ClientInit and ServerInit, and returns
// true once ServerInit is written. The timeout holds for each read or write separately, not for
// the handshake as a whole.
bool TScriptedRfbServer::PlayHandshake(int fd, int iIndex, const TRfbHandshake& hs) {
    const int iT = hs.iStepTimeoutMS;
    auto Write = [&](const TRfbBytes& v) {
        if (!WriteAll(fd, v.data(), v.size(), iT)) {
            Fail(iIndex, "could not write to the client");
            return false;
        }
        return true;
    };
    // A U32 length and the text. The declared length can be overridden to disagree with the text.
    auto Reason = [&] {
        TRfbBytes v;
        AppendU32BE(v, hs.iDeclaredReasonLength.value_or(uint32_t(hs.sReason.size())));
        AppendBytes(v, hs.sReason);
        return v;
    };
    // Half-close after a failed step: the client reads end of stream once it
    // has read what was sent.
    auto Refuse = [&](const std::string& sWhat) {
        Fail(iIndex, sWhat);
        shutdown(fd, SHUT_WR);
        return false;
    };

    if (!Write(ToBytes(hs.sVersionLine)))
        return false;
    uint8_t ClientVersion[12];
    if (!ReadExact(fd, iIndex, ClientVersion, sizeof(ClientVersion), iT))
        return false;
    const std::string sClient(reinterpret_cast<const char*>(ClientVersion), sizeof(ClientVersion));
    // The client's reply sets the form of what follows: with 3 the server dictates the type, with
    // 7 and 8 the client picks from a list, and a reason after a failed result is sent with 8
    // alone.
    int iMinor;
    if (sClient == "RFB 003.003\n")
        iMinor = 3;
    else if (sClient == "RFB 003.007\n")
        iMinor = 7;
    else if (sClient == "RFB 003.008\n")
        iMinor = 8;
    else
        return Refuse("unexpected client version");

    uint32_t iType;
    if (iMinor == 3) {
        // An explicit type wins, then the first one of the list. With neither it is 0, which means
        // refusal and is followed by a reason.
        iType = hs.iSecurityType33.value_or(hs.vSecurityTypes.empty() ? 0u : hs.vSecurityTypes.front());
        TRfbBytes v;
        AppendU32BE(v, iType);
        if (iType == 0)
            AppendBytes(v, Reason());
        if (!Write(v))
            return false;
        if (iType == 0)
            return Refuse("security refused");
        if (iType != 1 && iType != 2 && iType != 21)
            return Refuse("offered type " + std::to_string(iType) + ", which the script cannot play");
    } else {
        TRfbBytes v;
        AppendU8(v, uint8_t(hs.vSecurityTypes.size()));
        // A count of 0 is the refusal in 3.7 and 3.8, and the reason takes the place of the list.
        if (hs.vSecurityTypes.empty())
            AppendBytes(v, Reason());
        else
            v.insert(v.end(), hs.vSecurityTypes.begin(), hs.vSecurityTypes.end());
        if (!Write(v))
            return false;
        if (hs.vSecurityTypes.empty())
            return Refuse("security refused");
        uint8_t iChoice = 0;
        if (!ReadExact(fd, iIndex, &iChoice, 1, iT))
            return false;
        iType = iChoice;
        // Checked before the question of what can be played, so the error tells a choice that was
        // not offered from one the script has no steps for.
        if (std::find(hs.vSecurityTypes.begin(), hs.vSecurityTypes.end(), iChoice) == hs.vSecurityTypes.end())
            return Refuse("client chose type " + std::to_string(iChoice) + ", not offered");
        if (iType != 1 && iType != 2 && iType != 21)
            return Refuse("client chose type " + std::to_string(iChoice) + ", which the script cannot play");
    }

    bool bResultSent = false;
    uint32_t iResult = 0;
    if (iType == 1) {
        iResult = hs.iSecurityResult.value_or(0);
        // Without authentication the result goes out in 3.8 only. A 3.3 or 3.7 client goes
        // straight on to ClientInit, and an extra U32 would be taken for the start of ServerInit.
        bResultSent = iMinor == 8;
    } else {
        TRfbBytes vChallenge = iType == 2 ? hs.vVncChallenge : hs.vMd5Challenge;
        TRfbBytes v;
        // Type 21 announces the challenge's length; type 2 sends the challenge bare.
        if (iType == 21)
            AppendU32BE(v, uint32_t(vChallenge.size()));
        AppendBytes(v, vChallenge);
        if (!Write(v))
            return false;
        uint8_t Response[16];
        if (!ReadExact(fd, iIndex, Response, sizeof(Response), iT))
            return false;
        const TRfbBytes vExpected = iType == 2 ? ExpectedVncResponse(hs.sPassword, vChallenge)
                                               : ExpectedMd5Response(hs.sPassword, vChallenge);
        const bool bMatch = std::equal(vExpected.begin(), vExpected.end(), Response);
        // Recorded but not yet fatal: the result below decides whether the connection goes on.
        if (!bMatch)
            Fail(iIndex, iType == 2 ? "wrong VNC response" : "wrong MD5 response");
        // A scripted result overrides the check, so a right response can be rejected or a wrong
        // one accepted. In the latter case the handshake completes with the error still in the
        // record.
        iResult = hs.iSecurityResult.value_or(bMatch ? 0u : 1u);
        bResultSent = true;
    }
    if (bResultSent) {
        TRfbBytes v;
        AppendU32BE(v, iResult);
        if (iResult != 0 && iMinor == 8)
            AppendBytes(v, Reason());
        if (!Write(v))
            return false;
    }
    if (iResult != 0)
        return Refuse("security result " + std::to_string(iResult) + " sent");

    // ClientInit is one byte; it is recorded like other input, and its value changes nothing here.
    uint8_t iShared = 0;
    if (!ReadExact(fd, iIndex, &iShared, 1, iT))
        return false;
    return Write(ServerInitBytes(hs.ServerInit));
}

// Serves the connection until the client leaves, a new client arrives or the server stops. Each
// pass finishes the steps it can, writes if the head step needs it, then polls the client, the
// wake pipe and the listener. A client accepted on the way is handed back through iPending for
// Run's next round.
void TScriptedRfbServer::EventLoop(int fd, int iIndex, bool bFailed, int& iPending) {
    const int iStepTimeoutMS = FConnections[size_t(iIndex)].iStepTimeoutMS;
    const bool bMoreConnections = iIndex + 1 < int(FConnections.size());
    bool bWriteShut = bFailed;
    std::vector<uint8_t> vChunk(65536);
    for (;;) {
        // Decide what the head of the queue needs: bytes written, a pause or
        // client bytes.
        bool bReading, bWantWrite = false;
        int iWaitMS = 50;
        {
            std::unique_lock<std::mutex> Guard(FLock);
            if (FStop)
                return;
            bReading = FReading;
            const auto tNow = TClock::now();
            // Finished steps are removed in one go, up to the first that has to wait. After a
            // failed handshake the steps stay put until Run drops them.
            while (!FQueue.empty() && !bFailed) {
                TQueueItem& Head = FQueue.front();
                if (!Head.bStarted) {
                    // The clock starts when a step reaches the head, not when it is queued, so a
                    // delay runs from the end of the step before it.
                    Head.bStarted = true;
                    const int iMS =
                        Head.Step.Kind == TScriptStep::TKind::Delay ? Head.Step.iMS : iStepTimeoutMS;
                    Head.tDue = tNow + std::chrono::milliseconds(iMS);
                }
                bool bDone = false;
                switch (Head.Step.Kind) {
                case TScriptStep::TKind::Send:
                    // An empty send is done at once. Once writing is shut, a send also counts as
                    // done, so it cannot block the steps behind it.
                    if (bWriteShut || Head.iWritten >= Head.Step.vBytes.size())
                        bDone = true;
                    else
                        bWantWrite = true;
                    break;
                case TScriptStep::TKind::Delay:
                    bDone = tNow >= Head.tDue;
                    // Shortens the poll to the end of the delay: with 20 ms left it waits 20, not
                    // 50.
                    if (!bDone)
                        iWaitMS = std::min(iWaitMS, std::max(1, RemainingMS(Head.tDue)));
                    break;
                case TScriptStep::TKind::AwaitReceived:
                    // Counts from the start of the connection, handshake bytes included. Running
                    // out of time also ends the step, without recording an error.
                    bDone =
                        FRecords[size_t(iIndex)].vReceived.size() >= Head.Step.iCount || tNow >= Head.tDue;
                    break;
                case TScriptStep::TKind::Close:
                    // Shuts the sending side only: the client reads what was sent and then end of
                    // stream, while its own bytes are still received.
                    if (!bWriteShut)
                        shutdown(fd, SHUT_WR);
                    bWriteShut = true;
                    bDone = true;
                    break;
                }
                if (!bDone)
                    break;
                // A send cut short has unwritten bytes left and is reported as dropped, not as
                // done.
                if (Head.iTicket) {
                    if (Head.iWritten >= Head.Step.vBytes.size())
                        FDoneTicket = std::max(FDoneTicket, Head.iTicket);
                    else
                        FDroppedTickets.insert(Head.iTicket);
                }
                FQueue.pop_front();
                FChanged.notify_all();
            }
        }

        if (bWantWrite) {
            // Write as much of the head item as the socket takes now.
            std::unique_lock<std::mutex> Guard(FLock);
            // The lock was released in between, so the head is looked at again. The test's side
            // only appends, and the send does not block, so holding the lock here is brief.
            if (!FQueue.empty() && FQueue.front().Step.Kind == TScriptStep::TKind::Send) {
                TQueueItem& Head = FQueue.front();
                const ssize_t iSent =
                    send(fd, Head.Step.vBytes.data() + Head.iWritten, Head.Step.vBytes.size() - Head.iWritten,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (iSent > 0) {
                    Head.iWritten += size_t(iSent);
                    // Back to the top without polling, either to finish the step or to offer the
                    // rest to the socket.
                    continue;
                }
                if (iSent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    // The client is gone; nothing more can be written.
                    bWriteShut = true;
                    continue;
                }
            }
        }

        // With reading off, the client's bytes stay in the socket's buffer and in time hold up its
        // writes. An entry with fd -1 is ignored by poll, which switches off the listener for the
        // last connection.
        pollfd Fds[3] = {{fd, short((bReading ? POLLIN : 0) | (bWantWrite ? POLLOUT : 0)), 0},
                         {FWakePipe[0], POLLIN, 0},
                         {bMoreConnections ? FListenFd : -1, POLLIN, 0}};
        if (poll(Fds, 3, iWaitMS) <= 0)
            continue;
        // The pipe has to be emptied, or each later poll would return at once.
        if (Fds[1].revents) {
            uint8_t Drain[64];
            while (read(FWakePipe[0], Drain, sizeof(Drain)) > 0) {
            }
        }
        // Hang-up and error are reported even when not asked for, so a broken connection can be
        // noticed with reading off.
        if (Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t iGot = recv(fd, vChunk.data(), vChunk.size(), 0);
            if (iGot > 0) {
                Record(iIndex, vChunk.data(), size_t(iGot));
            } else if (iGot == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                {
                    std::lock_guard<std::mutex> Guard(FLock);
                    FRecords[size_t(iIndex)].bClientClosed = true;
                }
                FChanged.notify_all();
                // A caller calls again from Run.
                if (!bMoreConnections || FCall.iPort != 0)
                    return;
                // Wait for the next client (or the end) without spinning on
                // the closed socket.
                pollfd Next[2] = {{FListenFd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
                for (;;) {
                    {
                        std::lock_guard<std::mutex> Guard(FLock);
                        if (FStop)
                            return;
                    }
                    if (poll(Next, 2, 50) > 0 && (Next[0].revents & POLLIN)) {
                        // Steps queued during this wait are not played; they go when Run clears
                        // the old connection's queue.
                        iPending = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (iPending >= 0)
                            return;
                    }
                    if (Next[1].revents) {
                        uint8_t Drain[64];
                        while (read(FWakePipe[0], Drain, sizeof(Drain)) > 0) {
                        }
                    }
                }
            }
        }
        if (bMoreConnections && (Fds[2].revents & POLLIN)) {
            // A new client ends this connection.
            iPending = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (iPending >= 0)
                return;
        }
    }
}

// --- the test's side ---

void TScriptedRfbServer::Enqueue(TScriptStep Step, uint64_t* pTicket) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        TQueueItem Item{std::move(Step), 0, false, {}, 0};
        // The number is drawn under the same lock as the push, so tickets rise in queue order,
        // which lets Send compare against one highest finished ticket.
        if (pTicket)
            *pTicket = Item.iTicket = FNextTicket++;
        FQueue.push_back(std::move(Item));
    }
    // Without this the step could wait up to 50 ms for the running poll to end.
    Wake();
}

// Waits until the bytes have been handed to the socket, which does not mean that the client has
// read them. After a timeout the step stays in the queue and may still be sent.
bool TScriptedRfbServer::Send(const TRfbBytes& v, int iTimeoutMS) {
    uint64_t iTicket = 0;
    Enqueue(TScriptStep::SendBytes(v), &iTicket);
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS),
                      [&] { return FStop || FDoneTicket >= iTicket || FDroppedTickets.count(iTicket); });
    // Both tests are needed: if ticket 3 was dropped and a later empty send 4 finished,
    // FDoneTicket is 4 although 3 did not go out.
    return FDoneTicket >= iTicket && !FDroppedTickets.count(iTicket);
}

void TScriptedRfbServer::SendAsync(TRfbBytes v) {
    Enqueue(TScriptStep::SendBytes(std::move(v)));
}

void TScriptedRfbServer::SendSplit(const TRfbBytes& v, int iPieces, int iDelayMS) {
    const size_t n = size_t(std::max(1, iPieces));
    size_t iFrom = 0;
    for (size_t i = 0; i < n; ++i) {
        // Multiplying before dividing spreads the remainder and ends exactly at the size: 10 bytes
        // in 3 pieces end at 3, 6 and 10. With more pieces than bytes some are empty: 2 bytes in 4
        // pieces give sizes 0, 1, 0, 1.
        const size_t iTo = v.size() * (i + 1) / n;
        if (i > 0 && iDelayMS > 0)
            Enqueue(TScriptStep::Wait(iDelayMS));
        Enqueue(TScriptStep::SendBytes(TRfbBytes(v.begin() + long(iFrom), v.begin() + long(iTo))));
        iFrom = iTo;
    }
}

void TScriptedRfbServer::Delay(int iMS) {
    Enqueue(TScriptStep::Wait(iMS));
}
void TScriptedRfbServer::AwaitReceived(size_t iCount) {
    Enqueue(TScriptStep::AwaitBytes(iCount));
}
// Queued like other steps, so what was queued earlier is played first.
void TScriptedRfbServer::Close() {
    Enqueue(TScriptStep::ClosePeer());
}

// An empty queue does not prove delivery, since steps also leave it by being dropped or by running
// out of time.
bool TScriptedRfbServer::WaitForQueueEmpty(int iTimeoutMS) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS), [&] { return FQueue.empty(); });
}

// Affects the event loop only; the handshake reads its bytes regardless.
void TScriptedRfbServer::SetReading(bool bReading) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FReading = bReading;
    }
    Wake();
}

void TScriptedRfbServer::SetSocketBufferSize(int iBytes) {
    std::lock_guard<std::mutex> Guard(FLock);
    FSocketBufferSize = iBytes;
}

// iCount is a total over the server's life, not per connection.
bool TScriptedRfbServer::WaitForHandshake(int iTimeoutMS, int iCount) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS),
                             [&] { return FHandshakes >= iCount; });
}

bool TScriptedRfbServer::WaitForReceived(size_t iCount, int iTimeoutMS) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS),
                             [&] { return !FRecords.empty() && FRecords.back().vReceived.size() >= iCount; });
}

bool TScriptedRfbServer::WaitForReceivedAfterHandshake(size_t iCount, int iTimeoutMS) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS), [&] {
        // The difference cannot go below zero: vReceived only grows, and iHandshakeEnd was its
        // size at an earlier moment.
        return !FRecords.empty() &&
               FRecords.back().vReceived.size() - FRecords.back().iHandshakeEnd >= iCount;
    });
}

bool TScriptedRfbServer::WaitForClientClose(int iTimeoutMS) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS),
                             [&] { return !FRecords.empty() && FRecords.back().bClientClosed; });
}

bool TScriptedRfbServer::WaitForConnections(int iCount, int iTimeoutMS) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FChanged.wait_for(Guard, std::chrono::milliseconds(iTimeoutMS),
                             [&] { return int(FRecords.size()) >= iCount; });
}

TRfbBytes TScriptedRfbServer::Received() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FRecords.empty() ? TRfbBytes{} : FRecords.back().vReceived;
}

TRfbBytes TScriptedRfbServer::Received(int iConnection) const {
    std::lock_guard<std::mutex> Guard(FLock);
    // An index that is negative or not reached yet gives an empty result.
    return iConnection >= 0 && iConnection < int(FRecords.size()) ? FRecords[size_t(iConnection)].vReceived
                                                                  : TRfbBytes{};
}

TRfbBytes TScriptedRfbServer::ReceivedAfterHandshake() const {
    std::lock_guard<std::mutex> Guard(FLock);
    if (FRecords.empty())
        return {};
    const TConnectionRecord& r = FRecords.back();
    return TRfbBytes(r.vReceived.begin() + long(r.iHandshakeEnd), r.vReceived.end());
}

// Returns what has arrived from iOffset on and moves iOffset past it. Asked for 10 bytes at offset
// 0 with 25 there, it returns all 25 and sets iOffset to 25. After a timeout the result may be
// shorter than iCount or empty.
TRfbBytes TScriptedRfbServer::NextReceivedAfterHandshake(size_t& iOffset, size_t iCount, int iTimeoutMS) {
    WaitForReceivedAfterHandshake(iOffset + iCount, iTimeoutMS);
    const TRfbBytes vAll = ReceivedAfterHandshake();
    // The start is held to the size, as too few bytes may have come, or a newer connection may
    // have a shorter record than the offset.
    TRfbBytes vNext(vAll.begin() + long(std::min(iOffset, vAll.size())), vAll.end());
    iOffset += vNext.size();
    return vNext;
}

int TScriptedRfbServer::ConnectionCount() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return int(FRecords.size());
}

int TScriptedRfbServer::HandshakesCompleted() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FHandshakes;
}

bool TScriptedRfbServer::ClientClosed() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return !FRecords.empty() && FRecords.back().bClientClosed;
}

// Speaks of the latest connection; an empty string means that no error was recorded or that there
// was no connection yet.
std::string TScriptedRfbServer::HandshakeError() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FRecords.empty() ? std::string() : FRecords.back().sError;
}
