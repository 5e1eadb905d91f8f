// TTlsByteSource and TTCPClient::StartTLS against a GnuTLS server (anonymous
// Diffie-Hellman) run by the test on a loopback socket.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gnutls/gnutls.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/TlsTestServer.h"
#include "transport/SocketByteSource.h"
#include "transport/TCPClient.h"
#include "transport/TlsByteSource.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Byte i is i * 7 + i / 251, cut to eight bits. The first term alone repeats every 256 bytes; the
// second adds one more each 251 bytes, so a block shifted by 256 does not match: byte 0 is 0,
// while byte 256 is 1792 + 1, which is 1 modulo 256. The whole pattern repeats only after 251 *
// 256 = 64256 bytes.
std::vector<uint8_t> Pattern(size_t iCount) {
    std::vector<uint8_t> v(iCount);
    for (size_t i = 0; i < iCount; ++i)
        v[i] = uint8_t(i * 7 + i / 251);
    return v;
}

// Comes back only once the handshake is done, so the tests start with a session ready for data.
// Connecting and the handshake have a limit of 5000 ms each.
std::unique_ptr<TTlsByteSource> ConnectTls(uint16_t iPort) {
    TTlsOptions Options;
    Options.sHost = "127.0.0.1";
    Options.iPort = iPort;
    auto Tls =
        std::make_unique<TTlsByteSource>(TSocketByteSource::Connect("127.0.0.1", iPort, 5000), Options);
    Tls->Handshake(5000);
    return Tls;
}

} // namespace

