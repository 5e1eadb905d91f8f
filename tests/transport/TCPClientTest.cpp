// The TCP transport against a small listener on the loopback interface and
// against the in-memory test peer.
#include "transport/TCPClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/peer/MemoryPeer.h"

using namespace std::chrono_literals;

namespace {

// Copies by the string's length, not up to a terminator, so a zero byte inside the text reaches
// the stream like any other byte.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The same count and seed give the same bytes on every run, because the standard fixes the output
// of mt19937. Tests that use several blocks give them different seeds, so a block delivered in the
// wrong place does not compare equal.
std::vector<uint8_t> Pattern(size_t iCount, uint32_t iSeed) {
    std::vector<uint8_t> v(iCount);
    std::mt19937 Random(iSeed);
    for (auto& b : v)
        b = uint8_t(Random());
    return v;
}

// Waits (bounded) until the condition holds; the condition may call Connected.
bool Eventually(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = 10s) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto Deadline = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < Deadline) {
        if (Condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last try after the deadline: a condition that came true during the final sleep still
    // counts, and a limit of zero still tests once.
    return Condition();
}

// The server side of one accepted connection.
class TPeerSocket {
  public:
    // Takes over the descriptor, which the destructor closes unless Close or Reset did so before.
    explicit TPeerSocket(int iSocket) : FSocket(iSocket) {}
    ~TPeerSocket() { Close(); }
    // A copy would hold the same descriptor, and the second close could hit an unrelated socket
    // that has since been given that number.
    TPeerSocket(const TPeerSocket&) = delete;
    TPeerSocket& operator=(const TPeerSocket&) = delete;

    // Loops because send may accept only part of the data. It blocks while the socket's buffers
    // are full, so tests that send large blocks call it from a thread of its own. A failed
    // assertion leaves this method but not the test that called it.
    void Send(const std::vector<uint8_t>& vData) {
        size_t iDone = 0;
        while (iDone < vData.size()) {
            // Without MSG_NOSIGNAL, sending to a connection the client has closed would raise
            // SIGPIPE and end the whole test process instead of returning an error.
            const ssize_t r = ::send(FSocket, vData.data() + iDone, vData.size() - iDone, MSG_NOSIGNAL);
            ASSERT_GT(r, 0) << std::strerror(errno);
            iDone += size_t(r);
        }
    }
    // Reads exactly iCount bytes, or fewer when the client closes or 10 s pass.
    std::vector<uint8_t> Receive(size_t iCount) {
        std::vector<uint8_t> v;
        const auto Deadline = std::chrono::steady_clock::now() + 10s;
        // The poll below waits at most 100 ms at a time, so the deadline is looked at regularly
        // even when nothing arrives.
        while (v.size() < iCount && std::chrono::steady_clock::now() < Deadline) {
            pollfd Poll{FSocket, POLLIN, 0};
            if (::poll(&Poll, 1, 100) <= 0)
                continue;
            uint8_t aBuf[4096];
            // Asking for no more than is still missing leaves later bytes in the socket for the
            // next Receive. With 12 bytes wanted and none read yet, the request is for 12, not
            // 4096.
            const ssize_t r = ::recv(FSocket, aBuf, std::min(sizeof aBuf, iCount - v.size()), 0);
            // Zero is the orderly end of the stream and a negative result is an error such as a
            // reset; both return what was collected so far.
            if (r <= 0)
                break;
            v.insert(v.end(), aBuf, aBuf + r);
        }
        return v;
    }
    // A close that resets the connection instead of ending it in order.
    void Reset() {
        // Lingering switched on with a time of zero makes the close drop unsent data and send a
        // reset. The option has to be set before Close, which gives up the descriptor.
        const linger Linger{1, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &Linger, sizeof Linger);
        Close();
    }
    // Setting the descriptor to -1 makes a second call, or the destructor after an explicit close,
    // do nothing.
    void Close() {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

  private:
    int FSocket;
};

// A listener on 127.0.0.1 or ::1 with a port chosen by the system.
class TLoopbackListener {
  public:
    // A constructor has no result to return, so a failure at any step leaves FSocket at -1 and
    // FPort at 0; callers ask Ok before they use the port.
    explicit TLoopbackListener(int iFamily = AF_INET, int iBacklog = 8) {
        FSocket = ::socket(iFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (FSocket < 0)
            return;
        // Large enough for either address family. The zeroed storage leaves the port at 0, which
        // asks the system to choose a free one.
        sockaddr_storage Address{};
        socklen_t iLength = 0;
        if (iFamily == AF_INET6) {
            auto& a6 = reinterpret_cast<sockaddr_in6&>(Address);
            a6.sin6_family = AF_INET6;
            a6.sin6_addr = in6addr_loopback;
            iLength = sizeof a6;
        } else {
            auto& a4 = reinterpret_cast<sockaddr_in&>(Address);
            a4.sin_family = AF_INET;
            a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            iLength = sizeof a4;
        }
        // The order matters: bind assigns the port, listen makes it connectable, and getsockname
        // then overwrites Address with the port that was really assigned. If any of them fails,
        // the socket is closed again.
        if (::bind(FSocket, reinterpret_cast<sockaddr*>(&Address), iLength) != 0 ||
            ::listen(FSocket, iBacklog) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &iLength) != 0) {
            Close();
            return;
        }
        // The address holds the port in network byte order, while the client's Port takes the
        // plain number.
        FPort = ntohs(iFamily == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(Address).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(Address).sin_port);
    }
    ~TLoopbackListener() { Close(); }
    TLoopbackListener(const TLoopbackListener&) = delete;
    TLoopbackListener& operator=(const TLoopbackListener&) = delete;

    bool Ok() const { return FSocket >= 0; }
    uint16_t Port() const { return FPort; }

    // Waits up to 10 s, so a connection that never comes fails the test instead of hanging it.
    // Returns null on a timeout or an error, which callers have to check before using the peer.
    std::unique_ptr<TPeerSocket> Accept() {
        pollfd Poll{FSocket, POLLIN, 0};
        if (::poll(&Poll, 1, 10000) != 1)
            return nullptr;
        // The close-on-exec flag of the listener does not carry over to accepted sockets, so it is
        // asked for again here.
        const int iPeer = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        return iPeer >= 0 ? std::make_unique<TPeerSocket>(iPeer) : nullptr;
    }
    void Close() {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

  private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

// A loopback port nobody listens on: bound once by the system, then released.
uint16_t RefusedPort() {
    // The port number is copied into the result before the listener's destructor closes the
    // socket, so by the time the caller connects there is no listener behind it.
    TLoopbackListener Listener;
    return Listener.Port();
}

// Binding to ::1 is itself the check; the temporary listener is closed again at the end of this
// statement.
bool HasIPv6Loopback() {
    return TLoopbackListener(AF_INET6).Ok();
}

// ---------------------------------------------------------------------------
// Connecting

struct TConnectFailure {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* sName;
    std::string sHost;
    // A function rather than a number, so the port is picked when the test runs. Parameters are
    // built before the first test starts, and a port released that early could belong to someone
    // else by the time it is tried.
    std::function<uint16_t()> Port;
};

class TCPClientConnectFailure : public testing::TestWithParam<TConnectFailure> {};

// Each bad address must surface as the connect error type, whether the input is unusable, the port
// refuses or the name does not resolve, and must leave the client unconnected.
TEST_P(TCPClientConnectFailure, RaisesConnectError) {
    TTCPClient Client;
    Client.Host = GetParam().sHost;
    Client.Port = GetParam().Port();
    Client.ConnectTimeoutMS = 10000;
    EXPECT_THROW(Client.Connect(), ETCPConnectError);
    EXPECT_FALSE(Client.Connected());
}

// The names under .invalid are reserved and never resolve. The lambda at the end names each case
// by its sName, so a failure shows which one it was instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, TCPClientConnectFailure,
                         testing::Values(TConnectFailure{"EmptyHost", "", [] { return uint16_t(5900); }},
                                         TConnectFailure{"PortZero", "127.0.0.1", [] { return uint16_t(0); }},
                                         TConnectFailure{"EmptyBrackets", "[]",
                                                         [] { return uint16_t(5900); }},
                                         TConnectFailure{"Refused", "127.0.0.1", RefusedPort},
                                         TConnectFailure{"UnresolvableName", "no-such-host.invalid",
                                                         [] { return uint16_t(5900); }}),
                         [](const auto& Info) { return std::string(Info.param.sName); });

// Every way of naming the loopback host reaches the listener, and bytes
// travel both ways.
class TCPClientConnectHost : public testing::TestWithParam<std::pair<int, std::string>> {};

// The parameter pairs the family the listener binds to with the host text given to the client.
TEST_P(TCPClientConnectHost, ConnectsAndExchangesBytes) {
    const auto& [iFamily, sHost] = GetParam();
    if (iFamily == AF_INET6 && !HasIPv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    TLoopbackListener Listener(iFamily);
    ASSERT_TRUE(Listener.Ok());
    TTCPClient Client;
    Client.Host = sHost;
    Client.Port = Listener.Port();
    Client.ConnectTimeoutMS = 10000;
    ASSERT_NO_THROW(Client.Connect());
    // Accepting after Connect works in a single thread because the system completes the handshake
    // from the listener's queue before anyone accepts.
    auto Peer = Listener.Accept();
    ASSERT_TRUE(Peer);
    EXPECT_TRUE(Client.Connected());

    Client.Write(Bytes("RFB 003.008\n"));
    // The greeting is 12 bytes long with its line feed, so Receive returns as soon as it is
    // complete instead of running to its deadline.
    EXPECT_EQ(Peer->Receive(12), Bytes("RFB 003.008\n"));
    Peer->Send(Bytes("hello\n"));
    EXPECT_EQ(Client.ReadLn(), "hello");
}

INSTANTIATE_TEST_SUITE_P(Hosts, TCPClientConnectHost,
                         testing::Values(std::pair{AF_INET, std::string("127.0.0.1")},
                                         std::pair{AF_INET, std::string("localhost")},
                                         std::pair{AF_INET6, std::string("::1")},
                                         std::pair{AF_INET6, std::string("[::1]")}));

TEST(TCPClientConnect, TimesOutWhenTheListenerQueueIsFull) {
    // A listener that never accepts: once its queue is full the system drops
    // further connection requests, so a connect hangs until our limit.
    TLoopbackListener Listener(AF_INET, 0);
    ASSERT_TRUE(Listener.Ok());
    // Keeps the filling clients alive, and so their connections open, until the test ends.
    std::vector<std::unique_ptr<TTCPClient>> vFillers;
    for (int i = 0; i < 4; ++i) {
        auto Filler = std::make_unique<TTCPClient>();
        Filler->Host = "127.0.0.1";
        Filler->Port = Listener.Port();
        Filler->ConnectTimeoutMS = 300;
        // How many connections fit into a queue of length 0 is up to the system, so up to four are
        // tried and the first failure ends the filling.
        try {
            Filler->Connect();
        } catch (const ETCPConnectError&) {
            break; // the queue is full already
        }
        vFillers.push_back(std::move(Filler));
    }
    TTCPClient Client;
    Client.Host = "127.0.0.1";
    Client.Port = Listener.Port();
    Client.ConnectTimeoutMS = 300;
    const auto Start = std::chrono::steady_clock::now();
    try {
        Client.Connect();
        // The skip returns from the test, so the time checks below run only when the connect
        // really failed.
        GTEST_SKIP() << "this system accepted every connection; no connect timeout to provoke";
    } catch (const ETCPConnectError& e) {
        // The text tells a timeout apart from a refusal, which raises the same exception type.
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    // The lower bound sits 50 ms under the 300 ms limit to allow for timer slack. The wide upper
    // bound still shows that the client's own limit ended the attempt on a slow machine.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 250ms);
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 30s);
}

// ---------------------------------------------------------------------------
// One connected client and its server-side peer

class TCPClientSocketTest : public testing::Test {
  protected:
    // A fatal failure here makes the framework skip the test body, so the tests may use Peer
    // without checking it.
    void SetUp() override {
        ASSERT_TRUE(Listener.Ok());
        Client.Host = "127.0.0.1";
        Client.Port = Listener.Port();
        Client.ConnectTimeoutMS = 10000;
        // Set before Connect, so the counter covers the connection's whole life.
        Client.OnDisconnected = [this] { ++iNotified; };
        ASSERT_NO_THROW(Client.Connect());
        Peer = Listener.Accept();
        ASSERT_TRUE(Peer);
    }
    // Pulls what has arrived into the receive buffer until it holds iCount bytes.
    bool BufferReaches(size_t iCount) {
        return Eventually([&] {
            // Called for its side effect: it moves arrived bytes into the receive buffer, at most
            // one chunk per call, hence the repetition. Its result is of no interest here.
            Client.Connected();
            return Client.InputBufferSize() >= iCount;
        });
    }

    // Members are destroyed in reverse order, so the peer closes first, then the client, and the
    // listener last.
    TLoopbackListener Listener;
    TTCPClient Client;
    std::unique_ptr<TPeerSocket> Peer;
    // Counts the calls of OnDisconnected; the tests use it to tell a reported disconnect from a
    // silent close.
    int iNotified = 0;
};

TEST_F(TCPClientSocketTest, ReadTimeoutRaisesAndLeavesTheConnectionUsable) {
    Client.SetReadTimeoutMS(200);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(Client.ReadByte(), ETCPReadTimeout);
    // 50 ms of slack below the 200 ms limit; a read that gave up at once would fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - Start, 150ms);

    // Half a number arrives: the read waits for the rest, then times out and
    // consumes nothing.
    Peer->Send({0xAB, 0xCD});
    EXPECT_THROW(Client.ReadUInt32(), ETCPReadTimeout);
    Peer->Send({0x01, 0x02});
    // The value joins the two bytes from before the timeout with the two sent after it: AB CD and
    // 01 02 give 0xABCD0102. Had the failed read dropped its half, this one would wait for two
    // more bytes.
    EXPECT_EQ(Client.ReadUInt32(), 0xABCD0102u);
    EXPECT_TRUE(Client.Connected());
}

TEST_F(TCPClientSocketTest, ReadsAssembleBytesArrivingInSmallDelayedPieces) {
    // Read below as one 32-bit number, 12 34 56 78, and one 16-bit number, 9A BC, each byte
    // arriving about 10 ms after the one before.
    const std::vector<uint8_t> vHead = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const std::vector<uint8_t> vBody = Pattern(200000, 1);
    std::thread Writer([&] {
        for (uint8_t b : vHead) {
            Peer->Send({b});
            std::this_thread::sleep_for(10ms);
        }
        // Gives 26 pieces, 25 of 7919 bytes and a last one of 2025. The size does not divide the
        // client's chunk size, so piece and chunk boundaries keep shifting against each other.
        for (size_t i = 0; i < vBody.size(); i += 7919) {
            Peer->Send({vBody.begin() + std::ptrdiff_t(i),
                        vBody.begin() + std::ptrdiff_t(std::min(vBody.size(), i + 7919))});
            std::this_thread::sleep_for(1ms);
        }
    });
    Client.SetReadTimeoutMS(10000);
    uint32_t iFirst = 0;
    uint16_t iSecond = 0;
    std::vector<uint8_t> vGot;
    // Catching a failure here lets the test reach the join below; an exception that left the test
    // with the thread still joinable would terminate the process.
    EXPECT_NO_THROW({
        iFirst = Client.ReadUInt32();
        iSecond = Client.ReadUInt16();
        Client.ReadBytes(vGot, vBody.size());
    });
    Writer.join();
    EXPECT_EQ(iFirst, 0x12345678u);
    EXPECT_EQ(iSecond, 0x9ABCu);
    EXPECT_TRUE(vGot == vBody);
}

TEST_F(TCPClientSocketTest, LargeReadsKeepOrderAndLeaveTheFollowingBytes) {
    // Two multi-megabyte blocks back to back with a marker between them: the
    // reads straight into the destination must neither lose nor swallow bytes.
    const std::vector<uint8_t> vFirst = Pattern(3'000'001, 2);
    const std::vector<uint8_t> vSecond = Pattern(1'234'567, 3);
    // The blocks are larger than what the sockets can be counted on to buffer, so sending them
    // from this thread could block before the first read starts.
    std::thread Writer([&] {
        Peer->Send(vFirst);
        Peer->Send(Bytes("mid\r\n"));
        Peer->Send(vSecond);
        Peer->Send({0xFE});
    });
    Client.SetReadTimeoutMS(10000);
    std::vector<uint8_t> vGot(vFirst.size());
    Client.ReadByte(); // leaves a partly consumed buffer in front of the large read
    // The byte taken by ReadByte is not in vGot, so it is filled in from the source to let the
    // whole block be compared below.
    vGot[0] = vFirst[0];
    Client.ReadBytes(vGot.data() + 1, vFirst.size() - 1);
    const std::string sMarker = Client.ReadLn();
    // The vector form of ReadBytes appends, so this byte must stay in front and the size must come
    // to 1,234,567 + 1.
    std::vector<uint8_t> vGot2 = {0x55};
    Client.ReadBytes(vGot2, vSecond.size());
    // The stream's final byte; it only comes out right if the reads before it took exactly their
    // own share.
    const uint8_t iLast = Client.ReadByte();
    Writer.join();
    EXPECT_TRUE(vGot == vFirst);
    EXPECT_EQ(sMarker, "mid");
    // Fatal, because the comparisons below index into the vector and rely on its length.
    ASSERT_EQ(vGot2.size(), vSecond.size() + 1);
    EXPECT_EQ(vGot2[0], 0x55);
    EXPECT_TRUE(std::equal(vSecond.begin(), vSecond.end(), vGot2.begin() + 1));
    EXPECT_EQ(iLast, 0xFE);
}

TEST_F(TCPClientSocketTest, ClosedPeerCountsAsConnectedWhileBytesRemain) {
    Peer->Send({1, 2, 3});
    Peer->Close();
    ASSERT_TRUE(BufferReaches(3));
    // The end of the stream has now been seen or is about to be; either way
    // the unconsumed bytes keep the connection alive.
    EXPECT_TRUE(Client.Connected());
    // Asked twice on purpose: the first call may itself meet the end of the stream, and that must
    // not change the answer while bytes are unread.
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReadUInt16(), 0x0102);
    EXPECT_TRUE(Client.Connected());
    // Two bytes are needed and one is left. Since the stream has ended, the read reports the close
    // at once instead of waiting for a timeout.
    EXPECT_THROW(Client.ReadUInt16(), ETCPConnClosed);
    EXPECT_EQ(Client.ReadByte(), 3); // the failed read consumed nothing
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.ReadByte(), ETCPConnClosed);
    EXPECT_THROW(Client.ReadLn(), ETCPConnClosed);
    // Noticing the peer's close is not a disconnect; OnDisconnected is left to an explicit
    // Disconnect call.
    EXPECT_EQ(iNotified, 0);
}

TEST_F(TCPClientSocketTest, IsOpenMovesNoByteAndGoesByWhatTheReadsSaw) {
    Peer->Send({1, 2, 3});
    Peer->Close();
    // Gives the bytes and the close time to reach the client's socket, so the checks below show
    // that IsOpen and InputBufferIsEmpty leave them there.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Client.IsOpen());
    EXPECT_TRUE(Client.InputBufferIsEmpty());
    ASSERT_TRUE(BufferReaches(3)); // Connected takes them in
    EXPECT_TRUE(Client.IsOpen());
    Client.Skip(3);
    // The end of the stream counts once a receive has met it.
    EXPECT_TRUE(Eventually([&] {
        // IsOpen does not look at the socket itself, so a receive has to be tried in each round
        // for the end to be noticed.
        Client.TakeArrived(1);
        return !Client.IsOpen();
    }));
    EXPECT_FALSE(Client.Connected());
}

TEST_F(TCPClientSocketTest, WriteToAClosedPeerRaisesConnClosed) {
    Peer->Reset();
    // The reset reaches us asynchronously; a few writes are bound to meet it.
    const std::vector<uint8_t> vData(1000, 0x42);
    bool bRaised = false;
    // Bounded at roughly 5 s: 500 writes with 10 ms between them.
    for (int i = 0; i < 500 && !bRaised; ++i) {
        try {
            Client.Write(vData);
            std::this_thread::sleep_for(10ms);
        } catch (const ETCPConnClosed&) {
            bRaised = true;
        }
    }
    EXPECT_TRUE(bRaised);
    EXPECT_FALSE(Client.Connected());
}

TEST_F(TCPClientSocketTest, WriteToAPeerThatNeverReadsTimesOut) {
    // Changed on a client that is already connected; the writes that follow must go by the new
    // limit.
    Client.WriteTimeoutMS = 200;
    const std::vector<uint8_t> vData(1 << 20, 0x42);
    bool bTimedOut = false;
    // Up to 512 MiB in all, far more than the socket buffers on both ends take up, so a write has
    // to get stuck before the loop runs out.
    for (int i = 0; i < 512 && !bTimedOut; ++i) {
        try {
            Client.Write(vData);
        } catch (const ETCPConnClosed&) {
            FAIL() << "a full send queue is not a closed connection";
        } catch (const ETCPError&) {
            bTimedOut = true;
        }
    }
    EXPECT_TRUE(bTimedOut);
}

TEST_F(TCPClientSocketTest, DisconnectNotifiesOnceAndKeepsTheBuffer) {
    Peer->Send(Bytes("abc"));
    ASSERT_TRUE(BufferReaches(3));
    Client.Disconnect();
    EXPECT_EQ(iNotified, 1);
    // The handler outlives the close, which is why the three received bytes can still be counted
    // below although the client no longer counts as connected.
    EXPECT_TRUE(Client.HasIOHandler());
    EXPECT_EQ(Client.InputBufferSize(), 3u);
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.Write(Bytes("x")), ETCPConnClosed);
    // The peer sees the close.
    EXPECT_TRUE(Peer->Receive(1).empty());

    Client.Disconnect();
    // The second Disconnect found the connection already closed, so the count stays at one.
    EXPECT_EQ(iNotified, 1);

    // A new connection starts with an empty buffer and no read limit.
    Client.SetReadTimeoutMS(5000);
    ASSERT_NO_THROW(Client.Connect());
    // A second peer object, because the fixture's Peer still belongs to the first connection.
    auto Peer2 = Listener.Accept();
    ASSERT_TRUE(Peer2);
    EXPECT_TRUE(Client.InputBufferIsEmpty());
    // The 5000 set just before Connect is gone, so a read limit has to be set after connecting, as
    // the stream fixture below does.
    EXPECT_EQ(Client.ReadTimeoutMS(), 0);
    Peer2->Send({7});
    EXPECT_EQ(Client.ReadByte(), 7);
    Client.Disconnect();
    // One notification per connection: the first Disconnect and this one.
    EXPECT_EQ(iNotified, 2);
}

TEST_F(TCPClientSocketTest, DisconnectAfterThePeerClosedStillNotifies) {
    Peer->Close();
    // The client has seen the end but its handler has not been closed yet, so the Disconnect below
    // still has something to report.
    ASSERT_TRUE(Eventually([&] { return !Client.Connected(); }));
    Client.Disconnect();
    EXPECT_EQ(iNotified, 1);
}

TEST_F(TCPClientSocketTest, ClosingOrFreeingTheHandlerDoesNotNotify) {
    Client.CloseIOHandler();
    EXPECT_FALSE(Client.Connected());
    Client.Disconnect(); // already closed: nothing to report
    Client.FreeIOHandler();
    EXPECT_FALSE(Client.HasIOHandler());
    // With the handler gone, closing, reading and writing are errors, whereas Disconnect stays a
    // silent no-op.
    EXPECT_THROW(Client.CloseIOHandler(), ETCPError);
    EXPECT_THROW(Client.ReadByte(), ETCPError);
    EXPECT_THROW(Client.Write(Bytes("x")), ETCPError);
    Client.Disconnect();
    EXPECT_EQ(iNotified, 0);

    // The destructor closes an open connection silently too.
    int iOtherNotified = 0;
    {
        // The inner block ends this client before the count is checked. The connection completes
        // in the listener's queue, so no accept is needed.
        TTCPClient Other;
        Other.Host = "127.0.0.1";
        Other.Port = Listener.Port();
        Other.OnDisconnected = [&] { ++iOtherNotified; };
        Other.Connect();
    }
    EXPECT_EQ(iOtherNotified, 0);
}

// A client that was never connected answers the state queries, and repeated Disconnect and
// FreeIOHandler calls neither throw nor notify.
TEST(TCPClientNoHandler, IsHarmless) {
    TTCPClient Client;
    int iNotified = 0;
    Client.OnDisconnected = [&] { ++iNotified; };
    EXPECT_FALSE(Client.HasIOHandler());
    EXPECT_FALSE(Client.Connected());
    EXPECT_TRUE(Client.InputBufferIsEmpty());
    EXPECT_EQ(Client.ReadTimeoutMS(), 0);
    Client.Disconnect();
    Client.Disconnect();
    Client.FreeIOHandler();
    EXPECT_EQ(iNotified, 0);
}

// ---------------------------------------------------------------------------
// Receive-buffer behaviour, the same over a socket and over the memory peer

enum class TPeerKind { Socket, Memory };

class TCPClientStreamTest : public testing::TestWithParam<TPeerKind> {
  protected:
    void SetUp() override {
        Client.Host = "127.0.0.1";
        // The memory case returns early and leaves Peer null, which is how Send and ClosePeer know
        // where to go. The peer has to be attached before Connect, which then uses it instead of
        // opening a socket.
        if (GetParam() == TPeerKind::Memory) {
            Client.Port = 1; // no socket is opened
            AttachMemoryPeer(Client, {});
            Client.Connect();
            return;
        }
        ASSERT_TRUE(Listener.Ok());
        Client.Port = Listener.Port();
        Client.ConnectTimeoutMS = 10000;
        ASSERT_NO_THROW(Client.Connect());
        Peer = Listener.Accept();
        ASSERT_TRUE(Peer);
        // Comes after Connect, which resets the limit to none. It turns a missing byte into a
        // failure instead of an endless wait; the memory peer needs no limit, as its reads give up
        // at once.
        Client.SetReadTimeoutMS(10000);
    }
    void Send(const std::vector<uint8_t>& vData) {
        if (Peer)
            Peer->Send(vData);
        else
            AppendMemoryPeer(Client, vData.data(), vData.size());
    }
    void ClosePeer() {
        if (Peer)
            Peer->Close();
        else
            CloseMemoryPeer(Client);
    }
    // Calls Connected until iCount bytes are buffered and returns what each
    // call added.
    std::vector<size_t> FillSteps(size_t iCount) {
        // Holds one entry for each call that added bytes; calls that found nothing are left out.
        // If the wait runs out, the list is simply shorter, so callers check the buffer or its
        // contents afterwards.
        std::vector<size_t> vSteps;
        Eventually([&] {
            const size_t iBefore = Client.InputBufferSize();
            Client.Connected();
            if (Client.InputBufferSize() > iBefore)
                vSteps.push_back(Client.InputBufferSize() - iBefore);
            return Client.InputBufferSize() >= iCount;
        });
        return vSteps;
    }

    TLoopbackListener Listener;
    TTCPClient Client;
    std::unique_ptr<TPeerSocket> Peer;
};

TEST_P(TCPClientStreamTest, ReadLnSplitsLinesAndDropsTheCarriageReturn) {
    struct TCase {
        std::string sInput;
        std::vector<std::string> vLines;
    };
    // In the third case the line feed, the CR LF pair, a bare line feed and another pair end "a",
    // "b" and two empty lines. The zero-byte case gives its lengths explicitly, since a plain
    // literal would stop at the zero. The last line is the longest accepted: with its line feed it
    // takes exactly kMaxLineLength bytes.
    const std::vector<TCase> vCases = {
        {"RFB 003.008\n", {"RFB 003.008"}},
        {"RFB 003.008\r\n", {"RFB 003.008"}},
        {"a\nb\r\n\n\r\n", {"a", "b", "", ""}},
        {"cr\r\rlf\r\n", {"cr\r\rlf"}}, // only the CR right before the LF goes
        {"x\ry\n", {"x\ry"}},
        {std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
        {std::string(TTCPClient::kMaxLineLength - 1, 'L') + "\n",
         {std::string(TTCPClient::kMaxLineLength - 1, 'L')}},
    };
    for (const auto& Case : vCases) {
        Send(Bytes(Case.sInput));
        for (const auto& sLine : Case.vLines)
            EXPECT_EQ(Client.ReadLn(), sLine) << "input: " << Case.sInput.substr(0, 40);
        // Each case must use up its input to the last byte, or the rest would run into the next
        // case.
        EXPECT_TRUE(Client.InputBufferIsEmpty());
    }
}

TEST_P(TCPClientStreamTest, ReadLnRefusesALineWithoutLineFeedWithinTheLimit) {
    // At exactly kMaxLineLength characters the line feed is the first byte past the limit, so the
    // line is refused although its end does arrive.
    for (size_t iLength : {TTCPClient::kMaxLineLength, TTCPClient::kMaxLineLength + 5000}) {
        Send(Bytes(std::string(iLength, 'x') + "\n"));
        EXPECT_THROW(Client.ReadLn(), ETCPProtocolError) << iLength;
        // The refused ReadLn consumed nothing, so the whole line and its line feed are still there
        // to be skipped, and the next line reads normally.
        Client.Skip(iLength + 1);
        EXPECT_TRUE(Client.InputBufferIsEmpty());
    }
    Send(Bytes("next\n"));
    EXPECT_EQ(Client.ReadLn(), "next");
}

TEST_P(TCPClientStreamTest, ReadsIntegersInNetworkOrder) {
    // Split by the reads below as 80, FF FE, 00 01, 89 AB CD EF and 7F. Several bytes have their
    // top bit set, so a sign extension while joining them would give wrong values.
    Send({0x80, 0xFF, 0xFE, 0x00, 0x01, 0x89, 0xAB, 0xCD, 0xEF, 0x7F});
    EXPECT_EQ(Client.ReadByte(), 0x80);
    EXPECT_EQ(Client.ReadUInt16(), 0xFFFE);
    EXPECT_EQ(Client.ReadUInt16(), 0x0001);
    EXPECT_EQ(Client.ReadUInt32(), 0x89ABCDEFu);
    EXPECT_EQ(Client.ReadByte(), 0x7F);
}

TEST_P(TCPClientStreamTest, ZeroByteReadsReturnAtOnce) {
    std::vector<uint8_t> vDest = {9, 8, 7};
    Client.SetReadTimeoutMS(0); // a wait would never end
    Client.ReadBytes(vDest, 0);
    // A null destination is allowed as long as the count is zero.
    Client.ReadBytes(nullptr, 0);
    Client.Skip(0);
    EXPECT_EQ(vDest, (std::vector<uint8_t>{9, 8, 7}));
}

TEST_P(TCPClientStreamTest, ConnectedMovesAtMostOneChunkPerCall) {
    const std::vector<uint8_t> vData = Pattern(70000, 4);
    Send(vData);
    const auto vSteps = FillSteps(vData.size());
    ASSERT_EQ(Client.InputBufferSize(), vData.size());
    // 70000 bytes are two chunks of 32768 and a rest of 4464, so three calls are the least
    // possible. A socket may hand over less per call and need more of them.
    EXPECT_GE(vSteps.size(), 3u);
    for (size_t iStep : vSteps)
        EXPECT_LE(iStep, TTCPClient::kChunkSize);
    if (GetParam() == TPeerKind::Memory) {
        // The memory peer has everything ready, so each call takes a full chunk until the rest of
        // 4464 is left.
        EXPECT_EQ(vSteps, (std::vector<size_t>{32768, 32768, 70000 - 65536}));
    }
    std::vector<uint8_t> vGot;
    Client.ReadBytes(vGot, vData.size());
    EXPECT_TRUE(vGot == vData);
    EXPECT_TRUE(Client.InputBufferIsEmpty());
}

TEST_P(TCPClientStreamTest, InputBufferIsEmptyNeverTouchesTheStream) {
    Send(Bytes("waiting"));
    if (Peer)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Client.InputBufferIsEmpty()); // the bytes are still on their way in
    FillSteps(7);
    EXPECT_FALSE(Client.InputBufferIsEmpty());
    Client.Skip(7);
    EXPECT_TRUE(Client.InputBufferIsEmpty());
}

TEST_P(TCPClientStreamTest, FailedVectorReadLeavesTheVectorAsItWas) {
    Send({1, 2, 3});
    ClosePeer();
    std::vector<uint8_t> vDest = {42};
    // Three of the ten bytes do arrive before the end, yet the vector must come back with its old
    // size and content.
    EXPECT_THROW(Client.ReadBytes(vDest, 10), ETCPConnClosed);
    EXPECT_EQ(vDest, std::vector<uint8_t>{42});
}

TEST_P(TCPClientStreamTest, HugeAnnouncedCountCostsMemoryOnlyAsBytesArrive) {
    // A peer that announces far more than it sends must not make the client
    // reserve the announced size up front.
    Send(Pattern(1000, 5));
    ClosePeer();
    std::vector<uint8_t> vDest;
    // A terabyte is announced and 1000 bytes come. Growing the vector to the full count first
    // would fail for lack of memory instead of reporting the closed stream.
    EXPECT_THROW(Client.ReadBytes(vDest, size_t(1) << 40), ETCPConnClosed);
    EXPECT_TRUE(vDest.empty());
}

TEST_P(TCPClientStreamTest, ReceiveArrivedTakesTheBufferFirstThenWhatHasArrivedWithoutWaiting) {
    const std::vector<uint8_t> vData = Pattern(300000, 11);
    Client.SetReadTimeoutMS(0); // a wait would never end
    std::vector<uint8_t> vGot(vData.size());
    // Nothing has been sent yet, so the call returns 0 at once although the read limit is switched
    // off.
    EXPECT_EQ(Client.ReceiveArrived(vGot.data(), vGot.size()), 0u);

    // Ten bytes sit in the receive buffer; the rest is still on its way.
    Send({vData.begin(), vData.begin() + 10});
    FillSteps(10);
    ASSERT_EQ(Client.InputBufferSize(), 10u);
    // A socket peer sends from a thread of its own, as the client reads.
    const std::vector<uint8_t> vRest(vData.begin() + 10, vData.end());
    // Stays without a thread for the memory peer, hence the joinable check before the join.
    std::thread Sender;
    if (Peer)
        Sender = std::thread([&] { Send(vRest); });
    else
        Send(vRest);
    // The buffer alone can serve these 4 bytes, which leaves 6 of its 10.
    EXPECT_EQ(Client.ReceiveArrived(vGot.data(), 4), 4u);
    EXPECT_EQ(Client.InputBufferSize(), 6u);

    size_t iGot = 4;
    std::vector<size_t> vSteps;
    const bool bAll = Eventually([&] {
        const size_t n = Client.ReceiveArrived(vGot.data() + iGot, vGot.size() - iGot);
        if (n > 0)
            vSteps.push_back(n);
        iGot += n;
        return iGot == vGot.size();
    });
    // The thread must be joined before the fatal check below, which would otherwise leave the test
    // with it still running. Closing the connection first makes a blocked send fail, so the join
    // cannot hang.
    if (!bAll)
        Client.Disconnect(); // ends a send still waiting for room
    if (Sender.joinable())
        Sender.join();
    ASSERT_TRUE(bAll);
    EXPECT_TRUE(vGot == vData);
    EXPECT_TRUE(Client.InputBufferIsEmpty());
    if (GetParam() == TPeerKind::Memory) {
        // Whatever has arrived comes at once, past any chunk size.
        EXPECT_EQ(vSteps, std::vector<size_t>{vData.size() - 4});
    }

    // Nothing more has arrived, and then the peer's stream is over: no wait
    // either way, and the end is left to the connection test to report.
    uint8_t aByte = 0;
    EXPECT_EQ(Client.ReceiveArrived(&aByte, 1), 0u);
    ClosePeer();
    // InputFinished turns true only after a receive has met the end, so each round tries one
    // first.
    EXPECT_TRUE(Eventually([&] { return Client.ReceiveArrived(&aByte, 1) == 0 && Client.InputFinished(); }));
    EXPECT_FALSE(Client.Connected());
}

TEST_P(TCPClientStreamTest, BytesPutBackAreReadFirstWhereverTheBufferStands) {
    // Reads through the pointer form of ReadBytes into a string of the given length, so results
    // compare directly with text.
    auto ReadString = [&](size_t n) {
        std::string s(n, '?');
        Client.ReadBytes(reinterpret_cast<uint8_t*>(s.data()), n);
        return s;
    };
    Send(Bytes("abcdef123456"));
    // Brings all 12 bytes into the buffer first, so the room in front of the unread bytes depends
    // only on the reads below.
    FillSteps(12);
    EXPECT_EQ(Client.ReadByte(), 'a');
    // One byte has been read, so there is room for one in front; putting back two has to make
    // more. The next seven bytes are then "XY" followed by "bcdef".
    Client.PutBack(reinterpret_cast<const uint8_t*>("XY"), 2); // more than the room in front
    EXPECT_EQ(ReadString(7), "XYbcdef");
    // The seven bytes just read leave enough room for these two, which go in front of "123456".
    Client.PutBack(reinterpret_cast<const uint8_t*>("pq"), 2); // room enough in front
    EXPECT_EQ(ReadString(8), "pq123456");
    EXPECT_TRUE(Client.InputBufferIsEmpty());
    Client.PutBack(reinterpret_cast<const uint8_t*>("z"), 1); // an empty buffer
    Client.PutBack(nullptr, 0);
    EXPECT_EQ(ReadString(1), "z");
    EXPECT_TRUE(Client.InputBufferIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Peers, TCPClientStreamTest, testing::Values(TPeerKind::Socket, TPeerKind::Memory),
                         [](const auto& Info) {
                             return Info.param == TPeerKind::Socket ? "Socket" : "Memory";
                         });

// ---------------------------------------------------------------------------
// The memory peer

TEST(TCPClientMemoryPeer, StreamsAppendedBytesDropsWritesAndEndsOnClose) {
    TTCPClient Client;
    Client.Host = "memory.invalid"; // never resolved
    Client.Port = 5900;
    int iNotified = 0;
    Client.OnDisconnected = [&] { ++iNotified; };
    AttachMemoryPeer(Client, Bytes("RFB 003.008\n"));
    ASSERT_NO_THROW(Client.Connect());
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReadLn(), "RFB 003.008");
    // Nothing reads this data on the other side; the write only has to succeed.
    EXPECT_NO_THROW(Client.Write(Bytes("RFB 003.008\n")));

    // No byte can arrive while a read waits, so it gives up at once even
    // without a read limit.
    Client.SetReadTimeoutMS(0);
    EXPECT_THROW(Client.ReadByte(), ETCPReadTimeout);
    EXPECT_TRUE(Client.Connected());

    // Read as one number, 00 00 00 02 gives 2. The first two bytes, sent again below, give 0.
    const uint8_t aMore[] = {0, 0, 0, 2};
    AppendMemoryPeer(Client, aMore, sizeof aMore);
    EXPECT_EQ(Client.ReadUInt32(), 2u);

    AppendMemoryPeer(Client, aMore, 2);
    CloseMemoryPeer(Client);
    EXPECT_TRUE(Client.Connected()); // two bytes still unread
    EXPECT_EQ(Client.ReadUInt16(), 0);
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.ReadByte(), ETCPConnClosed);

    Client.Disconnect();
    // The stream had already ended by itself, but the notification comes only with the explicit
    // Disconnect.
    EXPECT_EQ(iNotified, 1);
    EXPECT_THROW(Client.Write(Bytes("x")), ETCPConnClosed);

    // Freeing the handler ends the memory peer: the next connect is a real one.
    Client.FreeIOHandler();
    // The host name now has to be resolved, and a name under .invalid does not exist.
    EXPECT_THROW(Client.Connect(), ETCPConnectError);
}

