// A protocol object on the in-memory peer, for the decoder benchmarks.
#include "BenchConnection.h"

#include "BenchStreams.h"
#include "tests/peer/MemoryPeer.h"

TBenchConnection::TBenchConnection(int iWidth, int iHeight, bool bTrueColor) {
    TTCPClient& Transport = FVnc.TCPClient();
    AttachMemoryPeer(Transport, TBenchStreams::Handshake38(uint16_t(iWidth), uint16_t(iHeight)));
    // The memory peer ignores where it is "connected"; the transport only
    // insists that a host and a port are named.
    if (!FVnc.Connect(QStringLiteral("memory-peer"), 5900))
        return;
    FVnc.SetEncodingHextile(true);
    FVnc.SetEncodingRRE(true);
    FVnc.SetEncodingCopyRect(true);
    FVnc.SetTrueColor(bTrueColor);
    if (!FVnc.SetEncodings() || !FVnc.SetPixelFormat())
        return;
    if (!bTrueColor) {
        Feed(TBenchStreams::ColourMap256());
        if (!Turn())
            return;
    }
    FReady = FVnc.Connected();
}

void TBenchConnection::Feed(const std::vector<uint8_t>& vBytes) {
    AppendMemoryPeer(FVnc.TCPClient(), vBytes.data(), vBytes.size());
}

bool TBenchConnection::Turn() {
    return FVnc.UpdateFrameBuffer(0, 0, FVnc.Width(), FVnc.Height(), true);
}
