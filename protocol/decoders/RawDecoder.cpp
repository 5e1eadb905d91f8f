#include "protocol/decoders/RawDecoder.h"

#include <algorithm>

namespace {

// Largest piece of Raw data read and painted at once. Small enough to stay
// in the processor's second-level cache between being read from the
// transport and being painted, so the extra pass costs little.
constexpr uint64_t kSliceBytes = uint64_t(64) << 10;

} // namespace

template <int P>
void TRawDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    const uint64_t iRowBytes = uint64_t(Rect.w) * P;
    if (iRowBytes == 0 || Rect.h <= 0)
        return;
    // A row is at most 65535 * 4 bytes; a slice holds at least one.
    const int iRowsPerSlice = int(std::max<uint64_t>(1, kSliceBytes / iRowBytes));

    for (int iRow = 0; iRow < Rect.h;) {
        const int iRows = std::min(iRowsPerSlice, Rect.h - iRow);
        const size_t iBytes = size_t(iRowBytes * uint64_t(iRows));
        if (Frame.Bitmap.Overlaps(Rect.x, int64_t(Rect.y) + iRow, Rect.w, iRows)) {
            if (FSlice.size() < iBytes)
                FSlice.resize(iBytes);
            Input.ReadBytes(FSlice.data(), iBytes);
            TPixels<P>::Draw(Frame, Rect.x, Rect.y + iRow, Rect.w, iRows, FSlice.data());
        } else {
            Input.Skip(iBytes);
        }
        iRow += iRows;
    }
}

template class TRawDecoder<4>;
template class TRawDecoder<1>;
