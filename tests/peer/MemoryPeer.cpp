/*
 * Plays a prepared byte stream to a TTCPClient in place of a socket. AttachMemoryPeer installs a
 * connector that shares ownership of the peer; a connect through it calls Accept, and the
 * connection made there reads from the peer's single buffer and position. The attach, append and
 * close helpers find that peer again by asking the client's connector for its concrete type.
 * Nothing here takes a lock, so calls on one peer must not overlap between threads.
 */
#include "tests/peer/MemoryPeer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

// The client's side of one connection to the peer.
class TMemoryPeer::TConnection final : public TByteSource {
  public:
    explicit TConnection(std::shared_ptr<TMemoryPeer> Peer) : FPeer(std::move(Peer)) {}

    size_t ReceiveNow(uint8_t* pDest, size_t iMax) override { return Receive(pDest, iMax, false); }
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int) override { return Receive(pDest, iMax, true); }
    void Send(const uint8_t*, size_t, int) override {
        if (!FOpen)
            throw ETCPConnClosed("Not connected");
    }
    void Close() override { FOpen = false; }
    bool IsOpen() const override { return FOpen; }
    // Turns true only when a read has found the closed stream empty, not when the last byte is
    // taken. Restart raises FStream, so the two numbers differ again and the same connection reads
    // on.
    bool PeerClosed() const override { return FEndedStream == FPeer->FStream; }

  private:
    // With bWait a lack of bytes is told by an exception, without it by returning 0.
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait) {
        if (!FOpen || PeerClosed()) {
            if (bWait)
                throw ETCPConnClosed(FOpen ? "Connection closed by the peer" : "Not connected");
            return 0;
        }
        TMemoryPeer& Peer = *FPeer;
        const size_t iLeft = Peer.FBytes.size() - Peer.FPos;
        if (iLeft == 0) {
            if (Peer.FClosed) {
                FEndedStream = Peer.FStream;
                if (bWait)
                    throw ETCPConnClosed("Connection closed by the peer");
                return 0;
            }
            if (bWait)
                throw ETCPReadTimeout("Read timed out: the memory peer has no more bytes");
            return 0;
        }
        const size_t iCount = std::min(iLeft, iMax);
        std::memcpy(pDest, Peer.FBytes.data() + Peer.FPos, iCount);
        Peer.FPos += iCount;
        // Emptying a fully read buffer lets the next Append start at the front with nothing to
        // shift.
        if (Peer.FPos == Peer.FBytes.size()) {
            Peer.FBytes.clear();
            Peer.FPos = 0;
        }
        return iCount;
    }

    std::shared_ptr<TMemoryPeer> FPeer;
    bool FOpen = true;
    // Starting at 0 matches no stream, since FStream starts at 1.
    uint64_t FEndedStream = 0; // the stream that this connection saw end
};

void TMemoryPeer::Restart(std::vector<uint8_t> vBytes) {
    FBytes = std::move(vBytes);
    FPos = 0;
    FClosed = false;
    ++FStream;
}

void TMemoryPeer::Append(const uint8_t* pData, size_t iCount) {
    if (iCount == 0)
        return;
    // Drop the consumed front once it is the larger part, keeping appends linear.
    if (FPos > 0 && FPos >= FBytes.size() / 2) {
        FBytes.erase(FBytes.begin(), FBytes.begin() + std::ptrdiff_t(FPos));
        FPos = 0;
    }
    FBytes.insert(FBytes.end(), pData, pData + iCount);
}

std::unique_ptr<TByteSource> TMemoryPeer::Accept() {
    return std::make_unique<TConnection>(shared_from_this());
}

namespace {

// The connector AttachMemoryPeer installs; the helpers below find the peer in
// it.
struct TMemoryPeerConnector {
    std::shared_ptr<TMemoryPeer> Peer;
    std::unique_ptr<TByteSource> operator()(const std::string&, uint16_t) const { return Peer->Accept(); }
};

TMemoryPeer* FindMemoryPeer(const TTCPClient& Client) {
    // The result is null when the client holds a connector of another type or none, which the
    // callers take as having no peer.
    const auto* pConnector = Client.Connector().target<TMemoryPeerConnector>();
    return pConnector ? pConnector->Peer.get() : nullptr;
}

} // namespace

TMemoryPeer& AttachMemoryPeer(TTCPClient& Client, std::vector<uint8_t> vBytes) {
    if (TMemoryPeer* pPeer = FindMemoryPeer(Client)) {
        pPeer->Restart(std::move(vBytes));
        return *pPeer;
    }
    auto Peer = std::make_shared<TMemoryPeer>(std::move(vBytes));
    Client.ConnectThrough(TMemoryPeerConnector{Peer});
    return *Peer;
}

void AppendMemoryPeer(TTCPClient& Client, const uint8_t* pData, size_t iCount) {
    // Tested before the peer is looked up, so a client without an I/O handler gets this error even
    // with a peer attached.
    if (!Client.HasIOHandler())
        throw ETCPError("Not connected: no I/O handler");
    TMemoryPeer* pPeer = FindMemoryPeer(Client);
    if (!pPeer)
        throw ETCPError("No memory peer to append to");
    pPeer->Append(pData, iCount);
}

void CloseMemoryPeer(TTCPClient& Client) {
    if (TMemoryPeer* pPeer = FindMemoryPeer(Client))
        pPeer->Close();
}
