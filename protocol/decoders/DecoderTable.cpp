#include "protocol/decoders/DecoderTable.h"

#include "protocol/decoders/CopyRectDecoder.h"
#include "protocol/decoders/HextileDecoder.h"
#include "protocol/decoders/RREDecoder.h"
#include "protocol/decoders/RawDecoder.h"
#include "protocol/decoders/TightDecoder.h"
#include "protocol/decoders/ZRLEDecoder.h"

namespace {

template <int P> struct TDecoderMaker {
    int32_t iEncoding;
    std::unique_ptr<TDecoder<P>> (*Make)();
};

template <int P, template <int> class TD> constexpr TDecoderMaker<P> Maker() {
    return {TD<P>::kEncoding, [] { return std::unique_ptr<TDecoder<P>>(std::make_unique<TD<P>>()); }};
}

// Every encoding the viewer decodes. A new encoding is a decoder of its own
// and one line here.
// clang-format off
template <int P>
constexpr TDecoderMaker<P> kDecoders[] = {
    Maker<P, TRawDecoder>(),
    Maker<P, TCopyRectDecoder>(),
    Maker<P, TRREDecoder>(),
    Maker<P, THextileDecoder>(),
    // Decoded only while their extensions are on.
    Maker<P, TZRLEDecoder>(),
    Maker<P, TTightDecoder>(),
};
// clang-format on

} // namespace

template <int P> TDecoderTable<P>::TDecoderTable() {
    for (const TDecoderMaker<P>& Maker : kDecoders<P>)
        FEntries.push_back({Maker.iEncoding, Maker.Make()});
}

template <int P> TDecoderTable<P>::~TDecoderTable() = default;

template <int P> TDecoder<P>* TDecoderTable<P>::Find(int32_t iEncoding) const {
    for (const TEntry& Entry : FEntries)
        if (Entry.iEncoding == iEncoding)
            return Entry.pDecoder.get();
    return nullptr;
}

template class TDecoderTable<4>;
template class TDecoderTable<1>;
