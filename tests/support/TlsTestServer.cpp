/*
 * Plays the server end of a connection for client tests. The listener's constructor picks a port
 * and starts a thread, which accepts one client and runs the given function on it; ServeVeNCrypt
 * is made to be run from there. It speaks in the clear through ReadExactly and WriteAll, then sets
 * up a TTlsServerSession on the same socket and goes on through that. A read that comes back short
 * ends the exchange, and the thread then closes the socket.
 */
#include "support/TlsTestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Addr's port stays 0, so the kernel picks a free one and getsockname reads it back. Listening
// begins before the thread does, so a client can connect as soon as the constructor returns and
// waits in the backlog until accept.
TLoopbackServer::TLoopbackServer(std::function<void(int iSocket)> Serve) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t iLen = sizeof Addr;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 || ::listen(FListen, 1) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&Addr), &iLen) != 0)
        ADD_FAILURE() << "cannot listen";
    FPort = ntohs(Addr.sin_port);
    FThread = std::thread([this, Serve = std::move(Serve)] {
        const int iSocket = ::accept(FListen, nullptr, nullptr);
        if (iSocket < 0)
            return;
        Serve(iSocket);
        ::close(iSocket);
    });
}

// Shutting the listening socket down makes a pending accept fail on Linux, so the join also ends
// when no client came. A Serve still running is waited for. The close comes last, so the thread
// cannot call accept on a descriptor number that was reused.
TLoopbackServer::~TLoopbackServer() {
    ::shutdown(FListen, SHUT_RDWR);
    FThread.join();
    ::close(FListen);
}

TTlsServerSession::TTlsServerSession(int iSocket, const std::string& sCertFile, const std::string& sKeyFile) {
    gnutls_init(&FSession, GNUTLS_SERVER);
    if (sCertFile.empty()) {
        gnutls_anon_allocate_server_credentials(&FAnonymous);
        // NORMAL leaves out anonymous key exchange, so both kinds are added by name.
        gnutls_priority_set_direct(FSession, "NORMAL:+ANON-ECDH:+ANON-DH", nullptr);
        gnutls_credentials_set(FSession, GNUTLS_CRD_ANON, FAnonymous);
    } else {
        gnutls_certificate_allocate_credentials(&FCertificate);
        if (gnutls_certificate_set_x509_key_file(FCertificate, sCertFile.c_str(), sKeyFile.c_str(),
                                                 GNUTLS_X509_FMT_PEM) < 0)
            ADD_FAILURE() << "cannot load " << sCertFile;
        gnutls_set_default_priority(FSession);
        gnutls_credentials_set(FSession, GNUTLS_CRD_CERTIFICATE, FCertificate);
    }
    gnutls_transport_set_int(FSession, iSocket);
    gnutls_handshake_set_timeout(FSession, 10000);
    int r;
    do
        r = gnutls_handshake(FSession);
    while (r < 0 && gnutls_error_is_fatal(r) == 0);
    bOk = r == 0;
}

TTlsServerSession::~TTlsServerSession() {
    // The session holds only pointers to its credentials, so it has to go first.
    gnutls_deinit(FSession);
    if (FAnonymous)
        gnutls_anon_free_server_credentials(FAnonymous);
    if (FCertificate)
        gnutls_certificate_free_credentials(FCertificate);
}

void TTlsServerSession::Send(const std::vector<uint8_t>& v) {
    size_t iDone = 0;
    while (iDone < v.size()) {
        // One call sends at most one record, so 40000 bytes take three at the usual limit of
        // 16384: 16384, 16384 and 7232.
        const ssize_t r = gnutls_record_send(FSession, v.data() + iDone, v.size() - iDone);
        if (r < 0 && gnutls_error_is_fatal(int(r)))
            return;
        if (r > 0)
            iDone += size_t(r);
    }
}

std::vector<uint8_t> TTlsServerSession::Receive(size_t iCount) {
    std::vector<uint8_t> v(iCount);
    size_t iDone = 0;
    while (iDone < iCount) {
        const ssize_t r = gnutls_record_recv(FSession, v.data() + iDone, iCount - iDone);
        if (r == 0 || (r < 0 && gnutls_error_is_fatal(int(r))))
            break;
        if (r > 0)
            iDone += size_t(r);
    }
    v.resize(iDone);
    return v;
}

void TTlsServerSession::Bye() {
    gnutls_bye(FSession, GNUTLS_SHUT_RDWR);
}