TEST(TCPClientMemoryPeer, ReconnectsGoOnWithTheStreamAndANewStreamReopensALiveConnection) {
    TTCPClient Client;
    Client.Host = "memory";
    Client.Port = 1;
    AttachMemoryPeer(Client, Bytes("ab"));
    Client.Connect();
    EXPECT_EQ(Client.ReadByte(), 'a');
    // A new connection drops what the old one had buffered ("b") and reads
    // the peer's stream from where it stands.
    Client.Disconnect();
    const std::vector<uint8_t> vMore = Bytes("cd");
    // Goes into the peer's stream while the client is disconnected, so unlike the client's own
    // buffer it survives until the next connect.
    AppendMemoryPeer(Client, vMore.data(), vMore.size());
    Client.Connect();
    EXPECT_EQ(Client.ReadByte(), 'c');
    EXPECT_EQ(Client.ReadByte(), 'd');

    CloseMemoryPeer(Client);
    EXPECT_FALSE(Client.Connected());
    EXPECT_THROW(Client.ReadByte(), ETCPConnClosed);
    // No Disconnect or Connect in between: attaching a new stream to the open handler takes back
    // the end that was seen before.
    AttachMemoryPeer(Client, Bytes("e"));
    EXPECT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReadByte(), 'e');
    // The new stream is used up but not closed, so the read reports a timeout and not a closed
    // connection.
    EXPECT_THROW(Client.ReadByte(), ETCPReadTimeout);
}

