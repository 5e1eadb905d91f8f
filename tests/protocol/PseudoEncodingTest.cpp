// The pseudo-encodings of a FramebufferUpdate: the pointer shape (Cursor),
// the remote screen's new size (DesktopSize, ExtendedDesktopSize), the
// desktop's new name (DesktopName), what the render tells the view about
// them, the same bytes with the extensions off, and hostile shapes, sizes
// and names.

#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"
#include "support/ResidentMemory.h"

namespace {

TProtocolExtensions Extensions(bool bLocalCursor, bool bRemoteResize) {
    TProtocolExtensions e;
    e.bLocalCursor = bLocalCursor;
    e.bRemoteResize = bRemoteResize;
    return e;
}

::testing::AssertionResult OpenWith(TMemoryViewer& Viewer, uint16_t iWidth, uint16_t iHeight, int P,
                                    const TProtocolExtensions& e) {
    // Set before Open, so the extensions are already in force when the connection is made.
    Viewer.Vnc.SetExtensions(e);
    return Viewer.Open(iWidth, iHeight, P);
}

// The mask of a shape drawn as rows of '#' (shown) and '.' (not shown).
std::vector<uint8_t> MaskOf(const std::vector<std::string>& vRows) {
    // Each row is padded to whole bytes and the leftmost pixel is the highest bit. "#.#......#"
    // has ten pixels and gives A0 40: x = 9 falls in byte 1 with the bit 0x80 >> 1.
    std::vector<uint8_t> v;
    for (const std::string& sRow : vRows) {
        std::vector<uint8_t> vRow((sRow.size() + 7) / 8, 0);
        for (size_t x = 0; x < sRow.size(); ++x)
            if (sRow[x] == '#')
                vRow[x / 8] |= uint8_t(0x80 >> (x % 8));
        v.insert(v.end(), vRow.begin(), vRow.end());
    }
    return v;
}

// The rectangle's position carries the hot spot, not a place on the screen. The pixels come first
// and the mask after them.
TRfbStreamBuilder& CursorRect(TRfbStreamBuilder& b, uint16_t iHotX, uint16_t iHotY, uint16_t w, uint16_t h,
                              const std::vector<uint32_t>& vValues, const std::vector<uint8_t>& vMask) {
    b.RectHeader(iHotX, iHotY, w, h, RfbEncoding::kCursor);
    for (uint32_t i : vValues)
        b.Pixel(i);
    return b.Bytes(vMask);
}

// The rectangle has no position or size; its data is a 32-bit byte count and the UTF-8 text. The
// encoding is a parameter so that the same bytes can also be sent under an unknown number.
TRfbStreamBuilder& DesktopNameRect(TRfbStreamBuilder& b, const std::string& sUtf8, int32_t iEncoding) {
    b.RectHeader(0, 0, 0, 0, iEncoding).U32(uint32_t(sUtf8.size()));
    return b.Bytes(std::vector<uint8_t>(sUtf8.begin(), sUtf8.end()));
}

// A view that takes the frame's size when told, as the main window's does,
// and counts what the render asks of it.
class THookView : public TViewTarget {
  public:
    // Starts at the engine's present size. The view keeps a reference to the engine, so the viewer
    // has to outlive it.
    explicit THookView(const TVNCProto& Vnc) : FVnc(Vnc), FWidth(Vnc.Width()), FHeight(Vnc.Height()) {}
    int ViewWidth() const override { return FWidth; }
    int ViewHeight() const override { return FHeight; }
    void InvalidateRect(int x, int y, int w, int h) override { vInvalidated.push_back({x, y, w, h}); }
    void FrameResized() override {
        ++iResized;
        // The engine's size must already be the new one when the view hears.
        FWidth = FVnc.Width();
        FHeight = FVnc.Height();
    }
    void CursorShapeChanged() override {
        ++iCursorChanged;
        // Keeps a copy taken at the moment of the call, so a test can compare what the view was
        // able to read just then.
        LastShape = FVnc.CursorShape();
    }
    void DesktopNameChanged() override {
        ++iNameChanged;
        sLastName = FVnc.DesktopName();
    }
    // Resets the counts and the rectangles. The last shape, the last name and the view's size are
    // kept.
    void Clear() {
        iResized = iCursorChanged = iNameChanged = 0;
        vInvalidated.clear();
    }