// iTimeoutMS bounds each wait, not the whole read: with 5000, three pieces 4 seconds apart still
// arrive in full.
std::vector<uint8_t> ReadExactly(int iSocket, size_t iCount, int iTimeoutMS) {
    std::vector<uint8_t> v(iCount);
    size_t iDone = 0;
    while (iDone < iCount) {
        pollfd Poll{iSocket, POLLIN, 0};
        if (::poll(&Poll, 1, iTimeoutMS) <= 0)
            break;
        const ssize_t r = ::recv(iSocket, v.data() + iDone, iCount - iDone, 0);
        if (r <= 0)
            break;
        iDone += size_t(r);
    }
    v.resize(iDone);
    return v;
}

void WriteAll(int iSocket, const std::vector<uint8_t>& v) {
    size_t iDone = 0;
    while (iDone < v.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the
        // test program.
        const ssize_t r = ::send(iSocket, v.data() + iDone, v.size() - iDone, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        iDone += size_t(r);
    }
}

void ServeVeNCrypt(int iSocket, const std::vector<uint32_t>& vSubtypes, const std::string& sCertFile,
                   const std::string& sKeyFile, TVeNCryptServerLog& Log) {
    const auto Record = [&Log](TRfbBytes& vInto, const TRfbBytes& v) {
        std::lock_guard Guard(Log.Lock);
        vInto.insert(vInto.end(), v.begin(), v.end());
    };
    const auto ReadPlain = [&](size_t iCount) {
        TRfbBytes v = ReadExactly(iSocket, iCount);
        Record(Log.vPlain, v);
        return v.size() == iCount;
    };
    WriteAll(iSocket, ToBytes("RFB 003.008\n"));
    if (ReadExactly(iSocket, 12).size() != 12)
        return;
    WriteAll(iSocket, {1, 19});
    if (!ReadPlain(1))
        return;
    WriteAll(iSocket, {0, 2});
    if (!ReadPlain(2))
        return;
    // The 0 accepts the client's version. Subtypes 259 and 262 give 0, 2, 0 0 1 3, 0 0 1 6.
    TRfbBytes vList = {0, uint8_t(vSubtypes.size())};
    for (uint32_t i : vSubtypes)
        AppendU32BE(vList, i);
    WriteAll(iSocket, vList);
    if (!ReadPlain(4))
        return;
    uint32_t iChosen = 0;
    {
        std::lock_guard Guard(Log.Lock);
        // ReadPlain has just appended the choice, so it is the log's last four bytes: 0 0 1 6
        // gives 262.
        for (size_t i = Log.vPlain.size() - 4; i < Log.vPlain.size(); ++i)
            iChosen = (iChosen << 8) | Log.vPlain[i];
    }
    WriteAll(iSocket, {1});
    const bool bX509 = iChosen >= 260;
    TTlsServerSession Tls(iSocket, bX509 ? sCertFile : std::string(), bX509 ? sKeyFile : std::string());
    if (!Tls.bOk)
        return;
    Log.bTls = true;
    if (iChosen == 259 || iChosen == 262) {
        const TRfbBytes vLengths = Tls.Receive(8);
        Record(Log.vInsideTls, vLengths);
        if (vLengths.size() != 8)
            return;
        // Both lengths come before both strings: 0 0 0 4 0 0 0 6 announces 10 more bytes.
        const size_t iUser = (size_t(vLengths[0]) << 24) | (size_t(vLengths[1]) << 16) |
                             (size_t(vLengths[2]) << 8) | vLengths[3];
        const size_t iPassword = (size_t(vLengths[4]) << 24) | (size_t(vLengths[5]) << 16) |
                                 (size_t(vLengths[6]) << 8) | vLengths[7];
        if (iUser + iPassword > 4096)
            return;
        // The login is logged, not compared with anything: SecurityResult 0 follows whatever it
        // holds.
        Record(Log.vInsideTls, Tls.Receive(iUser + iPassword));
    }
    Tls.Send({0, 0, 0, 0});
    if (Tls.Receive(1).size() != 1) // ClientInit
        return;
    TRfbBytes vInit;
    AppendU16BE(vInit, 16);
    AppendU16BE(vInit, 16);
    AppendBytes(vInit, {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0});
    AppendU32BE(vInit, 4);
    AppendBytes(vInit, ToBytes("test"));
    Tls.Send(vInit);
    // Until the client goes.
    Tls.Receive(1 << 20);
}