TEST(TCPClientMemoryPeer, ManySmallAppendsStayCheap) {
    // A long stream appended piecewise and consumed as it goes; consumed
    // bytes must not pile up in the peer.
    TTCPClient Client;
    Client.Host = "memory";
    Client.Port = 1;
    AttachMemoryPeer(Client, {});
    Client.Connect();
    const std::vector<uint8_t> vPiece = Pattern(1000, 6);
    // 20 million bytes pass through in total, but no more than 1000 are unread at any time.
    for (int i = 0; i < 20000; ++i) {
        AppendMemoryPeer(Client, vPiece.data(), vPiece.size());
        uint8_t aGot[1000];
        Client.ReadBytes(aGot, sizeof aGot);
        ASSERT_EQ(std::memcmp(aGot, vPiece.data(), sizeof aGot), 0);
    }
    EXPECT_TRUE(Client.InputBufferIsEmpty());
}

// ---------------------------------------------------------------------------
// Causes, cancelling, background I/O

TEST(TCPClientConnect, ErrorsNameTheirCause) {
    const struct {
        const char* sName;
        std::string sHost;
        std::function<uint16_t()> Port;
        // The same exception type covers every failed connect; the cause is what lets a caller
        // tell a refusing host from an unknown name.
        ETCPConnectError::TCause Cause;
    } Cases[] = {
        {"refused", "127.0.0.1", RefusedPort, ETCPConnectError::TCause::Refused},
        {"unknown name", "no-such-host.invalid", [] { return uint16_t(5900); },
         ETCPConnectError::TCause::HostNotFound},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.sName);
        TTCPClient Client;
        Client.Host = c.sHost;
        Client.Port = c.Port();
        Client.ConnectTimeoutMS = 10000;
        try {
            Client.Connect();
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "connected";
        } catch (const ETCPConnectError& e) {
            EXPECT_EQ(e.Cause(), c.Cause) << e.what();
        }
    }
}

