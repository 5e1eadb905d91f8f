// libFuzzer target: arbitrary server streams through the update cycle.
//
// Input layout: byte 0 picks the colour mode (bit 0: true colour),
// whether received cut text goes to a clipboard sink (bit 1) and whether the
// pointer-shape and resize pseudo-encodings are on (bit 2); bytes 1 and 2
// pick the frame's width and height (1 to 64). The rest is what the server
// sends after the handshake. A fixed RFB 3.8 handshake without
// authentication and a ServerInit of that size come first, through the
// in-memory test peer; then the update cycle runs, one turn after
// another, until a turn fails or kMaxTurns have run. The peer is closed
// after the input, so reads past its end fail at once instead of waiting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "protocol/VNCProto.h"
#include "tests/peer/MemoryPeer.h"

namespace {

constexpr int kMaxTurns = 64;
constexpr size_t kConfigBytes = 3;

// Keeps what it is given, as the system clipboard would.
class TFuzzClipboard : public TClipboardSink {
  public:
    void SetClipboardText(const QString& sText) override { sLast = sText; }
    QString sLast;
};

void U8(std::vector<uint8_t>& v, unsigned i) {
    v.push_back(uint8_t(i));
}
void U16(std::vector<uint8_t>& v, unsigned i) {
    U8(v, i >> 8);
    U8(v, i & 0xFF);
}
void U32(std::vector<uint8_t>& v, uint32_t i) {
    U16(v, i >> 16);
    U16(v, i & 0xFFFF);
}

std::vector<uint8_t> Handshake(int iWidth, int iHeight) {
    std::vector<uint8_t> v;
    for (char c : std::string_view("RFB 003.008\n"))
        U8(v, uint8_t(c));
    U8(v, 1);  // one security type:
    U8(v, 1);  // None
    U32(v, 0); // SecurityResult OK
    U16(v, unsigned(iWidth));
    U16(v, unsigned(iHeight));
    for (unsigned b : {32u, 24u, 0u, 1u, 0u, 255u, 0u, 255u, 0u, 255u, 16u, 8u, 0u, 0u, 0u, 0u})
        U8(v, b);
    U32(v, 4);
    for (char c : std::string_view("fuzz"))
        U8(v, uint8_t(c));
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
    if (iSize < kConfigBytes)
        return 0;
    const bool bTrueColor = (pData[0] & 1) != 0;
    const bool bClipboard = (pData[0] & 2) != 0;
    const bool bPseudoEncodings = (pData[0] & 4) != 0;
    const int iWidth = 1 + pData[1] % 64;
    const int iHeight = 1 + pData[2] % 64;

    TVNCProto Vnc;
    TFuzzClipboard Clipboard;
    if (bClipboard)
        Vnc.SetClipboardSink(&Clipboard);
    const std::vector<uint8_t> vHandshake = Handshake(iWidth, iHeight);
    AttachMemoryPeer(Vnc.TCPClient(), vHandshake);
    // The memory peer ignores host and port; the transport wants them named.
    if (!Vnc.Connect(QStringLiteral("fuzz-peer"), 5900))
        std::abort(); // the fixed handshake must always pass
    Vnc.SetEncodingHextile(true);
    Vnc.SetEncodingRRE(true);
    Vnc.SetEncodingCopyRect(true);
    Vnc.SetTrueColor(bTrueColor);
    TProtocolExtensions Extensions = Vnc.Extensions();
    Extensions.bLocalCursor = Extensions.bRemoteResize = bPseudoEncodings;
    Extensions.bZRLE = true;
    Extensions.bTight = true;
    Vnc.SetExtensions(Extensions);
    if (!Vnc.SetEncodings() || !Vnc.SetPixelFormat())
        std::abort();

    AppendMemoryPeer(Vnc.TCPClient(), pData + kConfigBytes, iSize - kConfigBytes);
    CloseMemoryPeer(Vnc.TCPClient());
    for (int iTurn = 0; iTurn < kMaxTurns; ++iTurn)
        if (!Vnc.UpdateFrameBuffer(0, 0, Vnc.Width(), Vnc.Height(), iTurn > 0))
            break;

    // Whatever came, the frame has the size the engine reports (the one of
    // ServerInit unless the server may resize it), and no byte is counted
    // as received that the peer did not send.
    if (!Vnc.FFrameBuf || Vnc.FFrameBuf->Width() != Vnc.Width() || Vnc.FFrameBuf->Height() != Vnc.Height())
        std::abort();
    if (!bPseudoEncodings && (Vnc.Width() != iWidth || Vnc.Height() != iHeight))
        std::abort();
    const int64_t iSent = int64_t(vHandshake.size() + iSize - kConfigBytes);
    if (Vnc.BytesReceived() < 0 || Vnc.BytesReceived() > iSent || Vnc.FramesReceived() < 0)
        std::abort();
    return 0;
}
