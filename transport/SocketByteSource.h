#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/ByteSource.h"
#include "transport/SocketWait.h"

// A TCP connection on a POSIX socket (IPv4 or IPv6, names resolved): a
// non-blocking socket driven by poll(), with Nagle's delay switched off and
// keep-alive on. Writes to a broken connection raise instead of signalling.
class TSocketByteSource final : public TByteSource {
  public:
    // Connects to sHost:iPort, trying each address of the host in turn. A
    // host may be a name, an IPv4 address or an IPv6 address (with or
    // without brackets). iConnectTimeoutMS bounds the TCP connect over all
    // addresses (0 leaves it to the system); name resolution keeps the system
    // resolver's own limits. Raises ETCPConnectError on failure.
    //
    // With a cancel flag, setting the flag (from any thread) ends the
    // attempt within kCancelSliceMS, raising ETCPCancelled: the name is then
    // resolved on a thread of its own, which is left to finish alone when
    // cancelled.
    static std::unique_ptr<TSocketByteSource> Connect(const std::string& sHost, uint16_t iPort,
                                                      int iConnectTimeoutMS,
                                                      std::shared_ptr<const std::atomic<bool>> Cancel = {});
    // How often a cancellable wait looks at its flag.
    static constexpr int kCancelSliceMS = SocketWait::kCancelSliceMS;

    ~TSocketByteSource() override;
    TSocketByteSource(const TSocketByteSource&) = delete;
    TSocketByteSource& operator=(const TSocketByteSource&) = delete;

    size_t ReceiveNow(uint8_t* pDest, size_t iMax) override;
    size_t ReceiveWaiting(uint8_t* pDest, size_t iMax, int iTimeoutMS) override;
    void Send(const uint8_t* pData, size_t iCount, int iTimeoutMS) override;
    size_t SendNow(const uint8_t* pData, size_t iCount) override;
    void Close() override;
    void Shutdown() override;
    bool IsOpen() const override { return FSocket >= 0; }
    bool PeerClosed() const override { return FPeerClosed.load(); }

    // Takes over the socket of a connection accepted by a listening socket
    // (TSocketListener): non-blocking, with the options of Connect.
    static std::unique_ptr<TSocketByteSource> Adopt(int iSocket);

  private:
    explicit TSocketByteSource(int iSocket) : FSocket(iSocket) {}
    size_t Receive(uint8_t* pDest, size_t iMax, bool bWait, int iTimeoutMS);

    int FSocket;
    // Set by the receiving thread, read by any.
    std::atomic<bool> FPeerClosed{false};
};
