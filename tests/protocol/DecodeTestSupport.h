#pragma once

// Shared pieces of the decoder and update-cycle tests:
//  - TReferenceFrame, a deliberately naive per-pixel painter that applies the
//    rectangle rules one pixel at a time; it is the oracle the decoders are
//    compared with;
//  - TTestPixels, pixel values of one pixel size and the colours they paint;
//  - TDecodeBench, the decode manager alone on a frame of its own, for the
//    tests of the decoders;
//  - TMemoryViewer, a TVNCProto connected to an in-memory server stream, so
//    the tests of the update cycle need no socket and no thread;
//  - helpers to compare a frame bitmap with a reference frame.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/DecodeManager.h"
#include "protocol/RfbReader.h"
#include "protocol/VNCProto.h"
#include "support/RfbStreamBuilder.h"
#include "tests/peer/MemoryPeer.h"
#include "transport/ByteOrder.h"

// Colour of a pixel value: P = 4 forces the top byte to 0xFF; P = 1 looks the
// index up in the palette as stored.
struct TReferencePalette {
    std::array<TAlphaColor, 256> vEntries{};
    TAlphaColor Color(int iBytesPerPixel, uint32_t iValue) const {
        if (iBytesPerPixel == 4)
            return (iValue & 0x00FFFFFFu) | 0xFF000000u;
        return vEntries[iValue & 0xFFu];
    }
};

class TReferenceFrame {
  public:
    TReferenceFrame(int iWidth, int iHeight, TAlphaColor iFill = 0)
        : FWidth(iWidth), FHeight(iHeight), FPixels(size_t(iWidth) * size_t(iHeight), iFill) {}

    static TReferenceFrame FromBitmap(const TFrameBitmap& Bmp) {
        TReferenceFrame r(Bmp.Width(), Bmp.Height());
        for (int y = 0; y < Bmp.Height(); ++y)
            for (int x = 0; x < Bmp.Width(); ++x)
                r.Set(x, y, Bmp.Pixel(x, y));
        return r;
    }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    TAlphaColor Get(int64_t x, int64_t y) const {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return 0;
        return FPixels[size_t(y) * size_t(FWidth) + size_t(x)];
    }
    void Set(int64_t x, int64_t y, TAlphaColor c) {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
            return;
        FPixels[size_t(y) * size_t(FWidth) + size_t(x)] = c;
    }

    void Fill(int64_t x, int64_t y, int64_t w, int64_t h, TAlphaColor c) {
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                Set(x + i, y + j, c);
    }

    void Raw(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<uint32_t>& vValues, int P,
             const TReferencePalette& Palette) {
        size_t k = 0;
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                Set(x + i, y + j, Palette.Color(P, vValues[k++]));
    }

    void Copy(int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy) {
        std::vector<TAlphaColor> vSource;
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                vSource.push_back(Get(sx + i, sy + j));
        size_t k = 0;
        for (int64_t j = 0; j < h; ++j)
            for (int64_t i = 0; i < w; ++i)
                Set(x + i, y + j, vSource[k++]);
    }

    void RRE(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t iBackground,
             const std::vector<TRfbSubrect>& vSubrects, int P, const TReferencePalette& Palette) {
        Fill(x, y, w, h, Palette.Color(P, iBackground));
        for (const TRfbSubrect& s : vSubrects)
            Fill(x + s.x, y + s.y, s.w, s.h, Palette.Color(P, s.iPixel));
    }

    void Hextile(int64_t x, int64_t y, int64_t w, int64_t h, const std::vector<THextileTile>& vTiles, int P,
                 const TReferencePalette& Palette) {
        uint32_t iBackground = 0, iForeground = 0;
        size_t k = 0;
        for (int64_t ty = y; ty < y + h; ty += 16) {
            for (int64_t tx = x; tx < x + w; tx += 16) {
                const int64_t tw = std::min<int64_t>(16, x + w - tx);
                const int64_t th = std::min<int64_t>(16, y + h - ty);
                const THextileTile& t = vTiles.at(k++);
                if (t.S & 1) {
                    Raw(tx, ty, tw, th, t.vRaw, P, Palette);
                    continue;
                }
                if (t.S & 2)
                    iBackground = t.iBackground;
                if (t.S & 4)
                    iForeground = t.iForeground;
                Fill(tx, ty, tw, th, Palette.Color(P, iBackground));
                if (!(t.S & 8))
                    continue;
                for (const THextileSubrect& s : t.vSubrects)
                    Fill(tx + s.x, ty + s.y, s.w, s.h, Palette.Color(P, (t.S & 16) ? s.iPixel : iForeground));
            }
        }
    }

