/*
 * Builds Tight-encoded rectangle bodies from pixels held as 0xRRGGBB values, for tests that need a
 * server's output. Each public encoding call returns a control byte followed by its payload: a
 * single colour, a JPEG image, or filtered pixels that are either deflated or sent as they are.
 * Basic() passes pixels through Filtered() and then Deflate(), while Uncompressed() leaves out the
 * second step. The four zlib streams live as long as the encoder and carry their history from one
 * rectangle to the next, so rectangles must reach the decoder in the order they were encoded.
 */
#include "TightEncoder.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include <turbojpeg.h>

TTightEncoder::TTightEncoder(int P, int iLevel) : FP(P), FLevel(iLevel) {
    if (P != 1 && P != 4)
        throw std::invalid_argument("pixel size must be 1 or 4 bytes");
}

TTightEncoder::~TTightEncoder() {
    for (int i = 0; i < 4; ++i)
        ResetStream(i);
}

// Only ends the stream; the next Deflate() on it opens a new one with empty history. Calling it on
// a stream that is not open does nothing, so the destructor can run it over all four.
void TTightEncoder::ResetStream(int i) {
    if (FOpen[size_t(i)])
        deflateEnd(&FStreams[size_t(i)]);
    FOpen[size_t(i)] = false;
}

// Writes 7 bits, 7 bits, then 8 bits, lowest first, with the top bit of the first two bytes
// meaning that another follows. 10000 becomes 90 4E in hex, and 100000 becomes A0 8D 06. The third
// byte has no continuation bit, hence the limit of 22 bits.
void TTightEncoder::AppendCompactLength(std::vector<uint8_t>& v, uint32_t iLength) {
    if (iLength >= (1u << 22))
        throw std::invalid_argument("compact length beyond 22 bits");
    if (iLength < 0x80) {
        v.push_back(uint8_t(iLength));
    } else if (iLength < (1u << 14)) {
        v.push_back(uint8_t(0x80 | (iLength & 0x7F)));
        v.push_back(uint8_t(iLength >> 7));
    } else {
        v.push_back(uint8_t(0x80 | (iLength & 0x7F)));
        v.push_back(uint8_t(0x80 | ((iLength >> 7) & 0x7F)));
        v.push_back(uint8_t(iLength >> 14));
    }
}

// A 4-byte pixel goes out as three bytes, red, green, blue, without the unused top byte; a 1-byte
// pixel is the low byte of the value.
void TTightEncoder::AppendPixel(std::vector<uint8_t>& v, uint32_t iPixel) const {
    if (FP == 1) {
        v.push_back(uint8_t(iPixel));
        return;
    }
    v.push_back(uint8_t(iPixel >> 16));
    v.push_back(uint8_t(iPixel >> 8));
    v.push_back(uint8_t(iPixel));
}

std::vector<uint8_t> TTightEncoder::Fill(uint32_t iPixel, unsigned iResets) {
    for (int i = 0; i < 4; ++i)
        if (iResets & (1u << i))
            ResetStream(i);
    // The high nibble 8 marks a fill. Bits 0 to 3 tell the decoder which streams to restart,
    // matching the resets just done here, so both sides keep the same history.
    std::vector<uint8_t> v{uint8_t(0x80 | (iResets & 0x0F))};
    AppendPixel(v, iPixel);
    return v;
}

