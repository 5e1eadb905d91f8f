// Automatic JPEG quality: with Tight on, the quality announced follows the
// throughput the updates came in at, and a new list of encodings goes out
// only when the choice changes.

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "protocol/EncodingNumbers.h"
#include "support/ScriptedRfbServer.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kSide = 512;

class AutoJpegQuality : public ::testing::Test {
  protected:
    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto Vnc;

    void SetUp() override {
        TRfbHandshake hs;
        hs.ServerInit.iWidth = kSide;
        hs.ServerInit.iHeight = kSide;
        Server = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(Vnc.Connect("127.0.0.1", Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
        TProtocolExtensions Extensions;
        Extensions.bTight = true;
        Extensions.bAutoJpegQuality = true;
        Vnc.SetExtensions(Extensions);
        Vnc.SetTrueColor(true);
        ASSERT_TRUE(Vnc.SetEncodings());
        ASSERT_TRUE(Vnc.SetPixelFormat());
    }

    // Reads until iFrames updates have come whole.
    void ReadUpdate(int64_t iFrames) {
        const auto tEnd = std::chrono::steady_clock::now() + 30s;
        while (Vnc.FramesReceived() < iFrames && std::chrono::steady_clock::now() < tEnd) {
            ASSERT_TRUE(Vnc.ReadArrived()) << Vnc.FailureReason().toStdString();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(Vnc.FramesReceived(), iFrames);
    }

    static TRfbBytes RawUpdate(uint16_t w, uint16_t h) {
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(1).RawRect(0, 0, w, h, std::vector<uint32_t>(size_t(w) * h, 0x336699));
        return b.Take();
    }
};

} // namespace

TEST_F(AutoJpegQuality, AFastLinkGetsQualityEightAndTheListGoesOutOnlyOnChange) {
    EXPECT_EQ(Vnc.AnnouncedJpegQuality(), 6) << "the middle quality until something is measured";
    const int64_t iSent = Vnc.BytesSent();
    // A megabyte that is all there at once.
    ASSERT_TRUE(Server->Send(RawUpdate(kSide, kSide)));
    ReadUpdate(1);
    EXPECT_EQ(Vnc.AnnouncedJpegQuality(), 8);
    // SetEncodings again: Tight, Raw, JPEG quality 8, compression level 2.
    EXPECT_EQ(Vnc.BytesSent() - iSent, 4 + 4 * 4);
    ASSERT_TRUE(Server->Send(RawUpdate(kSide, kSide)));
    ReadUpdate(2);
    EXPECT_EQ(Vnc.BytesSent() - iSent, 4 + 4 * 4) << "the same choice is not announced again";
    ASSERT_TRUE(Server->WaitForReceivedAfterHandshake(20 + 20 + 20));
    const TRfbBytes vSent = Server->ReceivedAfterHandshake();
    const TRfbBytes vJpeg8 = {0xFF, 0xFF, 0xFF, uint8_t(RfbEncoding::kJpegQuality0 + 8)};
    EXPECT_EQ(TRfbBytes(vSent.end() - 8, vSent.end() - 4), vJpeg8);
}

TEST_F(AutoJpegQuality, ASlowLinkGetsQualityTwo) {
    // 64 KB that take over two seconds to come: about 200 kbit/s.
    Server->SendSplit(RawUpdate(128, 128), 24, 100);
    ReadUpdate(1);
    EXPECT_EQ(Vnc.AnnouncedJpegQuality(), 2);
}

TEST_F(AutoJpegQuality, SmallUpdatesMeasureNothing) {
    ASSERT_TRUE(Server->Send(RawUpdate(16, 16)));
    ReadUpdate(1);
    EXPECT_EQ(Vnc.AnnouncedJpegQuality(), 6);
}
