// Creation, properties, connect, handshake and disconnect. (stub: being written)
#include "protocol/VNCProto.h"

uint32_t ReadUInt32(TTCPClient& IOHandler, bool bConvert) {
    const uint32_t v = IOHandler.ReadUInt32();
    if (bConvert)
        return v;
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

TVNCProto::TVNCProto() : wskCli(std::make_unique<TTCPClient>()) {
    wskCli->OnDisconnected = [this] { wskCliDisconnected(); };
}
TVNCProto::~TVNCProto() = default;
bool TVNCProto::Connect(const QString&, int) { return false; }
void TVNCProto::Disconnect() {}
bool TVNCProto::Reconnect() { return false; }
void TVNCProto::EmptyReceiveBuffer() {}
bool TVNCProto::Connected() { return false; }
void TVNCProto::SetPort(int iPort) {
    if (iPort >= 0 && iPort <= 65535)
        FPort = iPort;
}
void TVNCProto::SetBitsPerPixel(int iBits) {
    if (iBits == 8 || iBits == 16 || iBits == 32)
        FBitsPerPixel = iBits;
}
void TVNCProto::SetColorDepth(int iDepth) {
    if (iDepth >= 8)
        FDepth = iDepth;
}
bool TVNCProto::ExchangeInit() { return false; }
void TVNCProto::CreateFrameBuffer() {}
void TVNCProto::wskCliDisconnected() {}
QString TVNCProto::ReadLengthPrefixedText(bool) { return {}; }