std::vector<uint8_t> TTightEncoder::Jpeg(const std::vector<uint32_t>& vPixels, int w, int h, int iQuality,
                                         unsigned iResets) {
    for (int i = 0; i < 4; ++i)
        if (iResets & (1u << i))
            ResetStream(i);
    std::vector<uint8_t> vRgb;
    // The pixels are packed as RGB triples without row padding, which is why the pitch given to
    // the compressor is w * 3.
    vRgb.reserve(vPixels.size() * 3);
    for (uint32_t p : vPixels) {
        vRgb.push_back(uint8_t(p >> 16));
        vRgb.push_back(uint8_t(p >> 8));
        vRgb.push_back(uint8_t(p));
    }
    tjhandle hJpeg = tjInitCompress();
    unsigned char* pJpeg = nullptr;
    unsigned long iSize = 0;
    // With a null pJpeg the library allocates the output itself, so it is released with tjFree
    // once copied. TJSAMP_444 keeps chroma at full resolution.
    const int iResult =
        tjCompress2(hJpeg, vRgb.data(), w, w * 3, h, TJPF_RGB, &pJpeg, &iSize, TJSAMP_444, iQuality, 0);
    tjDestroy(hJpeg);
    if (iResult != 0)
        throw std::runtime_error("JPEG compression failed");
    std::vector<uint8_t> v{uint8_t(0x90 | (iResets & 0x0F))};
    AppendCompactLength(v, uint32_t(iSize));
    v.insert(v.end(), pJpeg, pJpeg + iSize);
    tjFree(pJpeg);
    return v;
}

std::vector<uint8_t> TTightEncoder::Filtered(TFilter Filter, const std::vector<uint32_t>& vPixels, int w,
                                             int h, std::vector<uint32_t>* pPalette) const {
    std::vector<uint8_t> v;
    switch (Filter) {
    case TFilter::Copy:
        for (uint32_t p : vPixels)
            AppendPixel(v, p);
        break;
    case TFilter::Palette: {
        std::map<uint32_t, int> Index;
        std::vector<uint32_t> vPalette;
        // emplace leaves a known colour alone, so indexes follow first appearance: pixels A, B, A,
        // C give the palette A, B, C and the indexes 0, 1, 0, 2.
        for (uint32_t p : vPixels)
            if (Index.emplace(p, int(vPalette.size())).second)
                vPalette.push_back(p);
        if (vPalette.size() < 2 || vPalette.size() > 256)
            throw std::invalid_argument("the palette filter needs 2 to 256 colours");
        // Two colours take one bit per pixel, leftmost pixel in the highest bit, and each row
        // starts on a new byte. With w = 10 a row has 2 bytes, and x = 9 sets 0x40 in the second.
        if (vPalette.size() == 2) {
            const size_t iRowBytes = (size_t(w) + 7) / 8;
            v.assign(iRowBytes * size_t(h), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (Index[vPixels[size_t(y) * size_t(w) + size_t(x)]])
                        v[size_t(y) * iRowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x & 7));
        } else {
            for (uint32_t p : vPixels)
                v.push_back(uint8_t(Index[p]));
        }
        if (pPalette)
            *pPalette = vPalette;
        break;
    }
    case TFilter::Gradient: {
        // Each component minus left + up - upper left, cut to 0..255.
        auto Component = [&](int x, int y, int c) -> int {
            // Neighbours left of or above the rectangle count as 0, so the first pixel is sent
            // unchanged.
            if (x < 0 || y < 0)
                return 0;
            return int((vPixels[size_t(y) * size_t(w) + size_t(x)] >> (16 - 8 * c)) & 0xFF);
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int iPredicted = std::clamp(
                        Component(x - 1, y, c) + Component(x, y - 1, c) - Component(x - 1, y - 1, c), 0, 255);
                    // The difference wraps modulo 256, and the decoder's addition wraps back. Left
                    // 200, up 100 and upper left 50 predict 250; an actual 10 is sent as 16, and
                    // 250 + 16 gives 10 again.
                    v.push_back(uint8_t(Component(x, y, c) - iPredicted));
                }
        break;
    }
    }
    return v;
}