    int iResized = 0;
    int iCursorChanged = 0;
    int iNameChanged = 0;
    QString sLastName;
    TCursorShape LastShape;
    std::vector<std::array<int, 4>> vInvalidated;

  private:
    const TVNCProto& FVnc;
    int FWidth, FHeight;
};

// Gives neighbouring pixels different colours, so shifted or swapped content shows up. Pattern(1,
// 0) is 0x030507, Pattern(0, 1) is 0x110D0B and Pattern(1, 1) is 0x141212.
uint32_t Pattern(int x, int y) {
    return uint32_t(x * 0x030507 + y * 0x110D0B) & 0xFFFFFF;
}

// A Raw rectangle of the test pattern over the area.
void PatternRect(TRfbStreamBuilder& b, int x, int y, int w, int h) {
    // The colours depend on the position in the frame and not in the rectangle, so a frame painted
    // in several parts can be checked with one formula.
    std::vector<uint32_t> v;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            v.push_back(Pattern(x + i, y + j));
    b.RawRect(uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), v);
}

} // namespace

// --- Cursor ---

TEST(PseudoCursor, TrueColourShapeTakesTheMaskAndForcesOpaque) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 64, 48, 4, Extensions(true, false)));
    // Ten pixels a row: two mask bytes, the second one padded.
    const std::vector<std::string> vRows = {"#.#......#", "##########", ".........."};
    std::vector<uint32_t> vValues;
    for (int i = 0; i < 30; ++i)
        vValues.push_back(0x5A000000u | uint32_t(i * 0x010203)); // a top byte that must not survive
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(2);
    CursorRect(b, 9, 2, 10, 3, vValues, MaskOf(vRows));
    // Comes right after 30 x 4 bytes of pixels and 3 x 2 bytes of mask. It is painted correctly
    // only if the shape's data was consumed to the byte.
    b.RawRect(0, 0, 1, 1, {0x00123456});
    const int64_t iFrames = Viewer.Vnc.FramesReceived();
    ASSERT_TRUE(Viewer.Play(b.Take()));
    // An update counts as one frame however many rectangles it has; this one has two.
    EXPECT_EQ(Viewer.Vnc.FramesReceived(), iFrames + 1);
    EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(0, 0), 0xFF123456u); // the rectangle after the shape

    const TCursorShape& Shape = Viewer.Vnc.CursorShape();
    ASSERT_EQ(Shape.iWidth, 10);
    ASSERT_EQ(Shape.iHeight, 3);
    EXPECT_EQ(Shape.iHotX, 9);
    EXPECT_EQ(Shape.iHotY, 2);
    ASSERT_EQ(Shape.vPixels.size(), 30u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            const size_t i = size_t(y * 10 + x);
            // Shown pixels get 0xFF in place of the 0x5A sent in the top byte. Hidden ones become
            // 0 altogether, colour included, so the last row is all zeros.
            const TAlphaColor Expected = vRows[size_t(y)][size_t(x)] == '#' ? (vValues[i] | 0xFF000000u) : 0u;
            EXPECT_EQ(Shape.vPixels[i], Expected) << x << "," << y;
        }

    // The render tells the view once, and the view reads the shape then.
    THookView View(Viewer.Vnc);
    Viewer.Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iCursorChanged, 1);
    EXPECT_EQ(View.iResized, 0);
    EXPECT_EQ(View.LastShape.vPixels, Shape.vPixels);
    // Nothing has changed since the first render, so a second one must not tell the view again.
    Viewer.Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iCursorChanged, 1);
}

TEST(PseudoCursor, PaletteShapeTakesTheColourTable) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 32, 32, 1, Extensions(true, false)));
    TRfbStreamBuilder b(1);
    // The entries start at index 1 and the high byte of each 16-bit part counts: FF00, 8000, 00FF
    // becomes FF8000 and 1200, 3400, 5600 becomes 123456.
    b.SetColourMapEntries(1, {{0xFF00, 0x8000, 0x00FF}, {0x1200, 0x3400, 0x5600}});
    b.FramebufferUpdate(1);
    // Palette pixels are one byte each. The mask's second row hides the middle pixel, which is why
    // the fifth expected value is 0 although its index 1 has a colour.
    CursorRect(b, 1, 0, 3, 2, {1, 2, 0, 5, 1, 2}, MaskOf({"###", "#.#"}));
    ASSERT_TRUE(Viewer.Play(b.Take()));
    const TCursorShape& Shape = Viewer.Vnc.CursorShape();
    ASSERT_EQ(Shape.iWidth, 3);
    ASSERT_EQ(Shape.iHeight, 2);
    EXPECT_EQ(Shape.iHotX, 1);
    // Entry 0 is opaque black; entry 5 was never set, yet the mask shows it.
    const std::vector<TAlphaColor> vExpected = {0xFFFF8000u, 0xFF123456u, 0xFF000000u,
                                                0xFF000000u, 0u,          0xFF123456u};
    EXPECT_EQ(Shape.vPixels, vExpected);
}

