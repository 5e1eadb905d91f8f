// SetEncodings, SetPixelFormat and the byte helpers of TVNCProto.
#include <gtest/gtest.h>

#include <memory>

#include "protocol/RfbWire.h"
#include "protocol/VNCProto.h"
#include "support/ScriptedRfbServer.h"
#include "tests/peer/MemoryPeer.h"

namespace {

const QString kLocalHost = QStringLiteral("127.0.0.1");

// A connection to the scripted server whose ServerInit announces a 16-bit
// big-endian format, so that the pixel-format fields visibly change.
class Negotiate : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running. The wait for the handshake makes sure
    // that the bytes looked at later all come after ClientInit.
    void SetUp() override {
        TRfbHandshake hs;
        hs.ServerInit.iBitsPerPixel = 16;
        hs.ServerInit.iDepth = 16;
        hs.ServerInit.iBigEndian = 1;
        Server = std::make_unique<TScriptedRfbServer>(hs);
        ASSERT_TRUE(vnc.Connect(kLocalHost, Server->Port()));
        ASSERT_TRUE(Server->WaitForHandshake());
    }
    // Everything the client sent after ClientInit, once iCount bytes are there.
    TRfbBytes Sent(size_t iCount) {
        // Waits for a total since the handshake, not for new bytes. The tests therefore pass the
        // old total plus the new message and cut off the old part themselves.
        EXPECT_TRUE(Server->WaitForReceivedAfterHandshake(iCount));
        return Server->ReceivedAfterHandshake();
    }

    // Members are destroyed in reverse order, so the client goes before the server it is connected
    // to.
    std::unique_ptr<TScriptedRfbServer> Server;
    TVNCProto vnc;
};

} // namespace

TEST_F(Negotiate, EncodingListFollowsTheSwitches) {
    struct TCase {
        bool bHextile, bRRE, bCopyRect;
        std::vector<uint8_t> vTypes; // the low byte of each encoding, in order
    };
    // All eight settings of the three switches. The order stays Hextile (5), RRE (2), CopyRect (1)
    // whatever is on, and Raw (0) is announced last even with everything off.
    const TCase vCases[] = {
        {false, false, false, {0}},     {true, false, false, {5, 0}},     {false, false, true, {1, 0}},
        {false, true, false, {2, 0}},   {true, true, false, {5, 2, 0}},   {true, false, true, {5, 1, 0}},
        {false, true, true, {2, 1, 0}}, {true, true, true, {5, 2, 1, 0}},
    };
    size_t iTotal = 0;
    int64_t iBytesSent = vnc.BytesSent();
    for (const TCase& c : vCases) {
        vnc.SetEncodingHextile(c.bHextile);
        vnc.SetEncodingRRE(c.bRRE);
        vnc.SetEncodingCopyRect(c.bCopyRect);
        ASSERT_TRUE(vnc.SetEncodings());
        // SetEncodings is type 2, a padding byte and a 16-bit count, then four bytes per encoding.
        // The list {5, 0} makes 4 + 8 = 12 bytes.
        TRfbBytes vExpected = {2, 0, 0, uint8_t(c.vTypes.size())};
        for (uint8_t iType : c.vTypes)
            vExpected.insert(vExpected.end(), {0, 0, 0, iType});
        const TRfbBytes vAll = Sent(iTotal + vExpected.size());
        // Compares everything from the old total to the end, so surplus bytes that have arrived
        // show up too.
        EXPECT_EQ(TRfbBytes(vAll.begin() + long(iTotal), vAll.end()), vExpected);
        iTotal += vExpected.size();
        iBytesSent += int64_t(vExpected.size());
        EXPECT_EQ(vnc.BytesSent(), iBytesSent);
    }
    EXPECT_TRUE(vnc.Connected());
}

