#include "protocol/decoders/TightDecoder.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include <turbojpeg.h>

#include "protocol/decoders/DecodeStreams.h"
#include "protocol/decoders/TightStreams.h"

namespace {

// Upper half of the compression-control byte.
constexpr unsigned kFill = 8;
constexpr unsigned kJpeg = 9;
// Within a basic one: a filter id follows.
constexpr unsigned kExplicitFilter = 4;
// Bits of a basic one whose data is sent as it is, with its length.
constexpr unsigned kNoZlib = 0x0A;

constexpr uint8_t kFilterCopy = 0;
constexpr uint8_t kFilterPalette = 1;
constexpr uint8_t kFilterGradient = 2;

// Pixel data shorter than this is sent as it is, without zlib.
constexpr uint64_t kMinToCompress = 12;
// Inflated bytes painted at a time (at least one row).
constexpr size_t kBandBytes = size_t(64) << 10;
// A JPEG that must be decoded aside (part of it outside the frame) may have
// at most this many pixels.
constexpr uint64_t kMaxAsidePixels = uint64_t(1) << 24;

// Size of a pixel in Tight data: 3 bytes in true colour, 1 as an index.
template <int P> constexpr size_t kTightPixel = P == 4 ? 3 : 1;

uint32_t ReadCompactLength(TRfbReader& Input) {
    uint32_t iByte = Input.ReadByte();
    uint32_t iLength = iByte & 0x7F;
    if (iByte & 0x80) {
        iByte = Input.ReadByte();
        iLength |= (iByte & 0x7F) << 7;
        if (iByte & 0x80)
            iLength |= uint32_t(Input.ReadByte()) << 14;
    }
    return iLength;
}

// The most zlib can take to carry iRaw bytes, flushes included.
uint64_t MaxZlibLength(uint64_t iRaw) {
    return iRaw + (iRaw >> 12) + (iRaw >> 14) + 64;
}

// The most a JPEG of w x h pixels is allowed to take: far above what any
// quality gives, tables and markers included.
uint64_t MaxJpegLength(const TUpdateRect& Rect) {
    return uint64_t(Rect.w) * uint64_t(Rect.h) * 8 + (uint64_t(64) << 10);
}

template <int P> TAlphaColor TightColor(const TDecodeFrame& Frame, const uint8_t* p) {
    if constexpr (P == 4)
        return TFrameBitmap::kOpaqueAlpha | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    else
        return Frame.Colors[*p];
}

// Undoes the gradient filter on one row of red-green-blue bytes in place:
// each component was sent as its difference from left + up - upper left,
// cut to 0..255. pUp is the row above (zeros above the first).
void UngradientRow(uint8_t* pRow, const uint8_t* pUp, int w) {
    int aLeft[3] = {0, 0, 0};
    int aUpLeft[3] = {0, 0, 0};
    for (int i = 0; i < w; ++i) {
        uint8_t* p = pRow + 3 * i;
        const uint8_t* u = pUp + 3 * i;
        for (int c = 0; c < 3; ++c) {
            const int iPredicted = std::clamp(aLeft[c] + u[c] - aUpLeft[c], 0, 255);
            const int v = (p[c] + iPredicted) & 0xFF;
            p[c] = uint8_t(v);
            aLeft[c] = v;
            aUpLeft[c] = u[c];
        }
    }
}

} // namespace

template <int P> TTightDecoder<P>::TTightDecoder() = default;

template <int P> TTightDecoder<P>::~TTightDecoder() {
    if (FJpeg)
        tjDestroy(static_cast<tjhandle>(FJpeg));
}