TEST(PseudoCursor, EdgeShapes) {
    struct TCase {
        const char* sName;
        uint16_t iHotX, iHotY, w, h;
        // What the viewer should hold afterwards. A hot spot is clamped to the last pixel, so 40,9
        // in a 4 x 3 shape becomes 3,2. A shape with either side 0 ends up as 0 x 0 with its hot
        // spot at 0,0.
        int iWidth, iHeight, iHotXAfter, iHotYAfter;
    };
    const TCase vCases[] = {
        {"hot spot outside is clamped", 40, 9, 4, 3, 4, 3, 3, 2},
        {"0 x 0 hides the pointer", 0, 0, 0, 0, 0, 0, 0, 0},
        {"0 x 5 hides the pointer", 3, 3, 0, 5, 0, 0, 0, 0},
        {"7 x 0 hides the pointer", 3, 3, 7, 0, 0, 0, 0, 0},
        {"256 x 256 is the largest taken", 255, 255, 256, 256, 256, 256, 255, 255},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TMemoryViewer Viewer;
        ASSERT_TRUE(OpenWith(Viewer, 16, 16, 4, Extensions(true, false)));
        // A shape first, so that an empty one is seen to replace it.
        TRfbStreamBuilder b(4);
        b.FramebufferUpdate(3);
        CursorRect(b, 0, 0, 1, 1, {0xFFFFFF}, {0x80});
        // The data always fits the size given. With a side of 0 there are neither pixels nor mask
        // bytes, while 256 x 256 brings 262144 bytes of pixels and 8192 of mask.
        CursorRect(b, c.iHotX, c.iHotY, c.w, c.h, std::vector<uint32_t>(size_t(c.w) * c.h, 0x00ABCDEF),
                   std::vector<uint8_t>(size_t((c.w + 7) / 8) * c.h, 0xFF));
        b.RawRect(0, 0, 1, 1, {0x00654321});
        ASSERT_TRUE(Viewer.Play(b.Take()));
        const TCursorShape& Shape = Viewer.Vnc.CursorShape();
        EXPECT_EQ(Shape.iWidth, c.iWidth);
        EXPECT_EQ(Shape.iHeight, c.iHeight);
        EXPECT_EQ(Shape.iHotX, c.iHotXAfter);
        EXPECT_EQ(Shape.iHotY, c.iHotYAfter);
        EXPECT_EQ(Shape.vPixels.size(), size_t(c.iWidth) * size_t(c.iHeight));
        // An empty shape has no last pixel, and back() on an empty vector is undefined.
        if (!Shape.vPixels.empty()) {
            EXPECT_EQ(Shape.vPixels.back(), 0xFFABCDEFu);
        }
        EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(0, 0), 0xFF654321u);
        THookView View(Viewer.Vnc);
        Viewer.Vnc.RenderFrameBuffer(&View);
        EXPECT_EQ(View.iCursorChanged, 1); // two shapes in one turn: told once
    }
}

TEST(PseudoCursor, ShapeGoesWithTheExtensionAndTheConnection) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 16, 16, 4, Extensions(true, false)));
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1);
    CursorRect(b, 0, 0, 2, 1, {1, 2}, {0xC0});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    THookView View(Viewer.Vnc);
    Viewer.Vnc.RenderFrameBuffer(&View);
    ASSERT_EQ(View.LastShape.iWidth, 2);

    // Switched off, the server draws the pointer again: the view drops its own.
    Viewer.Vnc.SetExtensions(Extensions(false, false));
    EXPECT_EQ(Viewer.Vnc.CursorShape().iWidth, 0);
    // The shape is gone from the engine at once, but the view hears of it at the next render, as
    // with a shape from the server.
    Viewer.Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iCursorChanged, 2);
    EXPECT_EQ(View.LastShape.iWidth, 0);

    // Switching the extension on again does not bring the old shape back; the server has to send
    // one.
    Viewer.Vnc.SetExtensions(Extensions(true, false));
    CursorRect(b.FramebufferUpdate(1), 0, 0, 2, 1, {1, 2}, {0xC0});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    ASSERT_EQ(Viewer.Vnc.CursorShape().iWidth, 2);
    // Ending the connection drops the shape even though the extension is still on.
    Viewer.Vnc.Disconnect();
    EXPECT_EQ(Viewer.Vnc.CursorShape().iWidth, 0);
}