TEST_F(Negotiate, ExtensionsGoAheadOfTheBasicEncodingsAndPseudoEncodingsLast) {
    struct TCase {
        const char* pName;
        TProtocolExtensions Extensions;
        bool bTrueColor;
        std::vector<int32_t> vEncodings;
    };
    TProtocolExtensions Tight;
    Tight.bTight = true;
    TProtocolExtensions TightJpeg = Tight;
    TightJpeg.iTightJpegQuality = 6;
    TightJpeg.iTightCompressLevel = 9;
    TProtocolExtensions All = TightJpeg;
    All.bZRLE = true;
    All.bLocalCursor = true;
    All.bRemoteResize = true;
    All.bExtendedClipboard = true;
    TProtocolExtensions Zrle;
    Zrle.bZRLE = true;
    // Tight's settings travel as pseudo-encodings: quality 6 is -32 + 6 = -26 and level 9 is -256
    // + 9 = -247. With no level set, -254 stands for level 2. The palette row drops the quality
    // but keeps the level. In the last row the cursor (-239), both resize numbers (-308, -223) and
    // the clipboard follow the real encodings.
    const TCase vCases[] = {
        {"none", {}, true, {5, 0}},
        {"zrle", Zrle, true, {16, 5, 0}},
        {"tight", Tight, true, {7, 5, 0, -254}},
        {"tight jpeg", TightJpeg, true, {7, 5, 0, -26, -247}},
        {"no jpeg on the palette path", TightJpeg, false, {7, 5, 0, -247}},
        {"all", All, true, {7, 16, 5, 0, -26, -247, -239, -308, -223, int32_t(0xC0A1E5CE)}},
    };
    // Hextile stays on for the whole test, which is why 5 and 0 stand in each row's list.
    vnc.SetEncodingHextile(true);
    size_t iTotal = 0;
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.pName);
        vnc.SetExtensions(c.Extensions);
        vnc.SetTrueColor(c.bTrueColor);
        ASSERT_TRUE(vnc.SetEncodings());
        TRfbBytes vExpected = {2, 0, 0, uint8_t(c.vEncodings.size())};
        // The cast to unsigned comes before the shifts, so a negative number gives its two's
        // complement bytes: -26 becomes FF FF FF E6.
        for (int32_t iEncoding : c.vEncodings)
            vExpected.insert(vExpected.end(),
                             {uint8_t(uint32_t(iEncoding) >> 24), uint8_t(uint32_t(iEncoding) >> 16),
                              uint8_t(uint32_t(iEncoding) >> 8), uint8_t(iEncoding)});
        const TRfbBytes vAll = Sent(iTotal + vExpected.size());
        EXPECT_EQ(TRfbBytes(vAll.begin() + long(iTotal), vAll.end()), vExpected);
        iTotal += vExpected.size();
    }
}

TEST_F(Negotiate, PixelFormatNeedsEncodingsFirst) {
    vnc.SetTrueColor(true);
    EXPECT_FALSE(vnc.SetPixelFormat());
    EXPECT_EQ(vnc.BitsPerPixel(), 16); // unchanged
    // The refused call must not add to the bytes already counted for the connection.
    EXPECT_EQ(vnc.BytesSent(), 12);
    ASSERT_TRUE(vnc.SetEncodings());
    ASSERT_TRUE(vnc.SetPixelFormat());
    // Only the encodings (8 bytes) came before the pixel format.
    EXPECT_EQ(Sent(28).size(), 28u);
}

