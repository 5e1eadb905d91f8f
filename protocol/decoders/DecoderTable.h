#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/decoders/Decoder.h"

// The decoders of one pixel size, one per encoding the viewer decodes,
// found by encoding number. Each table owns its decoders and so their
// scratch memory.
template <int P> class TDecoderTable {
  public:
    TDecoderTable();
    ~TDecoderTable();
    TDecoderTable(const TDecoderTable&) = delete;
    TDecoderTable& operator=(const TDecoderTable&) = delete;

    // The decoder of an encoding, or null for an encoding without one.
    TDecoder<P>* Find(int32_t iEncoding) const;

  private:
    struct TEntry {
        int32_t iEncoding;
        std::unique_ptr<TDecoder<P>> pDecoder;
    };
    std::vector<TEntry> FEntries;
};

extern template class TDecoderTable<4>;
extern template class TDecoderTable<1>;