// --- DesktopSize and ExtendedDesktopSize ---

TEST(PseudoResize, GrowAndShrinkKeepTheOverlapAndRepaintTheWholeView) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 64, 48, 4, Extensions(false, true)));
    TVNCProto& Vnc = Viewer.Vnc;
    THookView View(Vnc);
    TRfbStreamBuilder b(4);
    PatternRect(b.FramebufferUpdate(1), 0, 0, 64, 48);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    Vnc.RenderFrameBuffer(&View);
    // Forgets the calls made for the first picture, so the counts below belong to the resize
    // alone.
    View.Clear();

    // Grow; the rectangle after the new size lies in the new part.
    b.FramebufferUpdate(2).RectHeader(0, 0, 100, 60, RfbEncoding::kDesktopSize);
    // Lies wholly outside the old 64 x 48, so it is painted only if the new size takes effect
    // within the update and not at its end.
    PatternRect(b, 90, 50, 10, 10);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Vnc.Width(), 100);
    EXPECT_EQ(Vnc.Height(), 60);
    // New area starts as opaque black. The two loops then add the old picture, which must survive,
    // and the rectangle sent after the resize.
    TReferenceFrame Expected(100, 60, 0xFF000000u);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            Expected.Set(x, y, Pattern(x, y) | 0xFF000000u);
    for (int y = 50; y < 60; ++y)
        for (int x = 90; x < 100; ++x)
            Expected.Set(x, y, Pattern(x, y) | 0xFF000000u);
    EXPECT_TRUE(FrameEquals(*Vnc.FFrameBuf, Expected));

    Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iResized, 1);
    EXPECT_EQ(View.iCursorChanged, 0);
    // One call for the whole new view takes the place of separate ones for the painted parts.
    ASSERT_EQ(View.vInvalidated.size(), 1u);
    EXPECT_EQ(View.vInvalidated[0], (std::array<int, 4>{0, 0, 100, 60}));
    View.Clear();
    Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iResized, 0);
    EXPECT_TRUE(View.vInvalidated.empty());

    // Shrink through ExtendedDesktopSize, twice in one turn: the view hears once.
    const std::vector<TRemoteScreen> vScreens = {{7, 0, 0, 30, 30, 0}, {9, 30, 0, 10, 20, 1}};
    b.FramebufferUpdate(1).ExtendedDesktopSizeRect(0, 0, 50, 50, {});
    // The first two numbers are the reason and the status. This second size and its screens
    // replace those of the update before, which named no screens at all.
    b.FramebufferUpdate(1).ExtendedDesktopSizeRect(2, 0, 40, 30, vScreens);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Vnc.Width(), 40);
    EXPECT_EQ(Vnc.Height(), 30);
    EXPECT_EQ(Vnc.RemoteScreens(), vScreens);
    // 40 x 30 lies inside the first 64 x 48 picture, so after both steps each pixel must still be
    // the pattern sent at the beginning.
    TReferenceFrame Shrunk(40, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            Shrunk.Set(x, y, Pattern(x, y) | 0xFF000000u);
    EXPECT_TRUE(FrameEquals(*Vnc.FFrameBuf, Shrunk));
    Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iResized, 1);
    ASSERT_EQ(View.vInvalidated.size(), 1u);
    EXPECT_EQ(View.vInvalidated[0], (std::array<int, 4>{0, 0, 40, 30}));
}

