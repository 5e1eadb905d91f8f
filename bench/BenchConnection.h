#pragma once

#include <cstdint>
#include <vector>

#include "protocol/VNCProto.h"

// A TVNCProto connected to the in-memory test peer, ready for the
// update cycle: the peer has played an RFB 3.8 handshake without
// authentication and a ServerInit of the given size, and the client has
// sent SetEncodings and SetPixelFormat (to nowhere: the memory peer drops
// what it is sent). In palette mode all 256 colour-table entries are set.
class TBenchConnection {
  public:
    TBenchConnection(int iWidth, int iHeight, bool bTrueColor);

    // Whether the handshake and the negotiation succeeded.
    bool Ready() const { return FReady; }
    TVNCProto& Vnc() { return FVnc; }

    // Hands bytes to the peer; the next turn reads them.
    void Feed(const std::vector<uint8_t>& vBytes);
    // One incremental turn of the update cycle for the whole frame.
    bool Turn();

  private:
    TVNCProto FVnc;
    bool FReady = false;
};