TEST_F(Negotiate, PixelFormatMessages) {
    ASSERT_TRUE(vnc.SetEncodings());
    // Type 0 and three padding bytes, then 32 bits, depth 24, little-endian, true colour, three
    // 16-bit maxima of 255, the shifts 16, 8 and 0, and padding. For the colour map format below,
    // everything after the depth is zero.
    const TRfbBytes vTrueColor = {0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    const TRfbBytes vIndexed = {0, 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The encoding list with Raw alone takes 4 + 4 bytes, and the first pixel format message
    // starts behind it.
    size_t iTotal = 8;
    for (bool bTrueColor : {true, false, true}) {
        vnc.SetTrueColor(bTrueColor);
        const int64_t iBefore = vnc.BytesSent();
        ASSERT_TRUE(vnc.SetPixelFormat());
        EXPECT_EQ(vnc.BytesSent(), iBefore + 20);
        EXPECT_EQ(vnc.BitsPerPixel(), bTrueColor ? 32 : 8);
        EXPECT_EQ(vnc.ColorDepth(), bTrueColor ? 24 : 8);
        const TRfbBytes vAll = Sent(iTotal + 20);
        EXPECT_EQ(TRfbBytes(vAll.begin() + long(iTotal), vAll.end()), bTrueColor ? vTrueColor : vIndexed);
        iTotal += 20;
    }
}

TEST_F(Negotiate, ServerParamsKeepWhatServerInitSaidWhileTheAskedFormatChanges) {
    // Run before and after the format change. The fixture overrides just the bits per pixel, the
    // depth and the byte order, so the rest are the handshake's defaults; that is why a 16-bit
    // format has a red maximum of 255.
    const auto ExpectServerInit = [this] {
        const TServerParams& Server = vnc.ServerParams();
        EXPECT_EQ(Server.Version, TRFBVer::VER3_8);
        EXPECT_EQ(Server.iWidth, 64);
        EXPECT_EQ(Server.iHeight, 48);
        EXPECT_EQ(Server.sDesktopName, QStringLiteral("scripted"));
        EXPECT_EQ(Server.PixelFormat.iBitsPerPixel, 16);
        EXPECT_EQ(Server.PixelFormat.iDepth, 16);
        EXPECT_TRUE(Server.PixelFormat.bBigEndian);
        EXPECT_TRUE(Server.PixelFormat.bTrueColour);
        EXPECT_EQ(Server.PixelFormat.iRedMax, 255);
        EXPECT_EQ(Server.PixelFormat.iRedShift, 16);
        EXPECT_EQ(Server.PixelFormat.iBlueShift, 0);
    };
    ExpectServerInit();
    ASSERT_TRUE(vnc.SetEncodings());
    vnc.SetTrueColor(false);
    ASSERT_TRUE(vnc.SetPixelFormat());
    EXPECT_EQ(vnc.BitsPerPixel(), 8);
    EXPECT_FALSE(vnc.TrueColor());
    ExpectServerInit();
}

TEST(NegotiateClosed, NothingSentWithoutAConnection) {
    TVNCProto vnc;
    EXPECT_FALSE(vnc.SetEncodings());
    EXPECT_FALSE(vnc.EncodingsSet());
    EXPECT_FALSE(vnc.SetPixelFormat());
    EXPECT_EQ(vnc.BytesSent(), 0);

    // After Disconnect too.
    TScriptedRfbServer srv;
    ASSERT_TRUE(vnc.Connect(kLocalHost, srv.Port()));
    vnc.Disconnect();
    EXPECT_FALSE(vnc.SetEncodings());
    EXPECT_FALSE(vnc.EncodingsSet());
}

TEST(NegotiateHelpers, StoreUInt32BE) {
    std::vector<uint8_t> v(8, 0xAA);
    StoreUInt32BE(0, v, 0x01020304u);
    // Fills the second half of the vector and ends on its last byte, so an offset of size - 4 is
    // still valid.
    StoreUInt32BE(4, v, 0xFFFFFFFBu); // -5 as a signed encoding number
    EXPECT_EQ(v, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFB}));
    // Offset 5 would need bytes 5 to 8 of a vector that ends at 7. In the next line SIZE_MAX - 1
    // plus 4 wraps round to 2, so a check that simply added the length would let it through.
    EXPECT_THROW(StoreUInt32BE(5, v, 1), std::out_of_range);
    EXPECT_THROW(StoreUInt32BE(SIZE_MAX - 1, v, 1), std::out_of_range);
}

TEST(NegotiateHelpers, ReadUInt32BothOrders) {
    TTCPClient cli;
    cli.Host = "memory";
    cli.Port = 1;
    AttachMemoryPeer(cli, {0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04});
    cli.Connect();
    // The flag chooses the byte order: the same four bytes are read highest first with true and
    // lowest first with false.
    EXPECT_EQ(ReadUInt32(cli, true), 0x01020304u);
    EXPECT_EQ(ReadUInt32(cli, false), 0x04030201u);
}
