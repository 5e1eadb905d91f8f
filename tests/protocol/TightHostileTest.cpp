// Tight rectangles a viewer must not follow: each ends the update with a
// reason, soon, and with memory bounded whatever sizes it declares.

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ResidentMemory.h"
#include "support/TightEncoder.h"

namespace {

using TFilter = TTightEncoder::TFilter;
// Encoding number of Tight in the rectangle header. The builder writes it as given, so the viewer
// takes the bytes after it as a Tight control byte and data.
constexpr int32_t kTight = 7;

// A fixed linear congruential sequence in wrapping unsigned arithmetic, so the same seed gives the
// same pixels on each run. The low eight bits, the least random ones, are shifted out. The noise
// compresses badly, which keeps the encoded data from shrinking to almost nothing.
std::vector<uint32_t> Pixels(int n, uint32_t iSeed = 1) {
    std::vector<uint32_t> v;
    for (int i = 0; i < n; ++i) {
        iSeed = iSeed * 1103515245u + 12345u;
        v.push_back((iSeed >> 8) & 0xFFFFFF);
    }
    return v;
}

// One Tight rectangle: header and data.
std::vector<uint8_t> Rect(int P, int x, int y, int w, int h, const std::vector<uint8_t>& vData) {
    TRfbStreamBuilder b(P);
    b.FramebufferUpdate(1)
        .RectHeader(uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), kTight)
        .Bytes(vData);
    return b.Take();
}

// A JPEG of w x h whose frame header then claims iWidth x iHeight.
std::vector<uint8_t> JpegClaiming(int w, int h, int iWidth, int iHeight) {
    TTightEncoder Encoder(4);
    std::vector<uint8_t> v = Encoder.Jpeg(Pixels(w * h), w, h, 80);
    // Looks for the baseline frame header, FF C0. Two length bytes and one precision byte follow
    // it, so the height sits at i + 5 and the width at i + 7, high byte first: 60000 is written as
    // EA 60. The bound keeps i + 8 inside the data. With no such header the result is empty.
    for (size_t i = 0; i + 8 < v.size(); ++i)
        if (v[i] == 0xFF && v[i + 1] == 0xC0) {
            v[i + 5] = uint8_t(iHeight >> 8);
            v[i + 6] = uint8_t(iHeight);
            v[i + 7] = uint8_t(iWidth >> 8);
            v[i + 8] = uint8_t(iWidth);
            return v;
        }
    return {};
}

// Build is a plain function pointer, so its lambdas capture nothing and a stream is only encoded
// when its own test runs.
struct TCase {
    const char* sName;
    int P;
    std::vector<uint8_t> (*Build)();
    const char* sReason; // a part of the failure reason
};