TEST(TlsByteSource, ReceiveNowNeverWaitsAndHandsOutWhatArrived) {
    // Shared with the server callback, which runs alongside the test body. It is declared before
    // Server and so destroyed after it, which keeps the callback's reference valid.
    std::atomic<bool> bGo{false};
    TLoopbackServer Server([&](int iSocket) {
        TTlsServerSession S(iSocket);
        while (!bGo)
            std::this_thread::sleep_for(5ms);
        S.Send(Pattern(100));
        S.Receive(1); // until the client is done
    });
    auto Tls = ConnectTls(Server.Port());
    EXPECT_NE(Tls->Description().find("TLS1.2"), std::string::npos) << Tls->Description();
    uint8_t Buf[64];
    const auto t0 = TClock::now();
    // The server is still held by bGo, so nothing can have been sent. Zero here means "nothing
    // yet"; PeerClosed is what tells this apart from the end of the stream.
    EXPECT_EQ(Tls->ReceiveNow(Buf, sizeof Buf), 0u);
    EXPECT_LT(TClock::now() - t0, 200ms);
    bGo = true;
    // 100 bytes arrive as one record; the first call takes 64 from it and
    // the rest stays decrypted in the session, handed out without a read.
    std::vector<uint8_t> vGot;
    // ReceiveNow returns 0 for as long as nothing comes, so without a deadline lost bytes would
    // keep this loop running forever. With it, the comparison after the loop fails instead.
    const auto tGiveUp = TClock::now() + 5s;
    while (vGot.size() < 100 && TClock::now() < tGiveUp) {
        const size_t n = Tls->ReceiveNow(Buf, sizeof Buf);
        vGot.insert(vGot.end(), Buf, Buf + n);
        if (n == 0)
            std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(vGot, Pattern(100));
    EXPECT_FALSE(Tls->PeerClosed());
    const uint8_t iDone = 1;
    // Ends the server's Receive(1), which has kept the connection open until here.
    Tls->Send(&iDone, 1, 1000);
}

TEST(TlsByteSource, WaitingReadTimesOutAndTheSessionGoesOn) {
    std::atomic<bool> bGo{false};
    TLoopbackServer Server([&](int iSocket) {
        TTlsServerSession S(iSocket);
        while (!bGo)
            std::this_thread::sleep_for(5ms);
        S.Send(Pattern(20000));
        S.Receive(1);
    });
    auto Tls = ConnectTls(Server.Port());
    uint8_t Buf[4096];
    const auto t0 = TClock::now();
    // The server sends nothing before bGo, so the read has to use up its whole 150 ms.
    EXPECT_THROW(Tls->ReceiveWaiting(Buf, sizeof Buf, 150), ETCPReadTimeout);
    const auto tWaited = TClock::now() - t0;
    // The lower bound sits 10 ms under the timeout: a wait that ends a touch early still passes, a
    // throw without waiting does not.
    EXPECT_GE(tWaited, 140ms);
    EXPECT_LT(tWaited, 3s);
    // From here the same session is used again: the timeout must have left its state intact, or
    // the following records could not be decrypted.
    bGo = true;
    std::vector<uint8_t> vGot;
    // 20000 bytes are more than one TLS record can carry (16384) and more than four buffers of
    // 4096, so this takes at least five receives.
    while (vGot.size() < 20000) {
        const size_t n = Tls->ReceiveWaiting(Buf, sizeof Buf, 5000);
        // An assertion that ends the test, as a receive of zero bytes would never let the loop
        // finish.
        ASSERT_GT(n, 0u);
        vGot.insert(vGot.end(), Buf, Buf + n);
    }
    EXPECT_EQ(vGot, Pattern(20000));
    const uint8_t iDone = 1;
    Tls->Send(&iDone, 1, 1000);
}

TEST(TlsByteSource, PeerCloseEndsTheStreamAfterItsBytes) {
    struct TCase {
        const char* sName;
        bool bCloseNotify; // a proper TLS close, or the socket just closed
    };
    // Both ways of closing must look the same to the caller. GnuTLS itself tells them apart, since
    // a connection that ends without a close notify is a premature termination to it.
    for (const TCase c : {TCase{"close notify", true}, TCase{"bare close", false}}) {
        SCOPED_TRACE(c.sName);
        TLoopbackServer Server([&](int iSocket) {
            TTlsServerSession S(iSocket);
            S.Send(Pattern(10));
            if (c.bCloseNotify)
                S.Bye();
        });
        auto Tls = ConnectTls(Server.Port());
        uint8_t Buf[64];
        size_t iGot = 0;
        // A receive may return fewer bytes than the buffer holds, so the pieces are gathered
        // behind each other until all ten are there.
        while (iGot < 10)
            iGot += Tls->ReceiveWaiting(Buf + iGot, sizeof Buf - iGot, 5000);
        EXPECT_EQ(std::vector<uint8_t>(Buf, Buf + 10), Pattern(10));
        EXPECT_THROW(Tls->ReceiveWaiting(Buf, sizeof Buf, 5000), ETCPConnClosed);
        EXPECT_TRUE(Tls->PeerClosed());
        // The non-waiting read does not throw on a closed stream; it returns 0, and the caller has
        // to ask PeerClosed.
        EXPECT_EQ(Tls->ReceiveNow(Buf, sizeof Buf), 0u);
        // The closed state lasts: a further waiting read reports the close again and not a
        // timeout.
        EXPECT_THROW(Tls->ReceiveWaiting(Buf, sizeof Buf, 100), ETCPConnClosed);
    }
}

// Records that have arrived together are handed out by one receive, read
// from the connection in one go rather than two reads a record; a close
// that came with them is reported only after all their bytes.
TEST(TlsByteSource, RecordsThatArrivedTogetherComeInOneReceive) {
    // Six full records of 16384 bytes make 98304; the seventh carries the other 1696.
    constexpr size_t kSize = 100000; // seven records
    for (const bool bCloseNotify : {false, true}) {
        SCOPED_TRACE(bCloseNotify ? "then close notify" : "then more to come");
        std::atomic<bool> bSent{false};
        TLoopbackServer Server([&](int iSocket) {
            TTlsServerSession S(iSocket);
            S.Send(Pattern(kSize));
            bSent = true;
            if (bCloseNotify)
                S.Bye(); // waits for the client's close
            else
                S.Receive(1);
        });
        auto Tls = ConnectTls(Server.Port());
        // The client reads nothing until the server's Send has returned, so the socket buffers
        // have to take all the records meanwhile.
        while (!bSent)
            std::this_thread::sleep_for(5ms);
        // bSent is set before Bye, so the pause also gives the close notify time to arrive behind
        // the data.
        std::this_thread::sleep_for(50ms);
        std::vector<uint8_t> vBuf(size_t(1) << 20);
        std::vector<uint8_t> vGot;
        size_t iFirst = 0;
        while (vGot.size() < kSize) {
            const size_t n = Tls->ReceiveWaiting(vBuf.data(), vBuf.size(), 5000);
            // Only the size of the first receive is kept, as that one shows whether several
            // records were joined. The loop still collects whatever comes later.
            if (iFirst == 0)
                iFirst = n;
            vGot.insert(vGot.end(), vBuf.begin(), vBuf.begin() + std::ptrdiff_t(n));
        }
        EXPECT_GT(iFirst, size_t(2) * 16384) << "more than a record or two at once";
        EXPECT_EQ(vGot, Pattern(kSize));
        if (bCloseNotify) {
            EXPECT_THROW(Tls->ReceiveWaiting(vBuf.data(), vBuf.size(), 5000), ETCPConnClosed);
            EXPECT_TRUE(Tls->PeerClosed());
        } else {
            EXPECT_EQ(Tls->ReceiveNow(vBuf.data(), vBuf.size()), 0u);
            EXPECT_FALSE(Tls->PeerClosed());
            const uint8_t iDone = 1;
            Tls->Send(&iDone, 1, 1000);
        }
    }
}

// The TCP client switched onto TLS: reads through the receive buffer, and
// background I/O with one thread receiving while another sends a lot.
TEST(TlsByteSource, TCPClientEchoesThroughBackgroundIO) {
    constexpr size_t kSize = size_t(3) << 20;
    TLoopbackServer Server([&](int iSocket) {
        // Plain first: a greeting the client reads before switching.
        const char sHello[] = "hello\n";
        (void)::send(iSocket, sHello, 6, MSG_NOSIGNAL);
        char Ack;
        // Exactly one byte is taken. The ClientHello may follow right behind the acknowledgement
        // and must stay in the socket for the TLS session to read.
        if (::recv(iSocket, &Ack, 1, MSG_WAITALL) != 1)
            return;
        TTlsServerSession S(iSocket);
        // Echo in pieces.
        size_t iDone = 0;
        while (iDone < kSize) {
            // Never asks for more than is left of kSize, so the client's closing byte is left for
            // the Receive(1) after the loop.
            const std::vector<uint8_t> v = S.Receive(std::min<size_t>(65536, kSize - iDone));
            if (v.empty())
                return;
            S.Send(v);
            iDone += v.size();
        }
        S.Receive(1);
    });
    TTCPClient Client;
    Client.Host = "127.0.0.1";
    Client.Port = Server.Port();
    Client.Connect();
    Client.SetReadTimeoutMS(10000);
    // Takes the whole greeting with its line end, so no plain byte is left in the receive buffer
    // when StartTLS is called.
    EXPECT_EQ(Client.ReadLn(), "hello");
    const uint8_t iAck = 1;
    Client.Write(&iAck, 1);
    TTlsOptions Options;
    EXPECT_NE(Client.StartTLS(Options), "");
    Client.StartBackgroundIO();
    const std::vector<uint8_t> vSent = Pattern(kSize);
    // All 3145728 bytes are written before the first is read: 31 pieces of 100000 and one of
    // 45728. The echo comes back meanwhile, so something must receive in the background, or both
    // sides could end up blocked on full buffers.
    for (size_t i = 0; i < kSize; i += 100000)
        Client.Write(vSent.data() + i, std::min<size_t>(100000, kSize - i));
    std::vector<uint8_t> vBack(kSize);
    Client.ReadBytes(vBack.data(), kSize);
    EXPECT_TRUE(vBack == vSent);
    Client.Write(&iAck, 1);
    Client.Disconnect();
}

TEST(TlsByteSource, HandshakeIsBoundedAndCancellable) {
    // A server that accepts and never answers the ClientHello.
    std::atomic<bool> bStop{false};
    // Keeps the connection open without a word until bStop, so that the client sees neither an
    // answer nor a close.
    const auto Silent = [&](int) {
        while (!bStop)
            std::this_thread::sleep_for(5ms);
    };
    {
        SCOPED_TRACE("timeout");
        TLoopbackServer Server(Silent);
        TTCPClient Client;
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        Client.Connect();
        // The read timeout also limits the handshake, which is why StartTLS takes no time of its
        // own.
        Client.SetReadTimeoutMS(200);
        const auto t0 = TClock::now();
        EXPECT_THROW(Client.StartTLS({}), ETCPReadTimeout);
        EXPECT_LT(TClock::now() - t0, 3s);
        bStop = true;
    }
    // Reset for the second server; otherwise its callback would return at once, and the client
    // would no longer be waiting on a silent peer.
    bStop = false;
    {
        SCOPED_TRACE("cancel");
        TLoopbackServer Server(Silent);
        TTCPClient Client;
        auto Cancel = std::make_shared<std::atomic<bool>>(false);
        Client.SetCancelFlag(Cancel);
        Client.Host = "127.0.0.1";
        Client.Port = Server.Port();
        Client.Connect();
        // Sets the flag while StartTLS is already waiting. The thread uses Cancel by reference and
        // must be joined before the block ends, as destroying a joinable std::thread terminates
        // the program.
        std::thread Canceller([&] {
            std::this_thread::sleep_for(100ms);
            *Cancel = true;
        });
        const auto t0 = TClock::now();
        EXPECT_THROW(Client.StartTLS({}), ETCPCancelled);
        EXPECT_LT(TClock::now() - t0, 3s);
        Canceller.join();
        bStop = true;
        Client.Disconnect();
    }
}

TEST(TlsByteSource, RefusesToStartOverUnreadPlainBytes) {
    TLoopbackServer Server([&](int iSocket) {
        (void)::send(iSocket, "ab", 2, MSG_NOSIGNAL);
        // Waits for the client to go, so the connection is still open when StartTLS refuses.
        char c;
        (void)::recv(iSocket, &c, 1, 0);
    });
    TTCPClient Client;
    Client.Host = "127.0.0.1";
    Client.Port = Server.Port();
    Client.Connect();
    Client.SetReadTimeoutMS(5000);
    EXPECT_EQ(Client.ReadByte(), 'a');
    // The 'b' is still unread. It came in plain text and must not be passed on as if it belonged
    // to the encrypted stream.
    EXPECT_THROW(Client.StartTLS({}), ETCPProtocolError);
    Client.Disconnect();
}

TEST(TlsByteSource, FingerprintsAreNormalised) {
    const std::string sCanonical = "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:"
                                   "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
    // An empty sOut means that the input is not accepted. The accepted form is 32 bytes in
    // lower-case hex with colons between them, 64 digits and 31 colons; input may leave out the
    // colons and mix the case.
    struct TCase {
        std::string sIn;
        std::string sOut;
    };
    const TCase vCases[] = {
        {sCanonical, sCanonical},
        {"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff", sCanonical},
        {"00112233445566778899AABBCCDDEEFF", ""},                                 // SHA-1 size
        {"00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeefg", ""}, // not hex
        {"", ""},
    };
    for (const TCase& c : vCases)
        EXPECT_EQ(NormaliseFingerprint(c.sIn), c.sOut) << c.sIn;
}