TEST(PseudoResize, UnchangedOrRefusedSizesChangeNothing) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 64, 48, 4, Extensions(false, true)));
    TVNCProto& Vnc = Viewer.Vnc;
    THookView View(Vnc);
    Vnc.RenderFrameBuffer(&View);
    View.Clear();
    // Kept to compare addresses: an unchanged size must leave the same bitmap in place, not swap
    // it for an equal new one.
    const TFrameBitmap* pFrame = Vnc.FFrameBuf.get();

    // The answer to the announcement: the size the frame has, one screen.
    const std::vector<TRemoteScreen> vOne = {{1, 0, 0, 64, 48, 0}};
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).ExtendedDesktopSizeRect(0, 0, 64, 48, vOne);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Vnc.FFrameBuf.get(), pFrame);
    EXPECT_EQ(Vnc.RemoteScreens(), vOne);

    // A change refused (status 3): neither the size nor the screens move.
    b.FramebufferUpdate(1).ExtendedDesktopSizeRect(1, 3, 200, 100, {{2, 0, 0, 200, 100, 0}});
    // The older DesktopSize with the present size must be just as much without effect.
    b.FramebufferUpdate(1).RectHeader(0, 0, 64, 48, RfbEncoding::kDesktopSize);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Vnc.Width(), 64);
    EXPECT_EQ(Vnc.Height(), 48);
    EXPECT_EQ(Vnc.FFrameBuf.get(), pFrame);
    Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iResized, 0);
    EXPECT_TRUE(View.vInvalidated.empty());
}

TEST(PseudoResize, ZeroSizeIsAnEmptyFrameAsAfterServerInit) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 16, 16, 1, Extensions(false, true)));
    TVNCProto& Vnc = Viewer.Vnc;
    TRfbStreamBuilder b(1);
    // Width and height are kept as sent, 0 and 30, although there is no pixel to store.
    b.FramebufferUpdate(2).RectHeader(0, 0, 0, 30, RfbEncoding::kDesktopSize);
    b.RawRect(0, 0, 4, 4, std::vector<uint32_t>(16, 1)); // read, painted nowhere
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Vnc.Width(), 0);
    EXPECT_EQ(Vnc.Height(), 30);
    ASSERT_NE(Vnc.FFrameBuf, nullptr);
    EXPECT_EQ(Vnc.FFrameBuf->Width(), 0);
    EXPECT_TRUE(Vnc.FFrameBuf->Image().isNull());

    // Growing from the empty frame has no overlap to keep, so all of the new picture is opaque
    // black.
    b.FramebufferUpdate(1).RectHeader(0, 0, 8, 8, RfbEncoding::kDesktopSize);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_TRUE(FrameEquals(*Vnc.FFrameBuf, TReferenceFrame(8, 8, 0xFF000000u)));
}

// --- extensions off ---

// With its extension off, a pseudo-encoding is an encoding never asked for:
// its header is consumed and its data, if any, is read as whatever follows.
// The oracle is the same stream with a number no viewer knows in its place.
// --- DesktopName ---

TEST(PseudoDesktopName, NewNameReachesTheViewOnceAndLaterRectanglesStillCount) {
    TProtocolExtensions e;
    e.bDesktopName = true;
    TMemoryViewer Viewer;
    ASSERT_TRUE(OpenWith(Viewer, 64, 48, 4, e));
    THookView View(Viewer.Vnc);
    Viewer.Vnc.RenderFrameBuffer(&View);
    View.Clear();
    struct TCase {
        const char* sWhat;
        std::string sUtf8;
        QString sExpected;
        // How often the view should hear of the name. The rows share one connection and their
        // order counts: the second repeats the first row's name and so must give no notice.
        int iNotices;
    } vCases[] = {
        {"UTF-8 name", "B\xC3\xBCro \xE2\x80\x93 2", QStringLiteral("B\u00FCro \u2013 2"), 1},
        {"the same name again", "B\xC3\xBCro \xE2\x80\x93 2", QStringLiteral("B\u00FCro \u2013 2"), 0},
        {"empty name", "", QString(), 1},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sWhat);
        TRfbStreamBuilder b(4);
        DesktopNameRect(b.FramebufferUpdate(2), c.sUtf8, RfbEncoding::kDesktopName);
        // Follows the name directly, so a text read too long or too short would spoil this pixel.
        b.RawRect(0, 0, 1, 1, {0x00ABCDEF});
        ASSERT_TRUE(Viewer.Play(b.Take()));
        EXPECT_EQ(Viewer.Vnc.DesktopName(), c.sExpected);
        EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(0, 0), 0xFFABCDEFu);
        Viewer.Vnc.RenderFrameBuffer(&View);
        EXPECT_EQ(View.iNameChanged, c.iNotices);
        if (c.iNotices > 0) {
            EXPECT_EQ(View.sLastName, c.sExpected);
        }
        // Sets the count back, so iNotices holds for one row and not for the sum so far.
        View.Clear();
    }
    // Switched off, a name the server sent before it read the new list is
    // read and left.
    Viewer.Vnc.SetExtensions(TProtocolExtensions{});
    TRfbStreamBuilder b(4);
    DesktopNameRect(b.FramebufferUpdate(1), "late", RfbEncoding::kDesktopName);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    EXPECT_EQ(Viewer.Vnc.DesktopName(), QString());
    Viewer.Vnc.RenderFrameBuffer(&View);
    EXPECT_EQ(View.iNameChanged, 0);
}