const TCase kCases[] = {
    {"zlib length beyond what the pixels can take", 4,
     [] {
         // 0x40 announces a filter byte, and 0x00 is the copy filter. The compact length FF FF FF
         // carries 7 + 7 + 8 bits, 4194303 bytes, for 64 pixels. None of those bytes follow, so
         // the length itself has to be refused.
         return Rect(4, 0, 0, 8, 8, {0x40, 0x00, 0xFF, 0xFF, 0xFF});
     },
     "more zlib data"},
    {"JPEG length beyond what the size allows", 4,
     [] {
         return Rect(4, 0, 0, 1, 1, {0x90, 0xFF, 0xFF, 0xFF});
     },
     "more data than its size allows"},
    {"palette of 1 colour", 4,
     [] {
         // The palette size is sent less one: 0x00 means one colour, whose three bytes follow.
         return Rect(4, 0, 0, 8, 8, {0x40, 0x01, 0x00, 1, 2, 3});
     },
     "2 to 256"},
    {"unknown filter", 4,
     [] {
         // Filters 0, 1 and 2 are copy, palette and gradient; 3 is the first number without a
         // meaning.
         return Rect(4, 0, 0, 8, 8, {0x40, 0x03});
     },
     "unknown filter"},
    {"gradient in palette mode", 1,
     [] {
         return Rect(1, 0, 0, 8, 8, {0x40, 0x02});
     },
     "gradient in palette mode"},
    {"JPEG in palette mode", 1,
     [] {
         return Rect(1, 0, 0, 8, 8, {0x90, 0x10});
     },
     "JPEG rectangle in palette mode"},
    {"control byte 0xC0", 4,
     [] {
         return Rect(4, 0, 0, 8, 8, {0xC0, 0, 0, 0});
     },
     "unknown kind"},
    {"control byte 0xD3", 1,
     [] {
         // The low four bits are stream reset flags, here for streams 0 and 1. They must not hide
         // that the upper four bits, 13, name no kind of rectangle.
         return Rect(1, 0, 0, 8, 8, {0xD3, 0, 0, 0});
     },
     "unknown kind"},
    {"uncompressed data of the wrong length", 4,
     [] {
         // 100 is below 128 and so a complete one-byte length. 64 unfiltered pixels take at least
         // 192 bytes.
         return Rect(4, 0, 0, 8, 8, {0xA0, 100, 1, 2, 3});
     },
     "length disagrees"},
    {"JPEG larger than its rectangle", 4,
     [] {
         TTightEncoder Encoder(4);
         return Rect(4, 0, 0, 8, 8, Encoder.Jpeg(Pixels(256), 16, 16, 80));
     },
     "JPEG image of 16 x 16 pixels for a rectangle of 8 x 8"},
    // (65500 x 65500 is the most a JPEG can be.)
    {"JPEG claiming 60000 x 60000 in a rectangle of that size", 4,
     [] {
         // Header and rectangle agree here, so a comparison of the two sizes cannot catch it. Only
         // a limit on the image size stops the 3.6 billion pixels.
         std::vector<uint8_t> v = JpegClaiming(16, 16, 60000, 60000);
         return Rect(4, 0, 0, 60000, 60000, v);
     },
     "too large"},
    {"JPEG of random bytes", 4,
     [] {
         std::vector<uint8_t> v{0x90, 100};
         for (int i = 0; i < 100; ++i)
             v.push_back(uint8_t(i * 37));
         return Rect(4, 0, 0, 8, 8, v);
     },
     "broken JPEG"},
    {"JPEG cut off halfway", 4,
     [] {
         TTightEncoder Encoder(4);
         std::vector<uint8_t> v = Encoder.Jpeg(Pixels(64 * 64), 64, 64, 80);
         // The image starts with its SOI marker, after the control byte and
         // the compact length.
         size_t iStart = 1;
         while (!(v[iStart] == 0xFF && v[iStart + 1] == 0xD8))
             ++iStart;
         const size_t iKeep = (v.size() - iStart) / 2;
         std::vector<uint8_t> vCut{0x90};
         // The length declares just the half that is kept. The rectangle is therefore complete as
         // a message, and it is the JPEG decoder that runs out of data.
         TTightEncoder::AppendCompactLength(vCut, uint32_t(iKeep));
         vCut.insert(vCut.end(), v.begin() + ptrdiff_t(iStart), v.begin() + ptrdiff_t(iStart + iKeep));
         return Rect(4, 0, 0, 64, 64, vCut);
     },
     "broken JPEG"},
    {"zlib data short of the pixels", 4,
     [] {
         TTightEncoder Encoder(4);
         // Sound zlib data for 16 x 8 pixels, half of what the 16 x 16 rectangle needs.
         return Rect(4, 0, 0, 16, 16, Encoder.Basic(0, TFilter::Copy, Pixels(16 * 8), 16, 8));
     },
     "ends before its pixels do"},
    {"zlib data beyond the pixels", 1,
     [] {
         TTightEncoder Encoder(1);
         // 320 one-byte pixels for a rectangle of 256: the surplus of 64 has to be noticed after
         // the last row is filled.
         std::vector<uint32_t> v(16 * 20);
         for (size_t i = 0; i < v.size(); ++i)
             v[i] = uint32_t(i % 5);
         return Rect(1, 0, 0, 16, 16, Encoder.Basic(2, TFilter::Copy, v, 16, 20));
     },
     "holds more than its pixels"},
    {"zlib data that is not zlib", 4,
     [] {
         // The data starts with byte 3, whose low four bits are not 8, the deflate method, so
         // inflating fails at the zlib header.
         std::vector<uint8_t> v{0x70, 0x00, 40};
         for (int i = 0; i < 40; ++i)
             v.push_back(uint8_t(i * 91 + 3));
         return Rect(4, 0, 0, 16, 16, v);
     },
     "broken zlib data"},
    {"65535 x 65535 with a little zlib data", 4,
     [] {
         TTightEncoder Encoder(4);
         // The declared area is 4294836225 pixels, beyond a signed 32-bit int, while only ten rows
         // are sent. A buffer sized from the header would break the memory limit of the test.
         return Rect(4, 0, 0, 65535, 65535, Encoder.Basic(1, TFilter::Copy, Pixels(65535 * 10), 65535, 10));
     },
     "ends before its pixels do"},
    {"65535 x 65535 palette with a little zlib data", 1,
     [] {
         TTightEncoder Encoder(1);
         std::vector<uint32_t> v = Pixels(65535 * 30);
         // Four colours at most, so the palette itself is valid and only the missing rows can end
         // the update.
         for (uint32_t& p : v)
             p &= 3;
         return Rect(1, 0, 0, 65535, 65535, Encoder.Basic(3, TFilter::Palette, v, 65535, 30));
     },
     "ends before its pixels do"},
};