TEST_F(TCPClientSocketTest, ACancelFlagEndsAWaitWithoutLimit) {
    // Shared between the client and the cancelling thread, and atomic because one thread sets it
    // while the other is waiting in a read.
    auto Cancel = std::make_shared<std::atomic<bool>>(false);
    Client.SetCancelFlag(Cancel);
    // No read limit, so nothing but the flag can end the wait, as the peer sends nothing yet.
    Client.SetReadTimeoutMS(0);
    std::thread Canceller([&] {
        std::this_thread::sleep_for(50ms);
        Cancel->store(true);
    });
    EXPECT_THROW(Client.ReadByte(), ETCPCancelled);
    Canceller.join();
    EXPECT_TRUE(Client.Cancelled());
    // Without the flag the connection reads as before.
    Client.SetCancelFlag({});
    Peer->Send(Bytes("x"));
    Client.SetReadTimeoutMS(10000);
    EXPECT_EQ(Client.ReadByte(), 'x');
}

TEST_F(TCPClientSocketTest, BackgroundIOKeepsOrderBothWaysAndSeesTheEnd) {
    ASSERT_NO_THROW(Client.StartBackgroundIO());
    EXPECT_TRUE(Client.BackgroundIO());
    const std::vector<uint8_t> vIn = Pattern(3 << 20, 7);
    // The peer sends from this thread while the test thread receives from the same socket below,
    // so both directions are busy at once.
    std::thread Sender([&] { Peer->Send(vIn); });
    const std::vector<uint8_t> vOut = Pattern(1 << 20, 9);
    // 1 MiB in 16 blocks of 64 KiB. The size divides evenly, so the last block does not run past
    // the vector.
    for (size_t i = 0; i < vOut.size(); i += 65536)
        Client.Write(vOut.data() + i, 65536); // queued, never waits
    EXPECT_EQ(Peer->Receive(vOut.size()), vOut);

    std::vector<uint8_t> vGot;
    ASSERT_TRUE(Eventually([&] {
        // The limit is far above the 3 MiB sent, so each call may take whatever has arrived.
        Client.TakeArrived(size_t(1) << 30);
        const size_t n = Client.InputBufferSize();
        // Copied out before Consume, which gives these bytes up.
        vGot.insert(vGot.end(), Client.InputBufferData(), Client.InputBufferData() + n);
        Client.Consume(n);
        return vGot.size() >= vIn.size();
    }));
    // Joined before Peer is closed below, since Send in that thread uses the same descriptor.
    Sender.join();
    EXPECT_EQ(vGot, vIn);

    EXPECT_FALSE(Client.InputFinished());
    Peer->Close();
    ASSERT_TRUE(Eventually([&] { return !Client.Connected(); }));
    EXPECT_TRUE(Client.InputFinished());
    // An orderly close by the peer ends the input but does not count as a failed write, although
    // further writes are refused.
    EXPECT_FALSE(Client.WriteFailed());
    EXPECT_THROW(Client.Write(Bytes("late")), ETCPConnClosed);
    // Closing joins the threads and notifies as before.
    Client.Disconnect();
    EXPECT_EQ(iNotified, 1);
}