std::vector<uint8_t> TTightEncoder::Deflate(int iStream, const std::vector<uint8_t>& vData) {
    z_stream& z = FStreams[size_t(iStream)];
    // Opened on first use after construction or a reset. FOpen is set only once deflateInit has
    // succeeded, so ResetStream() never ends a stream that failed to open.
    if (!FOpen[size_t(iStream)]) {
        z = z_stream{};
        if (deflateInit(&z, FLevel) != Z_OK)
            throw std::runtime_error("deflateInit failed");
        FOpen[size_t(iStream)] = true;
    }
    // The extra 64 bytes leave room for the marker that a sync flush adds to the compressed data.
    std::vector<uint8_t> vOut(deflateBound(&z, uLong(vData.size())) + 64);
    z.next_in = const_cast<Bytef*>(vData.data());
    z.avail_in = uInt(vData.size());
    z.next_out = vOut.data();
    z.avail_out = uInt(vOut.size());
    // A sync flush brings out all the data of this rectangle up to a byte boundary without ending
    // the stream, so the decoder can finish the rectangle now while later ones still refer back to
    // it.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0)
        throw std::runtime_error("deflate failed");
    vOut.resize(vOut.size() - z.avail_out);
    return vOut;
}

std::vector<uint8_t> TTightEncoder::Basic(int iStream, TFilter Filter, const std::vector<uint32_t>& vPixels,
                                          int w, int h, unsigned iResets, bool bExplicit) {
    for (int i = 0; i < 4; ++i)
        if (iResets & (1u << i))
            ResetStream(i);
    if (!bExplicit && Filter != TFilter::Copy)
        throw std::invalid_argument("only the copy filter can be implied");
    std::vector<uint32_t> vPalette;
    const std::vector<uint8_t> vData = Filtered(Filter, vPixels, w, h, &vPalette);
    // Bits 4 and 5 choose the stream, bit 6 announces a filter byte, and the low nibble holds the
    // resets: stream 2, explicit, resetting stream 0 gives 0x61.
    std::vector<uint8_t> v{uint8_t(((iStream & 3) << 4) | (bExplicit ? 0x40 : 0) | (iResets & 0x0F))};
    if (bExplicit)
        v.push_back(uint8_t(Filter == TFilter::Copy ? 0 : Filter == TFilter::Palette ? 1 : 2));
    if (Filter == TFilter::Palette) {
        // The count is sent less one, so that 256 colours fit in a byte.
        v.push_back(uint8_t(vPalette.size() - 1));
        for (uint32_t p : vPalette)
            AppendPixel(v, p);
    }
    // Under 12 bytes the data goes out raw with no length, and the stream is left untouched. The
    // limit applies to the filtered data alone, not the palette: an 8 x 8 two-colour rectangle is
    // 8 bytes and stays raw.
    if (vData.size() < 12) {
        v.insert(v.end(), vData.begin(), vData.end());
        return v;
    }
    const std::vector<uint8_t> vCompressed = Deflate(iStream, vData);
    AppendCompactLength(v, uint32_t(vCompressed.size()));
    v.insert(v.end(), vCompressed.begin(), vCompressed.end());
    return v;
}

std::vector<uint8_t> TTightEncoder::Uncompressed(TFilter Filter, const std::vector<uint32_t>& vPixels, int w,
                                                 int h, bool bExplicit) {
    std::vector<uint32_t> vPalette;
    const std::vector<uint8_t> vData = Filtered(Filter, vPixels, w, h, &vPalette);
    // Gives 0xA0, or 0xE0 when a filter byte follows. There are no reset bits and no zlib stream
    // is used, so such a rectangle can sit between Basic() ones without disturbing their history.
    std::vector<uint8_t> v{uint8_t((0x0A | (bExplicit ? 0x04 : 0)) << 4)};
    if (bExplicit)
        v.push_back(uint8_t(Filter == TFilter::Copy ? 0 : Filter == TFilter::Palette ? 1 : 2));
    if (Filter == TFilter::Palette) {
        v.push_back(uint8_t(vPalette.size() - 1));
        for (uint32_t p : vPalette)
            AppendPixel(v, p);
    }
    // The 12-byte limit holds here too: shorter data carries no length, since the decoder can work
    // out its size from the rectangle and the filter.
    if (vData.size() >= 12)
        AppendCompactLength(v, uint32_t(vData.size()));
    v.insert(v.end(), vData.begin(), vData.end());
    return v;
}