TEST(PseudoOff, SameBytesBehaveAsAnEncodingNeverAskedFor) {
    constexpr int32_t kUnknown = 0x7E57AB1E;
    struct TCase {
        const char* sName;
        TProtocolExtensions Ext;
        // A plain function pointer, so the lambdas below capture nothing. Each gets all four
        // numbers and uses the one it is about, which lets the same bytes be built with the real
        // number and with the unknown one.
        std::vector<uint8_t> (*Build)(int32_t iCursor, int32_t iDesktopSize, int32_t iExtended,
                                      int32_t iName);
    };
    const TCase vCases[] = {
        {"cursor with data, all off", Extensions(false, false),
         [](int32_t iCursor, int32_t, int32_t, int32_t) {
             // The data reads as Bells when not taken as a shape.
             TRfbStreamBuilder b(4);
             b.FramebufferUpdate(1).RectHeader(0, 0, 2, 2, iCursor);
             // As a shape this would be four pixels of four bytes and two mask rows of one byte.
             // Read as messages it is 18 Bells of one byte each, so the stream stays in step for
             // the update after it.
             b.Bytes(std::vector<uint8_t>(2 * 2 * 4 + 2, 2));
             b.FramebufferUpdate(1).RawRect(0, 0, 1, 1, {0x112233});
             return b.Take();
         }},
        {"desktop size, resize off, cursor on", Extensions(true, false),
         [](int32_t, int32_t iDesktopSize, int32_t, int32_t) {
             TRfbStreamBuilder b(4);
             // Paints the last pixel of the 64 x 48 frame, which has to be still there and the
             // same size.
             b.FramebufferUpdate(2).RectHeader(0, 0, 100, 80, iDesktopSize).RawRect(63, 47, 1, 1, {0x445566});
             return b.Take();
         }},
        {"extended desktop size, all off", Extensions(false, false),
         [](int32_t, int32_t, int32_t iExtended, int32_t) {
             TRfbStreamBuilder b(4);
             b.FramebufferUpdate(1).RectHeader(0, 0, 30, 20, iExtended);
             b.Bytes(std::vector<uint8_t>(4 + 16, 2)); // 2 screens, as it were; or Bells
             b.FramebufferUpdate(1).RawRect(5, 5, 1, 1, {0x778899});
             return b.Take();
         }},
        {"cursor, resize on", Extensions(false, true),
         [](int32_t iCursor, int32_t, int32_t, int32_t) {
             TRfbStreamBuilder b(4);
             // One pixel and one mask byte, or five Bells when the shape is not taken.
             b.FramebufferUpdate(1).RectHeader(0, 0, 1, 1, iCursor).U32(0x02020202).U8(2);
             return b.Take();
         }},
        {"desktop name, cursor and resize on", Extensions(true, true),
         [](int32_t, int32_t, int32_t, int32_t iName) {
             TRfbStreamBuilder b(4);
             // Read as messages, the length bytes 0, 0, 0, 2 begin an update of two rectangles,
             // which swallows the start of the real update behind it. What counts is that both
             // viewers read it the same way.
             DesktopNameRect(b.FramebufferUpdate(1), "\x02\x02", iName);
             b.FramebufferUpdate(1).RawRect(7, 7, 1, 1, {0x13579B});
             return b.Take();
         }},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.sName);
        TMemoryViewer Pseudo, Unknown;
        ASSERT_TRUE(OpenWith(Pseudo, 64, 48, 4, c.Ext));
        ASSERT_TRUE(OpenWith(Unknown, 64, 48, 4, c.Ext));
        Pseudo.Feed(c.Build(RfbEncoding::kCursor, RfbEncoding::kDesktopSize,
                            RfbEncoding::kExtendedDesktopSize, RfbEncoding::kDesktopName));
        Unknown.Feed(c.Build(kUnknown, kUnknown, kUnknown, kUnknown));
        // The results are compared turn by turn, so both viewers must also fail or succeed at the
        // same point, not just end up alike.
        for (int iTurn = 0; iTurn < 4; ++iTurn)
            EXPECT_EQ(Pseudo.Update(), Unknown.Update());
        // Equal counts show that both viewers consumed the stream to the same place.
        EXPECT_EQ(Pseudo.Vnc.BytesReceived(), Unknown.Vnc.BytesReceived());
        EXPECT_EQ(Pseudo.Vnc.FramesReceived(), Unknown.Vnc.FramesReceived());
        EXPECT_EQ(Pseudo.Vnc.Width(), 64);
        EXPECT_EQ(Pseudo.Vnc.Height(), 48);
        EXPECT_EQ(Pseudo.Vnc.CursorShape().iWidth, 0);
        EXPECT_EQ(Pseudo.Vnc.DesktopName(), QStringLiteral("memory"));
        EXPECT_TRUE(FrameEquals(*Pseudo.Vnc.FFrameBuf, TReferenceFrame::FromBitmap(*Unknown.Vnc.FFrameBuf)));
        THookView View(Pseudo.Vnc);
        Pseudo.Vnc.RenderFrameBuffer(&View);
        // The counts never go below 0, so a sum of 0 means that none of the three calls was made.
        EXPECT_EQ(View.iResized + View.iCursorChanged + View.iNameChanged, 0);
    }
}