class TightHostile : public ::testing::TestWithParam<TCase> {};

TEST_P(TightHostile, FailsTheUpdateWithAReasonAndBoundedMemory) {
    const TCase& c = GetParam();
    TMemoryViewer Viewer;
    TProtocolExtensions e;
    e.bTight = true;
    Viewer.Vnc.SetExtensions(e);
    ASSERT_TRUE(Viewer.Open(64, 48, c.P));
    // Built before the memory baseline is read, so that what the encoder uses does not count as
    // growth caused by the viewer.
    const std::vector<uint8_t> vStream = c.Build();
    ASSERT_FALSE(vStream.empty());
    Viewer.Feed(vStream);
    // The whole stream is fed and the peer closed before the clock starts, so no turn waits for
    // bytes that might still come.
    Viewer.ClosePeer();

    // VmHWM only ever rises until it is reset. Without a reset it could hold an earlier peak, from
    // the encoder for example, so the memory check below is skipped then.
    const bool bPeakKnown = ResetPeakResidentSize();
    const int64_t iResidentBefore = StatusKiB("VmRSS");
    const auto tStart = std::chrono::steady_clock::now();
    bool bFailed = false;
    // A turn may succeed without finishing the rectangle, so turns repeat until one fails; the cap
    // ends the loop if none does.
    for (int iTurn = 0; iTurn < 1000 && !bFailed; ++iTurn)
        bFailed = !Viewer.Update();
    EXPECT_TRUE(bFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(20));
    const int64_t iPeak = StatusKiB("VmHWM");
    if (bPeakKnown && iResidentBefore > 0 && iPeak > 0) {
        // Both values are in KiB, so the limit is 64 MiB.
        EXPECT_LT(iPeak - iResidentBefore, 64 * 1024)
            << "peak resident size grew by " << (iPeak - iResidentBefore) << " KiB";
    }
    const std::string sReason = Viewer.Vnc.FailureReason().toStdString();
    EXPECT_NE(sReason.find(c.sReason), std::string::npos) << "reason: " << sReason;
    // The failure has to last: a further turn must not resume in the middle of the broken
    // rectangle.
    EXPECT_FALSE(Viewer.Update());
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique, so two cases must differ in more than punctuation. The cast keeps isalnum defined for
// negative chars.
INSTANTIATE_TEST_SUITE_P(Cases, TightHostile, ::testing::ValuesIn(kCases), [](const auto& Info) {
    std::string s;
    for (const char* p = Info.param.sName; *p; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
});

} // namespace
