#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/SocketByteSource.h"
#include "transport/TCPErrors.h"

// Listening on a TCP port could not start: the port is taken, the address
// is not one of this machine's, or the system refused.
class ETCPListenError : public ETCPError {
  public:
    using ETCPError::ETCPError;
};

// A listening TCP socket (POSIX, IPv4 or IPv6) that hands out each incoming
// connection as an open TSocketByteSource: for servers that call the viewer.
// Non-blocking; accepting waits with poll() and honours a cancel flag.
//
// One thread uses an instance at a time.
class TSocketListener {
  public:
    // An accepted connection and who made it.
    struct TCaller {
        std::unique_ptr<TSocketByteSource> Source;
        // The caller's address (an IPv4-mapped IPv6 address as IPv4) and port.
        std::string sHost;
        uint16_t iPort = 0;
    };

    // Listens on sAddress:iPort. sAddress is an IPv4 or IPv6 address (with
    // or without brackets); empty listens on every address, IPv6 and IPv4
    // alike where the system allows. Port 0 takes a free port (Port() tells
    // which). SO_REUSEADDR is set, so a port whose last connections are
    // still closing can be taken at once; a port another program listens on
    // cannot. Raises ETCPListenError ("Port N is in use: ...").
    static std::unique_ptr<TSocketListener> Listen(const std::string& sAddress, uint16_t iPort);
    ~TSocketListener();
    TSocketListener(const TSocketListener&) = delete;
    TSocketListener& operator=(const TSocketListener&) = delete;

    uint16_t Port() const { return FPort; }
    // The listening socket, for an event loop that watches it for callers.
    int Handle() const { return FSocket; }

    // Waits up to iTimeoutMS (0: without limit) for a caller. A caller with
    // no Source when none came in time. Setting the cancel flag ends the
    // wait within SocketWait::kCancelSliceMS, raising ETCPCancelled.
    TCaller Accept(int iTimeoutMS, SocketWait::TCancelFlag Cancel = {});
    // A caller that is already waiting, without waiting; no Source when
    // there is none.
    TCaller AcceptNow();

  private:
    TSocketListener(int iSocket, uint16_t iPort) : FSocket(iSocket), FPort(iPort) {}

    int FSocket;
    uint16_t FPort;
};