template <int P>
void TTightDecoder<P>::Decode(TRfbReader& Input, TDecodeFrame& Frame, const TUpdateRect& Rect) {
    constexpr size_t TP = kTightPixel<P>;
    TTightStreams& Streams = Frame.Streams.Tight;
    const uint8_t iControl = Input.ReadByte();
    const unsigned iResets = iControl & 0x0F;
    const unsigned iKind = iControl >> 4;

    if (iKind == kFill) {
        const uint8_t* pPixel = Input.Take(TP);
        Streams.Reset(iResets);
        Frame.Bitmap.FillFrameRect(Rect.x, Rect.y, Rect.w, Rect.h, TightColor<P>(Frame, pPixel));
        return;
    }
    if (iKind == kJpeg) {
        if constexpr (P == 1)
            throw ERfbDecodeError("The server sent a JPEG rectangle in palette mode");
        const uint32_t iLength = ReadCompactLength(Input);
        if (iLength > MaxJpegLength(Rect))
            throw ERfbDecodeError("A Tight JPEG rectangle declares more data than its size allows");
        const uint8_t* pData = Input.Take(iLength);
        Streams.Reset(iResets);
        DecodeJpeg(Frame, Rect, pData, iLength);
        return;
    }
    // The kinds with bits 3 and 1 set are basic rectangles whose data is
    // not compressed (servers send them at compression level 0).
    const bool bNoZlib = (iKind & kNoZlib) == kNoZlib;
    if (iKind > kJpeg && !bNoZlib)
        throw ERfbDecodeError("The server sent a Tight rectangle of an unknown kind");

    // Basic compression: stream, filter, pixel data.
    const int iStream = int(iKind & 3);
    const uint8_t iFilter = (iKind & kExplicitFilter) ? Input.ReadByte() : kFilterCopy;
    const uint8_t* pPaletteData = nullptr;
    int iColors = 0;
    uint64_t iRowBytes = 0;
    switch (iFilter) {
    case kFilterCopy:
        iRowBytes = uint64_t(Rect.w) * TP;
        break;
    case kFilterPalette:
        iColors = Input.ReadByte() + 1;
        if (iColors < 2)
            throw ERfbDecodeError("A Tight palette must have 2 to 256 colours");
        pPaletteData = Input.Take(size_t(iColors) * TP);
        iRowBytes = iColors == 2 ? (uint64_t(Rect.w) + 7) / 8 : uint64_t(Rect.w);
        break;
    case kFilterGradient:
        if constexpr (P == 1)
            throw ERfbDecodeError("The server sent a Tight gradient in palette mode");
        iRowBytes = uint64_t(Rect.w) * 3;
        break;
    default:
        throw ERfbDecodeError("The server sent a Tight rectangle with an unknown filter");
    }
    const uint64_t iDataBytes = iRowBytes * uint64_t(Rect.h);

    const uint8_t* pRaw = nullptr;
    const uint8_t* pCompressed = nullptr;
    uint32_t iCompressed = 0;
    if (iDataBytes < kMinToCompress) {
        pRaw = Input.Take(size_t(iDataBytes));
    } else if (bNoZlib) {
        if (ReadCompactLength(Input) != iDataBytes)
            throw ERfbDecodeError("An uncompressed Tight rectangle's length disagrees with its pixels");
        pRaw = Input.Take(size_t(iDataBytes));
    } else {
        iCompressed = ReadCompactLength(Input);
        if (iCompressed > MaxZlibLength(iDataBytes))
            throw ERfbDecodeError("A Tight rectangle declares more zlib data than its pixels can take");
        pCompressed = Input.Take(iCompressed);
    }
    // Every byte is there: from here on the rectangle is read only once.
    Streams.Reset(iResets);
    if (iDataBytes == 0)
        return;

    if (iFilter == kFilterPalette) {
        FPalette.fill(TFrameBitmap::kOpaqueAlpha); // indices past the palette paint black
        for (int i = 0; i < iColors; ++i)
            FPalette[size_t(i)] = TightColor<P>(Frame, pPaletteData + size_t(i) * TP);
    }
    auto Paint = [&](int y, int iRows, uint8_t* pData) {
        switch (iFilter) {
        case kFilterCopy:
            if constexpr (P == 4)
                Frame.Bitmap.DrawRgbRect(Rect.x, y, Rect.w, iRows, pData);
            else
                Frame.Bitmap.DrawRawRect8(Rect.x, y, Rect.w, iRows, pData, Frame.Colors);
            break;
        case kFilterPalette:
            if (iColors == 2)
                Frame.Bitmap.DrawBitRect(Rect.x, y, Rect.w, iRows, pData, FPalette[0], FPalette[1]);
            else
                Frame.Bitmap.DrawRawRect8(Rect.x, y, Rect.w, iRows, pData, TPaletteColors(FPalette));
            break;
        case kFilterGradient:
            for (int r = 0; r < iRows; ++r) {
                uint8_t* pRow = pData + size_t(r) * iRowBytes;
                UngradientRow(pRow, r == 0 ? FPrevRow.data() : pRow - iRowBytes, Rect.w);
            }
            std::memcpy(FPrevRow.data(), pData + size_t(iRows - 1) * iRowBytes, size_t(iRowBytes));
            Frame.Bitmap.DrawRgbRect(Rect.x, y, Rect.w, iRows, pData);
            break;
        }
    };
    if (iFilter == kFilterGradient)
        FPrevRow.assign(size_t(iRowBytes), 0);

    // In bands of rows through a buffer: the gradient works in place.
    TZlibInflater* pStream = pRaw ? nullptr : &Streams[iStream];
    if (pStream)
        pStream->Begin(std::span<const uint8_t>(pCompressed, iCompressed));
    const int iBandRows = int(std::clamp<uint64_t>(kBandBytes / iRowBytes, 1, uint64_t(Rect.h)));
    FBand.resize(size_t(iBandRows) * size_t(iRowBytes));
    for (int y = 0; y < Rect.h; y += iBandRows) {
        const int iRows = std::min(iBandRows, Rect.h - y);
        const size_t iBytes = size_t(iRows) * size_t(iRowBytes);
        if (pStream)
            pStream->ReadExactly(FBand.data(), iBytes);
        else
            std::memcpy(FBand.data(), pRaw + size_t(y) * size_t(iRowBytes), iBytes);
        Paint(Rect.y + y, iRows, FBand.data());
    }
    if (pStream)
        pStream->End();
}