TEST_F(TCPClientSocketTest, ReceiveArrivedTakesFromTheBackgroundReceiverInOrder) {
    ASSERT_NO_THROW(Client.StartBackgroundIO());
    const std::vector<uint8_t> vIn = Pattern(3 << 20, 12);
    Peer->Send({vIn.begin(), vIn.begin() + 100});
    // With these 100 bytes in the client's own buffer, the first ReceiveArrived below starts there
    // and goes on with what the background receiver holds.
    ASSERT_TRUE(BufferReaches(100));
    std::thread Sender([&] { Peer->Send({vIn.begin() + 100, vIn.end()}); });
    std::vector<uint8_t> vGot(vIn.size());
    size_t iGot = 0;
    const bool bAll = Eventually([&] {
        // Odd pieces, so that pieces end inside the buffer and inside what
        // the receiver holds.
        iGot += Client.ReceiveArrived(vGot.data() + iGot, std::min<size_t>(vGot.size() - iGot, 70001));
        return iGot == vGot.size();
    });
    if (!bAll)
        Client.Disconnect(); // ends a send still waiting for room
    Sender.join();
    ASSERT_TRUE(bAll);
    EXPECT_TRUE(vGot == vIn);
    EXPECT_TRUE(Client.InputBufferIsEmpty());
}

