#include "protocol/decoders/TightStreams.h"

namespace {

// Data left after the end of a stream is more than the pixels, as Tight
// sees it.
const TZlibReasons kTightZlibReasons = {
    "The server sent broken zlib data in a Tight rectangle",
    false,
    "A Tight rectangle's zlib data ends before its pixels do",
    "A Tight rectangle's zlib data holds more than its pixels",
    "A Tight rectangle's zlib data holds more than its pixels",
};

} // namespace

TTightStreams::TTightStreams()
    : FStreams{TZlibInflater(kTightZlibReasons), TZlibInflater(kTightZlibReasons),
               TZlibInflater(kTightZlibReasons), TZlibInflater(kTightZlibReasons)} {
    static_assert(kCount == 4, "one initialiser per stream");
}
