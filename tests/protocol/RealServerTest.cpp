// TVNCProto against real VNC servers: x11vnc on Xvfb and TigerVNC's Xvnc.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/VNCProto.h"
#include "support/RealVncServers.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

const char* KindName(TRealVncServer::TKind Kind) {
    return Kind == TRealVncServer::TKind::X11vnc ? "X11vnc" : "Xvnc";
}

} // namespace

class RealServer : public ::testing::TestWithParam<TRealVncServer::TKind> {
  protected:
    // Starts the server of this test's kind; skips when it is not installed.
    std::unique_ptr<TRealVncServer> StartServer(const std::string& sPassword) {
        std::string sMissing;
        if (!TRealVncServer::Available(GetParam(), &sMissing))
            return nullptr;
        TRealVncServer::TOptions Options;
        Options.Kind = GetParam();
        Options.sPassword = sPassword;
        Options.iWidth = 320;
        Options.iHeight = 240;
        Options.sDesktopName = "velk-test";
        return std::make_unique<TRealVncServer>(Options);
    }
    void SkipIfMissing() {
        std::string sMissing;
        if (!TRealVncServer::Available(GetParam(), &sMissing))
            GTEST_SKIP() << "not installed: " << sMissing;
    }
};

// Connect, negotiate, ask for the whole screen and see the server answer
// with a FramebufferUpdate in the format asked for.
TEST_P(RealServer, ConnectsAndNegotiates) {
    SkipIfMissing();
    for (const char* sPassword : {"", "secret"}) {
        SCOPED_TRACE(*sPassword ? "with password" : "without password");
        auto srv = StartServer(sPassword);
        ASSERT_TRUE(srv->Ready()) << srv->Error();

        TVNCProto vnc;
        int iCalls = 0;
        vnc.SetAuthPasswordFunc([&] {
            ++iCalls;
            return QString::fromLatin1(sPassword);
        });
        ASSERT_TRUE(vnc.Connect(kLocalHost, srv->Port())) << srv->Log();
        EXPECT_EQ(iCalls, *sPassword ? 1 : 0);
        EXPECT_EQ(vnc.Width(), 320);
        EXPECT_EQ(vnc.Height(), 240);
        EXPECT_EQ(vnc.DesktopName(), QString("velk-test"));
        ASSERT_NE(vnc.FFrameBuf, nullptr);
        EXPECT_EQ(vnc.FFrameBuf->Width(), 320);

        vnc.SetEncodingHextile(true);
        vnc.SetEncodingRRE(true);
        vnc.SetEncodingCopyRect(true);
        ASSERT_TRUE(vnc.SetEncodings());
        vnc.SetTrueColor(true);
        ASSERT_TRUE(vnc.SetPixelFormat());
        EXPECT_EQ(vnc.BitsPerPixel(), 32);
        EXPECT_EQ(vnc.ColorDepth(), 24);

        // A full FramebufferUpdateRequest, written directly: the server must
        // answer with a FramebufferUpdate whose first rectangle lies in the
        // frame and uses one of the encodings asked for.
        const std::vector<uint8_t> vRequest = {3, 0, 0, 0, 0, 0, 320 >> 8, 320 & 0xFF, 0, 240};
        vnc.TCPClient().Write(vRequest);
        TTCPClient& cli = vnc.TCPClient();
        cli.SetReadTimeoutMS(20000);
        EXPECT_EQ(cli.ReadByte(), 0); // FramebufferUpdate
        cli.ReadByte();
        EXPECT_GE(cli.ReadUInt16(), 1); // rectangles
        const int x = cli.ReadUInt16(), y = cli.ReadUInt16(), w = cli.ReadUInt16(), h = cli.ReadUInt16();
        EXPECT_LE(x + w, 320);
        EXPECT_LE(y + h, 240);
        const uint32_t iEncoding = cli.ReadUInt32();
        EXPECT_TRUE(iEncoding == 0 || iEncoding == 1 || iEncoding == 2 || iEncoding == 5) << iEncoding;
        EXPECT_TRUE(vnc.Connected());

        vnc.Disconnect();
        EXPECT_FALSE(vnc.Connected());
        vnc.Disconnect();
    }
}

TEST_P(RealServer, WrongPasswordFailsWithTheServersReason) {
    SkipIfMissing();
    auto srv = StartServer("secret");
    ASSERT_TRUE(srv->Ready()) << srv->Error();
    for (const char* sWrong : {"wrong", "secre", "secret-but-longer-x"}) {
        SCOPED_TRACE(sWrong);
        TVNCProto vnc;
        vnc.SetPassword(sWrong);
        const bool bOk = vnc.Connect(kLocalHost, srv->Port());
        // VNC Authentication only uses 8 characters: "secret-b..." differs
        // from "secret" in its 7th, so all three are wrong.
        EXPECT_FALSE(bOk);
        EXPECT_FALSE(vnc.Initialized());
        // Both servers speak 3.8, which carries a reason with the failure.
        EXPECT_EQ(vnc.RFBVersion(), TRFBVer::VER3_8);
        EXPECT_FALSE(vnc.LastError().isEmpty());
        std::printf("[ %s ] server's reason: %s\n", KindName(GetParam()),
                    vnc.LastError().toStdString().c_str());
        // Servers delay or block repeated failures; give them a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The right password still works afterwards.
    TVNCProto vnc;
    vnc.SetPassword("secret");
    EXPECT_TRUE(vnc.Connect(kLocalHost, srv->Port())) << srv->Log();
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServer,
                         ::testing::Values(TRealVncServer::TKind::X11vnc, TRealVncServer::TKind::Xvnc),
                         [](const ::testing::TestParamInfo<TRealVncServer::TKind>& info) {
                             return std::string(KindName(info.param));
                         });