TEST_F(TCPClientSocketTest, BackgroundWriteThatCannotGoOutEndsTheConnection) {
    Client.WriteTimeoutMS = 200;
    ASSERT_NO_THROW(Client.StartBackgroundIO());
    Peer->Send(Bytes("unread"));
    // Unread bytes normally keep Connected true, as after a close by the peer. These are here to
    // show that a failed write overrules that.
    ASSERT_TRUE(BufferReaches(6));
    // The peer never reads: the queue fills the socket, the write in the
    // background times out, and the connection ends; no Write call waits.
    const std::vector<uint8_t> vData(1 << 20, 0x42);
    bool bRefused = false;
    // At most 60 MiB are queued. The loop ends early if a Write is refused, but that is not
    // required; the failure itself is awaited below.
    for (int i = 0; i < 60 && !bRefused; ++i) {
        try {
            Client.Write(vData);
        } catch (const ETCPConnClosed&) {
            bRefused = true;
        }
    }
    ASSERT_TRUE(Eventually([&] { return Client.WriteFailed(); }));
    EXPECT_FALSE(Client.Connected()) << "nothing of a connection with a half-sent message is used";
    EXPECT_TRUE(Client.InputFinished());
    // The reason comes from the background write, so it is kept for the caller to ask for, since
    // no Write call was waiting to throw it.
    EXPECT_NE(Client.EndReason().find("timed out"), std::string::npos) << Client.EndReason();
    EXPECT_THROW(Client.Write(Bytes("x")), ETCPConnClosed);
    Client.Disconnect();
    EXPECT_TRUE(Client.WriteFailed()) << "the reason outlives the close";
}

} // namespace