// --- hostile input ---

namespace {

struct TPseudoHostileCase {
    const char* sName;
    int P;
    const char* sReason; // a part of the failure reason
    std::vector<uint8_t> (*Build)(int P);
};

// GoogleTest finds this through the argument's namespace and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const TPseudoHostileCase& c, std::ostream* os) {
    *os << c.sName;
}

std::vector<uint8_t> Filler(size_t n) {
    return std::vector<uint8_t>(n, 0x01);
}

const TPseudoHostileCase kHostileCases[] = {
    {"cursor 65535 x 65535", 4, "pointer shape of 65535 x 65535 pixels",
     [](int P) {
         TRfbStreamBuilder b(P);
         // The shape would need about 16 GiB of pixels and just 4 MiB follow, so the size has to
         // be refused from the header, before memory is taken for it.
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 65535, RfbEncoding::kCursor).Bytes(Filler(4 << 20));
         return b.Take();
     }},
    {"cursor 257 x 1 palette", 1, "pointer shape of 257 x 1 pixels",
     [](int P) {
         TRfbStreamBuilder b(P);
         // One pixel wider than the largest shape taken. The shape would need 257 + 33 bytes and
         // 1000 follow, so missing data cannot be the cause of the failure.
         b.FramebufferUpdate(1).RectHeader(0, 0, 257, 1, RfbEncoding::kCursor).Bytes(Filler(1000));
         return b.Take();
     }},
    {"cursor cut short", 4, "closed the connection",
     [](int P) {
         TRfbStreamBuilder b(P);
         // All 160000 bytes of pixels are there, but the 25 x 200 bytes of mask are missing. The
         // pixels alone must not become a shape.
         b.FramebufferUpdate(1).RectHeader(0, 0, 200, 200, RfbEncoding::kCursor).Bytes(Filler(200 * 200 * 4));
         return b.Take(); // the mask never comes
     }},
    {"extended desktop size with 255 screens", 4, "255 screens",
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 64, 48, RfbEncoding::kExtendedDesktopSize);
         // All 255 entries of 16 bytes follow, so it is the number of screens that is refused and
         // not a short message.
         b.U8(255).U8(0).U8(0).U8(0).Bytes(Filler(255 * 16));
         return b.Take();
     }},
    {"desktop size 65535 x 65535", 4,
     "The remote screen of 65535 x 65535 pixels is larger than this viewer can show",
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 65535, 65535, RfbEncoding::kDesktopSize);
         return b.Take();
     }},
    {"desktop name of 4 GiB", 4, "desktop name of 4294967295 bytes",
     [](int P) {
         TRfbStreamBuilder b(P);
         // No text follows the length; the failure has to come from the number itself.
         b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kDesktopName).U32(0xFFFFFFFF);
         return b.Take();
     }},
    {"desktop name one byte over the bound", 4, "desktop name of 1048577 bytes",
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kDesktopName);
         // The text is sent in full, so the bound is what refuses it: 1048576 bytes are allowed
         // and this is one more.
         b.U32(TVNCProto::kMaxTextLength + 1).Bytes(Filler(TVNCProto::kMaxTextLength + 1));
         return b.Take();
     }},
    {"desktop name cut short", 4, "closed the connection",
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kDesktopName).U32(100).Bytes(Filler(60));
         return b.Take();
     }},
    {"extended desktop size 16385 x 16384", 1,
     "The remote screen of 16385 x 16384 pixels is larger than this viewer can show",
     [](int P) {
         TRfbStreamBuilder b(P);
         b.FramebufferUpdate(1).RectHeader(0, 0, 16385, 16384, RfbEncoding::kExtendedDesktopSize);
         // The single screen entry matches the announced size, so the size alone is at fault. It
         // is one column more than 16384 x 16384.
         b.U8(1).U8(0).U8(0).U8(0).U32(0).U16(0).U16(0).U16(16385).U16(16384).U32(0);
         return b.Take();
     }},
};

} // namespace

