// The listening socket for servers that call the viewer, on the loopback
// interfaces.
#include "transport/SocketListener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// Checks a listening socket with real connections over loopback. The parameterised test takes one
// of these address sets, listens, calls in with TSocketByteSource and compares the accepted caller
// with what is expected; the plain tests cover a port already in use, a non-numeric address,
// cancelling and timing out. Listeners are opened on port 0, so the system picks a free port and
// callers must ask Port() for it.
struct TLoopback {
    const char* szName;
    // Where the listener listens and where the caller calls.
    std::string sListenAddress;
    std::string sCallAddress;
    // How the listener names the caller.
    std::string sCallerHost;
};

class SocketListenerAccept : public testing::TestWithParam<TLoopback> {};

TEST_P(SocketListenerAccept, HandsOverEachCallerAsAnOpenConnection) {
    const TLoopback& Case = GetParam();
    const auto Listener = TSocketListener::Listen(Case.sListenAddress, 0);
    ASSERT_NE(Listener->Port(), 0);
    // The second round shows that accepting one caller leaves the listener able to take another.
    for (int iCall = 0; iCall < 2; ++iCall) {
        // One thread can play both sides because the system completes the connection and queues it
        // before Accept is called.
        const auto Server = TSocketByteSource::Connect(Case.sCallAddress, Listener->Port(), 5000);
        const TSocketListener::TCaller Caller = Listener->Accept(0);
        ASSERT_TRUE(Caller.Source);
        EXPECT_TRUE(Caller.Source->IsOpen());
        EXPECT_EQ(Caller.sHost, Case.sCallerHost);
        EXPECT_NE(Caller.iPort, 0);
        // Bytes go both ways: the server speaks first, as RFB servers do.
        const std::string sGreeting = "RFB 003.008\n";
        Server->Send(reinterpret_cast<const uint8_t*>(sGreeting.data()), sGreeting.size(), 5000);
        std::string sGot(sGreeting.size(), '\0');
        size_t iGot = 0;
        // TCP keeps no message boundaries, so the 12 bytes may arrive in several reads.
        while (iGot < sGot.size())
            iGot += Caller.Source->ReceiveWaiting(reinterpret_cast<uint8_t*>(sGot.data()) + iGot,
                                                  sGot.size() - iGot, 5000);
        EXPECT_EQ(sGot, sGreeting);
        const uint8_t iReply = 7;
        Caller.Source->Send(&iReply, 1, 5000);
        uint8_t iEcho = 0;
        ASSERT_EQ(Server->ReceiveWaiting(&iEcho, 1, 5000), 1u);
        EXPECT_EQ(iEcho, iReply);
    }
    // Both callers have been taken, so the queue is empty and the result must carry no source.
    EXPECT_FALSE(Listener->AcceptNow().Source);
}

// The last argument turns szName into the test's suffix, which is why the names hold only letters
// and digits. Brackets are tried on the listening address alone.
INSTANTIATE_TEST_SUITE_P(Loopback, SocketListenerAccept,
                         testing::Values(TLoopback{"Ipv4", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
                                         TLoopback{"Ipv6", "::1", "::1", "::1"},
                                         TLoopback{"Ipv6InBrackets", "[::1]", "::1", "::1"},
                                         // Every address: IPv4 callers of the IPv6 socket are named as IPv4.
                                         TLoopback{"AnyFromIpv4", "", "127.0.0.1", "127.0.0.1"},
                                         TLoopback{"AnyFromIpv6", "", "::1", "::1"}),
                         [](const testing::TestParamInfo<TLoopback>& Info) { return Info.param.szName; });

TEST(SocketListener, SecondListenerOnTheSamePortIsRefusedByName) {
    for (const std::string sAddress : {"127.0.0.1", ""}) {
        const auto First = TSocketListener::Listen(sAddress, 0);
        const std::string sPort = std::to_string(First->Port());
        try {
            // First must still be alive here, since it is what holds the port.
            TSocketListener::Listen(sAddress, First->Port());
            ADD_FAILURE() << "a second listener on port " << sPort << " was allowed";
        } catch (const ETCPListenError& e) {
            // rfind with position 0 can match only at the start, so this checks the prefix and
            // leaves the system's own wording after it open.
            EXPECT_EQ(std::string(e.what()).rfind("Port " + sPort + " is in use: ", 0), 0u) << e.what();
        }
    }
}

TEST(SocketListener, AddressThatIsNotNumericIsRefused) {
    // The .invalid domain is reserved and never resolves, so the outcome does not depend on the
    // machine's name lookup.
    EXPECT_THROW(TSocketListener::Listen("localhost.invalid", 0), ETCPListenError);
}

TEST(SocketListener, CancelEndsTheWaitForACaller) {
    const auto Listener = TSocketListener::Listen("127.0.0.1", 0);
    auto Cancel = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> bCancelled{false};
    std::thread Waiter([&] {
        try {
            Listener->Accept(0, Cancel);
        } catch (const ETCPCancelled&) {
            bCancelled.store(true);
        }
    });
    // Nothing makes the waiter reach Accept first, so the flag may be set before or during the
    // wait; both must end in ETCPCancelled.
    Cancel->store(true);
    Waiter.join();
    EXPECT_TRUE(bCancelled.load());
    // The listener still takes the next caller.
    const auto Server = TSocketByteSource::Connect("127.0.0.1", Listener->Port(), 5000);
    EXPECT_TRUE(Listener->Accept(0).Source);
}

TEST(SocketListener, WaitWithATimeoutEndsEmptyWhenNobodyCalls) {
    const auto Listener = TSocketListener::Listen("127.0.0.1", 0);
    // Running out of time is reported by an empty source, unlike cancelling, which throws.
    EXPECT_FALSE(Listener->Accept(1).Source);
}

} // namespace