template <int P>
void TTightDecoder<P>::DecodeJpeg(TDecodeFrame& Frame, const TUpdateRect& Rect, const uint8_t* pData,
                                  size_t iSize) {
    if (!FJpeg) {
        FJpeg = tjInitDecompress();
        if (!FJpeg)
            throw ERfbDecodeError("The viewer could not start its JPEG decoder");
    }
    tjhandle hJpeg = static_cast<tjhandle>(FJpeg);
    unsigned char* pJpeg = const_cast<unsigned char*>(pData);
    int iWidth = 0, iHeight = 0, iSubsampling = 0, iColorspace = 0;
    if (tjDecompressHeader3(hJpeg, pJpeg, (unsigned long)iSize, &iWidth, &iHeight, &iSubsampling,
                            &iColorspace) != 0)
        throw ERfbDecodeError("The server sent a broken JPEG image");
    if (iWidth != Rect.w || iHeight != Rect.h)
        throw ERfbDecodeError(std::string("The server sent a JPEG image of ") + std::to_string(iWidth) +
                              " x " + std::to_string(iHeight) + " pixels for a rectangle of " +
                              std::to_string(Rect.w) + " x " + std::to_string(Rect.h));
    // BGRA is how an ARGB32 pixel lies in memory here, with alpha 0xFF.
    ptrdiff_t iStride = 0;
    TAlphaColor* pRows = Frame.Bitmap.WritableArea(Rect.x, Rect.y, Rect.w, Rect.h, iStride);
    uint8_t* pDest = reinterpret_cast<uint8_t*>(pRows);
    int iPitch = int(iStride * ptrdiff_t(sizeof(TAlphaColor)));
    if (!pRows) {
        if (uint64_t(Rect.w) * uint64_t(Rect.h) > kMaxAsidePixels)
            throw ERfbDecodeError("A Tight JPEG rectangle reaching outside the frame is too large");
        FImage.resize(size_t(Rect.w) * size_t(Rect.h) * 4);
        pDest = FImage.data();
        iPitch = Rect.w * 4;
    }
    if (tjDecompress2(hJpeg, pJpeg, (unsigned long)iSize, pDest, Rect.w, iPitch, Rect.h, TJPF_BGRA,
                      TJFLAG_STOPONWARNING) != 0)
        throw ERfbDecodeError("The server sent a broken JPEG image");
    if (!pRows)
        Frame.Bitmap.DrawRawRect(Rect.x, Rect.y, Rect.w, Rect.h, FImage.data());
}

template class TTightDecoder<4>;
template class TTightDecoder<1>;