  private:
    int FWidth;
    int FHeight;
    std::vector<TAlphaColor> FPixels;
};

// Number of tiles of a w x h Hextile rectangle.
inline size_t HextileTileCount(int w, int h) {
    return size_t((w + 15) / 16) * size_t((h + 15) / 16);
}

inline ::testing::AssertionResult FrameEquals(const TFrameBitmap& Bmp, const TReferenceFrame& Ref) {
    if (Bmp.Width() != Ref.Width() || Bmp.Height() != Ref.Height())
        return ::testing::AssertionFailure() << "size " << Bmp.Width() << "x" << Bmp.Height() << ", expected "
                                             << Ref.Width() << "x" << Ref.Height();
    size_t iDiffering = 0;
    std::string sFirst;
    for (int y = 0; y < Bmp.Height(); ++y) {
        for (int x = 0; x < Bmp.Width(); ++x) {
            if (Bmp.Pixel(x, y) == Ref.Get(x, y))
                continue;
            if (iDiffering++ == 0) {
                char s[128];
                std::snprintf(s, sizeof s, "first at (%d, %d): 0x%08X, expected 0x%08X", x, y,
                              Bmp.Pixel(x, y), Ref.Get(x, y));
                sFirst = s;
            }
        }
    }
    if (iDiffering == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << iDiffering << " pixels differ; " << sFirst;
}

// Pixel values of one pixel size for the rectangle tests, and the colours
// they paint. True-colour values carry a junk top byte that must not reach
// the bitmap; on the palette path every index has a distinct opaque colour,
// so a wrong index shows.
class TTestPixels {
  public:
    explicit TTestPixels(int iBytesPerPixel) : P(iBytesPerPixel) {
        if (P == 1)
            for (uint32_t i = 0; i < 256; ++i)
                Palette.vEntries[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | (i * 7 & 255);
    }

    const int P;
    TReferencePalette Palette;

    // The palette as a server's colour map sends it: each 8-bit channel in
    // the high byte of its 16-bit value, the low byte noise.
    std::vector<TRfbColour16> ColourMap() const {
        std::vector<TRfbColour16> vColours;
        for (int i = 0; i < 256; ++i)
            vColours.push_back(
                {uint16_t(i << 8 | 0x11), uint16_t((255 - i) << 8), uint16_t((i * 7 & 255) << 8)});
        return vColours;
    }

    uint32_t Value(uint32_t k) const { return P == 4 ? (k * 0x9E3779B1u) ^ 0x5A000000u : k & 0xFF; }
    TAlphaColor Color(uint32_t k) const { return Palette.Color(P, Value(k)); }
    std::vector<uint32_t> Values(size_t n, uint32_t iSeed) const {
        std::vector<uint32_t> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(Value(iSeed + uint32_t(i)));
        return v;
    }

    // Appends a Raw rectangle of distinct pixels over the whole w x h frame
    // and returns the frame it paints.
    TReferenceFrame Backdrop(TRfbStreamBuilder& b, uint16_t w, uint16_t h) const {
        const std::vector<uint32_t> v = Values(size_t(w) * h, 1000);
        b.RawRect(0, 0, w, h, v);
        TReferenceFrame Ref(w, h);
        Ref.Raw(0, 0, w, h, v, P, Palette);
        return Ref;
    }
};

// The decode manager alone, painting into a frame of its own: each
// rectangle (its 12-byte header and its data, as TRfbStreamBuilder writes
// them) goes straight to the decoder of its encoding, without a connection,
// messages or the update cycle.
class TDecodeBench {
  public:
    TDecodeBench(int iWidth, int iHeight, int iBytesPerPixel) : Frame(iWidth, iHeight), P(iBytesPerPixel) {
        Colors[0] = 0xFF000000u; // as the engine's colour table after a connect
    }

    TFrameBitmap Frame;
    std::array<TAlphaColor, 256> Colors{};
    TDecodeManager Decoders;

    void SetPalette(const TReferencePalette& Palette) { Colors = Palette.vEntries; }

    // Decodes every rectangle of vRects. Fails unless each had a decoder
    // and the last one's data ended exactly where vRects ends.
    ::testing::AssertionResult Play(const std::vector<uint8_t>& vRects) {
        TRfbReader Input(vRects.data(), vRects.size());
        try {
            while (Input.Left() > 0) {
                const uint8_t* h = Input.Take(12);
                const TUpdateRect Rect{RfbBytes::LoadBE16(h), RfbBytes::LoadBE16(h + 2),
                                       RfbBytes::LoadBE16(h + 4), RfbBytes::LoadBE16(h + 6)};
                const int32_t iEncoding = int32_t(RfbBytes::LoadBE32(h + 8));
                const bool bDecoded = P == 4 ? Decoders.Decode<4>(iEncoding, Input, &Frame, Colors, Rect)
                                             : Decoders.Decode<1>(iEncoding, Input, &Frame, Colors, Rect);
                if (!bDecoded)
                    return ::testing::AssertionFailure() << "no decoder for encoding " << iEncoding;
            }
        } catch (const ERfbIncomplete& Incomplete) {
            return ::testing::AssertionFailure() << "the data ends " << (Incomplete.iNeeded - vRects.size())
                                                 << " bytes short of a rectangle";
        }
        return ::testing::AssertionSuccess();
    }

  private:
    const int P;
};

// A TVNCProto whose server is a byte stream in memory: the stream starts with
// an RFB 3.3 handshake without authentication, then holds whatever the test
// feeds. Writes of the viewer are dropped. A read that needs bytes not fed yet
// fails at once, so every message must be fed whole before it is read.
class TMemoryViewer {
  public:
    TVNCProto Vnc;

    // Connects to a iWidth x iHeight frame in true colour (P = 4) or palette
    // mode (P = 1).
    ::testing::AssertionResult Open(uint16_t iWidth, uint16_t iHeight, int P) {
        TRfbStreamBuilder Greeting;
        Greeting.Handshake33(iWidth, iHeight, "memory");
        AttachMemoryPeer(Vnc.TCPClient(), Greeting.Take());
        if (!Vnc.Connect("127.0.0.1", 5900))
            return ::testing::AssertionFailure() << "handshake with the memory peer failed";
        Vnc.SetEncodingRRE(true);
        Vnc.SetEncodingHextile(true);
        if (!Vnc.SetEncodings())
            return ::testing::AssertionFailure() << "SetEncodings failed";
        Vnc.SetTrueColor(P == 4);
        if (!Vnc.SetPixelFormat())
            return ::testing::AssertionFailure() << "SetPixelFormat failed";
        if (!Vnc.FFrameBuf)
            return ::testing::AssertionFailure() << "no frame bitmap after connect";
        return ::testing::AssertionSuccess();
    }

    void Feed(const std::vector<uint8_t>& vBytes) {
        AppendMemoryPeer(Vnc.TCPClient(), vBytes.data(), vBytes.size());
    }
    void ClosePeer() { CloseMemoryPeer(Vnc.TCPClient()); }

    bool Update() { return Vnc.UpdateFrameBuffer(0, 0, Vnc.Width(), Vnc.Height(), true); }

    // Runs update turns until iBytes more have been consumed (a turn ends
    // whenever the receive buffer runs dry on a message boundary, so a long
    // stream takes several). False when a turn fails or no progress is made.
    ::testing::AssertionResult UpdateUntilConsumed(size_t iBytes) {
        const int64_t iTarget = Vnc.BytesReceived() + int64_t(iBytes);
        while (Vnc.BytesReceived() < iTarget) {
            const int64_t iBefore = Vnc.BytesReceived();
            if (!Update())
                return ::testing::AssertionFailure()
                       << "update turn failed after " << (iBytes - size_t(iTarget - iBefore)) << " bytes";
            if (Vnc.BytesReceived() == iBefore)
                return ::testing::AssertionFailure()
                       << "no progress; " << (iTarget - iBefore) << " bytes left";
        }
        if (Vnc.BytesReceived() != iTarget)
            return ::testing::AssertionFailure()
                   << "counted " << (Vnc.BytesReceived() - iTarget) << " bytes more than fed";
        if (!Vnc.TCPClient().InputBufferIsEmpty())
            return ::testing::AssertionFailure()
                   << Vnc.TCPClient().InputBufferSize() << " bytes counted but left unread";
        return ::testing::AssertionSuccess();
    }

    // Feeds the stream and consumes all of it.
    ::testing::AssertionResult Play(const std::vector<uint8_t>& vBytes) {
        Feed(vBytes);
        return UpdateUntilConsumed(vBytes.size());
    }
};