class PseudoHostile : public ::testing::TestWithParam<TPseudoHostileCase> {};

TEST_P(PseudoHostile, FailsTheUpdateWithAReasonAndBoundedMemory) {
    const TPseudoHostileCase& c = GetParam();
    TMemoryViewer Viewer;
    TProtocolExtensions e = Extensions(true, true);
    // With all three extensions on, each case's rectangle is really taken up; switched off, its
    // data would be read as the next messages.
    e.bDesktopName = true;
    ASSERT_TRUE(OpenWith(Viewer, 64, 48, c.P, e));
    TRfbStreamBuilder b(c.P);
    PatternRect(b.FramebufferUpdate(1), 0, 0, 64, 48);
    ASSERT_TRUE(Viewer.Play(b.Take()));
    // A copy and not a reference, because the failed update works on the live bitmap.
    const TReferenceFrame Before = TReferenceFrame::FromBitmap(*Viewer.Vnc.FFrameBuf);
    Viewer.Feed(c.Build(c.P));
    // After the fed bytes the viewer meets the end of the connection, so the cases that are cut
    // short fail instead of waiting for more.
    Viewer.ClosePeer();

    // Measured after feeding, so the test's own stream is already part of the starting size and
    // the growth is down to decoding. If the peak cannot be reset, the memory check is left out.
    const bool bPeakKnown = ResetPeakResidentSize();
    const int64_t iResidentBefore = StatusKiB("VmRSS");
    bool bFailed = false;
    // The failure need not come in the first turn. The limit keeps the loop from running on if it
    // never comes.
    for (int iTurn = 0; iTurn < 10000 && !bFailed; ++iTurn)
        bFailed = !Viewer.Update();
    EXPECT_TRUE(bFailed);
    const int64_t iPeak = StatusKiB("VmHWM");
    if (bPeakKnown && iResidentBefore > 0 && iPeak > 0) {
        // The values are in KiB, so the bound is 64 MiB.
        EXPECT_LT(iPeak - iResidentBefore, 64 * 1024)
            << "peak resident size grew by " << (iPeak - iResidentBefore) << " KiB";
    }
    EXPECT_NE(Viewer.Vnc.FailureReason().toStdString().find(c.sReason), std::string::npos)
        << Viewer.Vnc.FailureReason().toStdString();
    // Nothing of the refused rectangle took effect.
    EXPECT_EQ(Viewer.Vnc.Width(), 64);
    EXPECT_EQ(Viewer.Vnc.Height(), 48);
    EXPECT_EQ(Viewer.Vnc.CursorShape().iWidth, 0);
    EXPECT_EQ(Viewer.Vnc.DesktopName(), QStringLiteral("memory"));
    // The picture painted before the hostile rectangle must still be there pixel for pixel.
    EXPECT_TRUE(FrameEquals(*Viewer.Vnc.FFrameBuf, Before));
    // Once an update has failed, the next one must fail too; the viewer does not carry on in the
    // middle of the stream.
    EXPECT_FALSE(Viewer.Update());
}

// GoogleTest takes only letters, digits and underscores in these names, so "cursor 257 x 1
// palette" becomes cursor_257_x_1_palette. The results have to stay different from case to case.
INSTANTIATE_TEST_SUITE_P(Cases, PseudoHostile, ::testing::ValuesIn(kHostileCases), [](const auto& Info) {
    std::string s;
    for (const char* p = Info.param.sName; *p; ++p)
        s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
});
