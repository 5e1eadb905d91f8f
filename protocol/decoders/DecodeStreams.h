#pragma once

#include "protocol/decoders/TightStreams.h"
#include "protocol/decoders/ZlibInflater.h"

// The compression streams of one connection. A server keeps one stream per
// encoding for the whole connection, whatever pixel format the client asks
// for on the way, so the decoders of both pixel sizes share these; a new
// connection starts them afresh.
struct TDecodeStreams {
    TZlibInflater Zrle;
    TTightStreams Tight;

    void Reset() {
        Zrle.Reset();
        Tight.Reset();
    }
};
