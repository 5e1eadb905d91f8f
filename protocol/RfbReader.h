#pragma once

#include <cstddef>
#include <cstdint>

#include "transport/TCPClient.h"

// The decoders' side of the connection: blocking reads from the transport's
// receive buffer, each adding the bytes it consumed to the received-byte
// counter as soon as it has them. A message cut short by a failed read has
// therefore counted exactly the reads that completed before it.
class TRfbReader {
  public:
    TRfbReader(TTCPClient& Transport, int64_t& iBytesReceived)
        : FTransport(Transport), FBytesReceived(iBytesReceived) {}

    uint8_t ReadByte() {
        const uint8_t b = FTransport.ReadByte();
        FBytesReceived += 1;
        return b;
    }
    // Reads exactly iCount bytes into pDest; a count of 0 returns at once.
    void ReadBytes(uint8_t* pDest, size_t iCount) {
        FTransport.ReadBytes(pDest, iCount);
        FBytesReceived += int64_t(iCount);
    }
    // Consumes and drops exactly iCount bytes.
    void Skip(uint64_t iCount) {
        FTransport.Skip(iCount);
        FBytesReceived += int64_t(iCount);
    }

  private:
    TTCPClient& FTransport;
    int64_t& FBytesReceived;
};
