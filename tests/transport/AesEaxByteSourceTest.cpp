// The AES-EAX framing of the RSA-AES security types: the cipher against the
// EAX paper's vectors, the framing and the nonce counting against nettle's
// own EAX on the far side of a loopback socket, messages that arrive in
// pieces or broken, both directions on two threads, and the switch of a
// TTCPClient onto the framing and off again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nettle/eax.h>

#include "support/TlsTestServer.h"
#include "transport/AesEax.h"
#include "transport/AesEaxByteSource.h"
#include "transport/SocketByteSource.h"
#include "transport/TCPClient.h"

namespace {

using namespace std::chrono_literals;

const uint8_t kClientKey[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
const uint8_t kServerKey[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

TRfbBytes FromHex(const std::string& s) {
    TRfbBytes v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return v;
}

TRfbBytes Pattern(size_t iCount, unsigned iSeed = 0) {
    TRfbBytes v(iCount);
    for (size_t i = 0; i < iCount; ++i)
        v[i] = uint8_t(i * 7 + i / 251 + iSeed);
    return v;
}

// The far side's framing, straight from nettle: message iCounter of one
// direction (its nonce is the counter, little-endian in 16 bytes).
void StartMessage(eax_aes128_ctx& c, const uint8_t* pKey, uint64_t iCounter, const uint8_t* pHeader) {
    uint8_t Nonce[16] = {};
    for (size_t i = 0; i < 8; ++i)
        Nonce[i] = uint8_t(iCounter >> (8 * i));
    eax_aes128_set_key(&c, pKey);
    eax_aes128_set_nonce(&c, sizeof Nonce, Nonce);
    eax_aes128_update(&c, 2, pHeader);
}

TRfbBytes SealFrame(const uint8_t* pKey, uint64_t iCounter, const TRfbBytes& vPlain) {
    TRfbBytes v;
    AppendU16BE(v, uint16_t(vPlain.size()));
    v.resize(2 + vPlain.size() + 16);
    eax_aes128_ctx c;
    StartMessage(c, pKey, iCounter, v.data());
    eax_aes128_encrypt(&c, vPlain.size(), v.data() + 2, vPlain.data());
    eax_aes128_digest(&c, 16, v.data() + 2 + vPlain.size());
    return v;
}

// Reads one message from the socket; empty optional when it does not come
// whole or fails its tag.
std::optional<TRfbBytes> ReadFrame(int iSocket, const uint8_t* pKey, uint64_t iCounter) {
    const TRfbBytes vHeader = ReadExactly(iSocket, 2);
    if (vHeader.size() != 2)
        return std::nullopt;
    const size_t iLength = size_t(vHeader[0]) << 8 | vHeader[1];
    const TRfbBytes vBody = ReadExactly(iSocket, iLength + 16);
    if (vBody.size() != iLength + 16)
        return std::nullopt;
    TRfbBytes vPlain(iLength);
    uint8_t Tag[16];
    eax_aes128_ctx c;
    StartMessage(c, pKey, iCounter, vHeader.data());
    eax_aes128_decrypt(&c, iLength, vPlain.data(), vBody.data());
    eax_aes128_digest(&c, 16, Tag);
    if (std::memcmp(Tag, vBody.data() + iLength, 16) != 0)
        return std::nullopt;
    return vPlain;
}

std::unique_ptr<TAesEaxByteSource> ConnectFramed(uint16_t iPort, const uint8_t* pSendKey = kClientKey,
                                                 const uint8_t* pReceiveKey = kServerKey) {
    return std::make_unique<TAesEaxByteSource>(TSocketByteSource::Connect("127.0.0.1", iPort, 5000), pSendKey,
                                               pReceiveKey, 16);
}

// Receives exactly iCount bytes, each wait bounded.
TRfbBytes ReceiveAll(TByteSource& Source, size_t iCount) {
    TRfbBytes v(iCount);
    size_t iDone = 0;
    while (iDone < iCount)
        iDone += Source.ReceiveWaiting(v.data() + iDone, iCount - iDone, 5000);
    return v;
}

} // namespace

TEST(AesEax, MatchesTheEaxPaperVectors) {
    struct TVector {
        const char *sKey, *sNonce, *sHeader, *sMessage, *sSealed;
    };
    const TVector kVectors[] = {
        {"233952DEE4D5ED5F9B9C6D6FF80FF478", "62EC67F9C3A4A407FCB2A8C49031A8B3", "6BFB914FD07EAE6B", "",
         "E037830E8389F27B025A2D6527E79D01"},
        {"91945D3F4DCBEE0BF45EF52255F095A4", "BECAF043B0A23D843194BA972C66DEBD", "FA3BFD4806EB53FA", "F7FB",
         "19DD5C4C9331049D0BDAB0277408F67967E5"},
        {"01F74AD64077F2E704C0F60ADA3DD523", "70C3DB4F0D26368400A10ED05D2BFF5E", "234A3463C1264AC6",
         "1A47CB4933", "D851D5BAE03A59F238A23E39199DC9266626C40F80"},
    };
    for (const TVector& t : kVectors) {
        SCOPED_TRACE(t.sSealed);
        const TRfbBytes vKey = FromHex(t.sKey), vNonce = FromHex(t.sNonce), vHeader = FromHex(t.sHeader),
                        vMessage = FromHex(t.sMessage), vSealed = FromHex(t.sSealed);
        const TAesEax Cipher(vKey.data(), vKey.size());
        TRfbBytes vOut(vMessage.size() + TAesEax::kTagSize);
        Cipher.Seal(vNonce.data(), vHeader.data(), vHeader.size(), vMessage.data(), vOut.data(),
                    vMessage.size(), vOut.data() + vMessage.size());
        EXPECT_EQ(vOut, vSealed);

        TRfbBytes vOpened(vMessage.size() + 1, 0xEE);
        EXPECT_TRUE(Cipher.Open(vNonce.data(), vHeader.data(), vHeader.size(), vSealed.data(), vOpened.data(),
                                vMessage.size(), vSealed.data() + vMessage.size()));
        EXPECT_EQ(TRfbBytes(vOpened.begin(), vOpened.end() - 1), vMessage);
        TRfbBytes vBroken = vSealed;
        vBroken.back() ^= 1;
        EXPECT_FALSE(Cipher.Open(vNonce.data(), vHeader.data(), vHeader.size(), vBroken.data(),
                                 vOpened.data(), vMessage.size(), vBroken.data() + vMessage.size()));
        EXPECT_EQ(TRfbBytes(vOpened.begin(), vOpened.end() - 1), TRfbBytes(vMessage.size(), 0))
            << "an unauthenticated plaintext was left behind";
    }
    const uint8_t Key24[24] = {};
    EXPECT_THROW(TAesEax(Key24, sizeof Key24), std::invalid_argument);
}

// Our writes come as messages of at most 8192 bytes with nonces 0, 1, 2...;
// the peer's messages of any length from 0 to 65535 are read in order, over
// more than 256 of them (the counter's carry into its second byte).
TEST(AesEaxByteSource, FramesAndCountsNoncesAsNettleDoes) {
    std::vector<size_t> vSeenLengths;
    bool bAllOpened = true;
    TRfbBytes vPeerSent;
    for (uint64_t i = 0; i < 300; ++i)
        AppendBytes(vPeerSent, "message " + std::to_string(i) + ";");
    const TRfbBytes vLong = Pattern(65535, 3);
    {
        TLoopbackServer Server([&](int iSocket) {
            for (uint64_t i = 0; i < 4; ++i) {
                const std::optional<TRfbBytes> vPlain = ReadFrame(iSocket, kClientKey, i);
                bAllOpened = bAllOpened && vPlain.has_value();
                if (!vPlain)
                    return;
                vSeenLengths.push_back(vPlain->size());
            }
            TRfbBytes vOut;
            uint64_t iCounter = 0;
            for (; iCounter < 300; ++iCounter)
                AppendBytes(vOut, SealFrame(kServerKey, iCounter,
                                            ToBytes("message " + std::to_string(iCounter) + ";")));
            AppendBytes(vOut, SealFrame(kServerKey, iCounter++, {}));
            AppendBytes(vOut, SealFrame(kServerKey, iCounter++, vLong));
            WriteAll(iSocket, vOut);
            ReadExactly(iSocket, 1); // until the client is done
        });
        auto Framed = ConnectFramed(Server.Port());
        const TRfbBytes vHello = ToBytes("hello");
        Framed->Send(vHello.data(), vHello.size(), 5000);
        const TRfbBytes vBulk = Pattern(20000);
        Framed->Send(vBulk.data(), vBulk.size(), 5000);

        EXPECT_EQ(ReceiveAll(*Framed, vPeerSent.size()), vPeerSent);
        EXPECT_EQ(ReceiveAll(*Framed, vLong.size()), vLong);
        EXPECT_FALSE(Framed->PeerClosed());
        Framed->Close();
    } // the peer's thread is joined here
    EXPECT_TRUE(bAllOpened);
    EXPECT_EQ(vSeenLengths, (std::vector<size_t>{5, 8192, 8192, 20000 - 2 * 8192}));
}

// Nothing of a message is handed out before all of it is there and checked;
// its start is kept across reads that run out of time.
TEST(AesEaxByteSource, MessageArrivingInPiecesIsHeldUntilWhole) {
    const TRfbBytes vFirst = Pattern(1000), vSecond = Pattern(300, 1);
    TRfbBytes vFrames = SealFrame(kServerKey, 0, vFirst);
    AppendBytes(vFrames, SealFrame(kServerKey, 1, vSecond));
    std::atomic<bool> bRest{false};
    TLoopbackServer Server([&](int iSocket) {
        WriteAll(iSocket, TRfbBytes(vFrames.begin(), vFrames.begin() + 600));
        while (!bRest)
            std::this_thread::sleep_for(2ms);
        for (size_t i = 600; i < vFrames.size(); ++i)
            WriteAll(iSocket, {vFrames[i]});
        ReadExactly(iSocket, 1);
    });
    auto Framed = ConnectFramed(Server.Port());
    uint8_t Buf[2000];
    EXPECT_THROW(Framed->ReceiveWaiting(Buf, sizeof Buf, 200), ETCPReadTimeout);
    EXPECT_EQ(Framed->ReceiveNow(Buf, sizeof Buf), 0u);
    EXPECT_TRUE(Framed->Holding());
    bRest = true;
    TRfbBytes vExpected = vFirst;
    AppendBytes(vExpected, vSecond);
    EXPECT_EQ(ReceiveAll(*Framed, vExpected.size()), vExpected);
    EXPECT_FALSE(Framed->Holding());
    Framed->Close();
}

// A message that fails its check ends the stream; what came before it is
// still handed out, nothing after it.
TEST(AesEaxByteSource, BrokenMessageEndsTheStreamAfterWhatCameBefore) {
    struct TCase {
        const char* sName;
        std::function<TRfbBytes()> Second; // the message after a good one
    };
    const TRfbBytes vPayload = ToBytes("0123456789");
    const TCase kCases[] = {
        {"ciphertext bit",
         [&] {
             TRfbBytes v = SealFrame(kServerKey, 1, vPayload);
             v[5] ^= 0x10;
             return v;
         }},
        {"tag bit",
         [&] {
             TRfbBytes v = SealFrame(kServerKey, 1, vPayload);
             v.back() ^= 0x01;
             return v;
         }},
        {"length byte",
         [&] {
             TRfbBytes v = SealFrame(kServerKey, 1, vPayload);
             v[1] = uint8_t(v[1] - 1);
             return v;
         }},
        {"nonce replayed", [&] { return SealFrame(kServerKey, 0, vPayload); }},
        {"nonce skipped", [&] { return SealFrame(kServerKey, 2, vPayload); }},
        {"other key", [&] { return SealFrame(kClientKey, 1, vPayload); }},
    };
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.sName);
        TRfbBytes vOut = SealFrame(kServerKey, 0, ToBytes("first"));
        AppendBytes(vOut, c.Second());
        AppendBytes(vOut, SealFrame(kServerKey, 2, vPayload));
        TLoopbackServer Server([&](int iSocket) {
            WriteAll(iSocket, vOut);
            ReadExactly(iSocket, 1);
        });
        auto Framed = ConnectFramed(Server.Port());
        EXPECT_EQ(ReceiveAll(*Framed, 5), ToBytes("first"));
        uint8_t Buf[64];
        try {
            Framed->ReceiveWaiting(Buf, sizeof Buf, 5000);
            ADD_FAILURE() << "a broken message was accepted";
        } catch (const ETCPProtocolError& e) {
            EXPECT_NE(std::string(e.what()).find("integrity"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(Framed->PeerClosed());
        EXPECT_EQ(Framed->ReceiveNow(Buf, sizeof Buf), 0u);
        EXPECT_THROW(Framed->ReceiveWaiting(Buf, sizeof Buf, 5000), ETCPConnClosed);
        Framed->Close();
    }
}

// Whether the end is first met by reads that do not wait (the connection
// test) or by a waiting one, the waiting read says what happened.
TEST(AesEaxByteSource, PeerClosingInsideAMessageIsAClearEnd) {
    const TRfbBytes vFrame = SealFrame(kServerKey, 0, Pattern(100));
    for (const bool bPollFirst : {false, true}) {
        SCOPED_TRACE(bPollFirst ? "polled first" : "waited for");
        TLoopbackServer Server(
            [&](int iSocket) { WriteAll(iSocket, TRfbBytes(vFrame.begin(), vFrame.begin() + 50)); });
        auto Framed = ConnectFramed(Server.Port());
        uint8_t Buf[200];
        for (int i = 0; bPollFirst && i < 100; ++i) {
            EXPECT_EQ(Framed->ReceiveNow(Buf, sizeof Buf), 0u);
            std::this_thread::sleep_for(1ms);
        }
        try {
            Framed->ReceiveWaiting(Buf, sizeof Buf, 5000);
            ADD_FAILURE() << "a cut message was accepted";
        } catch (const ETCPConnClosed& e) {
            EXPECT_NE(std::string(e.what()).find("middle of an encrypted message"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(Framed->PeerClosed());
    }
}

// One thread sends while another receives (as the background I/O does),
// through a peer that sends every byte back: with the same key both ways,
// the echoed messages open in order.
TEST(AesEaxByteSource, SendsAndReceivesOnTwoThreads) {
    constexpr size_t kTotal = size_t(1) << 20;
    TLoopbackServer Server([](int iSocket) {
        for (;;) {
            const TRfbBytes v = ReadExactly(iSocket, 1);
            if (v.empty())
                return;
            // Whatever else has arrived goes back with it.
            TRfbBytes vMore = v;
            for (TRfbBytes w; (w = ReadExactly(iSocket, 4096, 0)).size() > 0;)
                AppendBytes(vMore, w);
            WriteAll(iSocket, vMore);
        }
    });
    auto Framed = ConnectFramed(Server.Port(), kClientKey, kClientKey);
    const TRfbBytes vData = Pattern(kTotal, 5);
    std::thread Sender([&] {
        size_t iDone = 0;
        for (size_t iStep = 1; iDone < kTotal; iStep = iStep * 7 % 20011) {
            const size_t n = std::min(iStep, kTotal - iDone);
            Framed->Send(vData.data() + iDone, n, 5000);
            iDone += n;
        }
    });
    const TRfbBytes vBack = ReceiveAll(*Framed, kTotal);
    Sender.join();
    EXPECT_TRUE(vBack == vData);
    Framed->Close();
}

// The client goes onto the framing with framed bytes already in its
// receive buffer, and off again only with nothing pending.
TEST(TCPClientAesEax, StartTakesBufferedBytesAndStopNeedsNothingPending) {
    struct TCase {
        const char* sName;
        bool bPending; // a second message is in hand when the framing should end
    };
    for (const TCase c : {TCase{"nothing pending", false}, TCase{"a message pending", true}}) {
        SCOPED_TRACE(c.sName);
        std::optional<TRfbBytes> vClientSent;
        {
            TLoopbackServer Server([&](int iSocket) {
                TRfbBytes vOut = ToBytes("clear");
                AppendBytes(vOut, SealFrame(kServerKey, 0, ToBytes("framed")));
                if (c.bPending)
                    AppendBytes(vOut, SealFrame(kServerKey, 1, ToBytes("more")));
                WriteAll(iSocket, vOut);
                vClientSent = ReadFrame(iSocket, kClientKey, 0);
                WriteAll(iSocket, ToBytes("clear again"));
                ReadExactly(iSocket, 1);
            });
            TTCPClient Client;
            Client.Host = "127.0.0.1";
            Client.Port = Server.Port();
            Client.Connect();
            Client.SetReadTimeoutMS(5000);
            EXPECT_THROW(Client.StopAesEax(), ETCPProtocolError);
            uint8_t Buf[16];
            Client.ReadBytes(Buf, 5);
            // The rest of the server's write came with the first bytes (one
            // chunk) or follows; both are the framed stream's start.
            Client.StartAesEax(kClientKey, kServerKey, sizeof kClientKey);
            Client.ReadBytes(Buf, 6);
            EXPECT_EQ(TRfbBytes(Buf, Buf + 6), ToBytes("framed"));
            Client.Write(ToBytes("ping"));
            if (c.bPending) {
                // Wait until the second message is in hand.
                while (Client.InputBufferIsEmpty() && Client.TakeArrived(64) == 0)
                    std::this_thread::sleep_for(2ms);
                EXPECT_THROW(Client.StopAesEax(), ETCPProtocolError);
                Client.Disconnect();
                continue;
            }
            Client.StopAesEax();
            Client.ReadBytes(Buf, 11);
            EXPECT_EQ(TRfbBytes(Buf, Buf + 11), ToBytes("clear again"));
            Client.Disconnect();
        }
        EXPECT_EQ(vClientSent, ToBytes("ping"));
    }
}
