// Handing the frame to the user interface: the repaint request, the picture
// of the frame and the PNG snapshot.

#include <functional>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

// A view that paints nothing: it notes each repaint request and counts finished renders, so a test
// can compare exactly what RenderFrameBuffer asked for. Its size can be changed between two
// renders to play a window being resized.
class TRecordingView : public TViewTarget {
  public:
    TRecordingView(int iWidth, int iHeight) : FWidth(iWidth), FHeight(iHeight) {}
    int ViewWidth() const override { return FWidth; }
    int ViewHeight() const override { return FHeight; }
    void InvalidateRect(int x, int y, int w, int h) override { vCalls.push_back({x, y, w, h}); }
    void RenderDone() override { ++iRendersDone; }
    int iRendersDone = 0;
    void Resize(int iWidth, int iHeight) {
        FWidth = iWidth;
        FHeight = iHeight;
    }
    // Requests in call order, each as x, y, w, h. They pile up over renders, so a test clears them
    // before the render it wants to look at on its own.
    std::vector<std::array<int, 4>> vCalls;

  private:
    int FWidth, FHeight;
};

// An empty view is no failure: the call still returns true and merely requests no repaint. One
// zero side is enough to make a view empty, hence the 0x50 and 50x0 cases beside 0x0.
TEST(RenderFrameBuffer, InvalidatesTheWholeViewUnlessItIsEmpty) {
    struct TCase {
        int w, h;
        bool bInvalidated;
    };
    const TCase vCases[] = {{1024, 768, true}, {1, 1, true}, {0, 0, false}, {0, 50, false}, {50, 0, false}};
    TVNCProto Vnc; // no connection and no frame needed
    for (const TCase& c : vCases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        TRecordingView View(c.w, c.h);
        EXPECT_TRUE(Vnc.RenderFrameBuffer(&View));
        if (c.bInvalidated) {
            // Has to be the fatal check, as the next line indexes the first request.
            ASSERT_EQ(View.vCalls.size(), 1u);
            EXPECT_EQ(View.vCalls[0], (std::array<int, 4>{0, 0, c.w, c.h}));
        } else {
            EXPECT_TRUE(View.vCalls.empty());
        }
    }
    // No view at all is accepted in the same way as an empty one.
    EXPECT_TRUE(Vnc.RenderFrameBuffer(nullptr));
}

using TCalls = std::vector<std::array<int, 4>>;

// After a turn, the view is asked to repaint what the turn painted (cut to
// the frame and to the view), or everything after a connect, a full request,
// a colour-table change or a resize, and nothing when nothing was painted.
TEST(RenderFrameBuffer, InvalidatesWhatTheTurnPaintedOrEverythingWhenTheFrameChangedMeaning) {
    // Turn does whatever should happen between two renders, and vExpected lists the requests the
    // second render must make, in order. P is the pixel size the viewer is opened with, and a
    // builder in Turn has to use the same.
    struct TCase {
        const char* szName;
        int P;
        std::function<void(TMemoryViewer&, TRecordingView&)> Turn;
        TCalls vExpected;
    };
    // A fatal assertion here leaves only this lambda, not the test; the failure is still recorded.
    auto Stream = [](TMemoryViewer& Viewer, const TRfbStreamBuilder& b) {
        ASSERT_TRUE(Viewer.Play(b.Data()));
    };
    // Exactly the pixels of one 10 x 10 raw rectangle.
    const std::vector<uint32_t> vRaw(100, 0x00ABCDEFu);
    const TCase vCases[] = {
        {"a turn with nothing", 4, [](TMemoryViewer& v, TRecordingView&) { ASSERT_TRUE(v.Update()); }, {}},
        {"raw, copy and RRE, the last cut to the frame",
         4,
         [&](TMemoryViewer& v, TRecordingView&) {
             TRfbStreamBuilder b;
             // The frame is 64 x 48, so of the RRE rectangle at (60, 40) only 64 - 60 = 4 columns
             // and 48 - 40 = 8 rows are left to repaint.
             b.FramebufferUpdate(3)
                 .RawRect(2, 3, 10, 10, vRaw)
                 .CopyRect(40, 30, 10, 10, 0, 0)
                 .RRERect(60, 40, 10, 10, 0x112233, {{0x445566, 1, 1, 2, 2}});
             Stream(v, b);
         },
         {{2, 3, 10, 10}, {40, 30, 10, 10}, {60, 40, 4, 8}}},
        {"cut to a smaller view",
         4,
         [&](TMemoryViewer& v, TRecordingView& View) {
             View.Resize(50, 40);
             ASSERT_TRUE(v.Vnc.RenderFrameBuffer(&View)); // the resize repaints everything
             View.vCalls.clear();
             TRfbStreamBuilder b;
             // In the 50 x 40 view the first rectangle keeps 5 x 5 pixels. The second starts at x
             // = 52, inside the frame but right of the view, so it must give no request at all
             // rather than an empty one.
             b.FramebufferUpdate(2).RawRect(45, 35, 10, 10, vRaw).RawRect(52, 2, 10, 10, vRaw);
             Stream(v, b);
         },
         {{45, 35, 5, 5}}},
        {"a hextile rectangle and the reach of its last tiles",
         4,
         [&](TMemoryViewer& v, TRecordingView&) {
             TRfbStreamBuilder b;
             // The only tile has a background and no subrectangles, yet the expected box is wider
             // than the rectangle: it runs from 8 to 54 across, 30 past the rectangle's right
             // edge, and down to the frame's bottom at 4 + 44 = 48. The box thus allows for how
             // far a tile could reach, not for what this one painted.
             b.FramebufferUpdate(1).HextileRect(8, 4, 16, 16, {{2, {}, 0x0000FF, 0, {}}});
             Stream(v, b);
         },
         {{8, 4, 46, 44}}},
        {"many rectangles merge into one box",
         4,
         [&](TMemoryViewer& v, TRecordingView&) {
             TRfbStreamBuilder b;
             b.FramebufferUpdate(20);
             // The last pixel lies at (3 + 2 * 19, 5 + 19) = (41, 24), so the box around all 20 is
             // 39 wide and 20 high, though most of it was not painted.
             for (uint16_t i = 0; i < 20; ++i)
                 b.RawRect(uint16_t(3 + 2 * i), uint16_t(5 + i), 1, 1, {0x10203});
             Stream(v, b);
         },
         {{3, 5, 39, 20}}},
        {"a full request",
         4,
         [](TMemoryViewer& v, TRecordingView&) { ASSERT_TRUE(v.Vnc.UpdateFrameBuffer(0, 0, 64, 48, false)); },
         {{0, 0, 64, 48}}},
        {"a colour-table change",
         1,
         [&](TMemoryViewer& v, TRecordingView&) {
             // No rectangle is sent: new colours alone must repaint the whole view, as pixels
             // already shown may look different.
             TRfbStreamBuilder b(1);
             b.SetColourMapEntries(3, {{1, 2, 3}});
             Stream(v, b);
         },
         {{0, 0, 64, 48}}},
        {"a resize", 4, [](TMemoryViewer&, TRecordingView& View) { View.Resize(70, 50); }, {{0, 0, 70, 50}}},
    };
    for (const TCase& c : vCases) {
        SCOPED_TRACE(c.szName);
        TMemoryViewer Viewer;
        ASSERT_TRUE(Viewer.Open(64, 48, c.P));
        TRecordingView View(64, 48);
        ASSERT_TRUE(Viewer.Vnc.RenderFrameBuffer(&View));
        // Connecting itself asks for a full repaint. This render uses that up, so that the next
        // one shows only the effect of Turn.
        EXPECT_EQ(View.vCalls, (TCalls{{0, 0, 64, 48}})) << "the first render after connect";
        View.vCalls.clear();
        c.Turn(Viewer, View);
        // Read after Turn, because the smaller-view case renders once inside its own Turn.
        const int iRendersBefore = View.iRendersDone;
        EXPECT_TRUE(Viewer.Vnc.RenderFrameBuffer(&View));
        EXPECT_EQ(View.vCalls, c.vExpected);
        // What was rendered is not rendered again.
        View.vCalls.clear();
        ASSERT_TRUE(Viewer.Update());
        EXPECT_TRUE(Viewer.Vnc.RenderFrameBuffer(&View));
        EXPECT_EQ(View.vCalls, TCalls{});
        EXPECT_EQ(View.iRendersDone, iRendersBefore + 2) << "each render ends with RenderDone";
    }
}

TEST(SaveFrameBufToStream, FailsWithoutAFrame) {
    // The device is open and writable, so only the absent frame can make the save fail.
    TVNCProto Vnc;
    QBuffer Buffer;
    ASSERT_TRUE(Buffer.open(QIODevice::WriteOnly));
    EXPECT_FALSE(Vnc.SaveFrameBufToStream(Buffer));
    EXPECT_EQ(Buffer.size(), 0);
}

TEST(SaveFrameBufToStream, WritesThePngAtTheCurrentPositionAndItDecodesToTheFrame) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(1024, 768, 1));
    // Opaque colours, a transparent never-set index (200) and a gradient.
    std::vector<uint32_t> vIndices(size_t(300) * 200);
    // Indices run from 0 to 149 and have a colour below, except at every seventh pixel, which gets
    // 200. Pixel 0 is one of those, which the last check relies on.
    for (size_t i = 0; i < vIndices.size(); ++i)
        vIndices[i] = uint32_t(i % 7 == 0 ? 200 : i % 150);
    std::vector<TRfbColour16> vColours;
    for (int i = 0; i < 150; ++i)
        vColours.push_back({uint16_t(i * 400), uint16_t(65535 - i * 400), uint16_t(i * 97)});
    TRfbStreamBuilder b(1);
    b.SetColourMapEntries(0, vColours)
        .FramebufferUpdate(2)
        .RawRect(100, 50, 300, 200, vIndices)
        .RRERect(700, 500, 300, 250, 3, {{9, 10, 10, 50, 50}});
    ASSERT_TRUE(Viewer.Play(b.Take()));

    QBuffer Buffer;
    ASSERT_TRUE(Buffer.open(QIODevice::ReadWrite));
    // Moves the device's position to 6, so a save that went back to the start would overwrite
    // these bytes.
    Buffer.write("prefix", 6);
    ASSERT_TRUE(Viewer.Vnc.SaveFrameBufToStream(Buffer));
    const QByteArray vAll = Buffer.data();
    ASSERT_GT(vAll.size(), 6 + 8);
    EXPECT_EQ(vAll.left(6), QByteArray("prefix"));
    EXPECT_EQ(vAll.mid(6, 8), QByteArray("\x89PNG\r\n\x1A\n", 8));

    QImage Decoded;
    ASSERT_TRUE(Decoded.loadFromData(vAll.mid(6), "png"));
    // Brings the decoded picture to 32-bit ARGB whatever format the PNG reader chose, so alpha is
    // compared too.
    Decoded = Decoded.convertToFormat(QImage::Format_ARGB32);
    const TFrameBitmap& Frame = *Viewer.Vnc.FFrameBuf;
    ASSERT_EQ(Decoded.width(), 1024);
    ASSERT_EQ(Decoded.height(), 768);
    // Counted, so a wrong picture gives one failure instead of up to 1024 * 768.
    size_t iDiffering = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            iDiffering += Decoded.pixel(x, y) != Frame.Pixel(x, y);
    EXPECT_EQ(iDiffering, 0u);
    // The comparison above would also pass if frame and PNG were both wrongly opaque here, hence a
    // fixed value.
    EXPECT_EQ(Frame.Pixel(100, 50), 0u) << "the never-set index must stay transparent";
}

TEST(FrameBufImage, IsTheFrameAsItWasWhateverIsPaintedLater) {
    EXPECT_TRUE(TVNCProto().FrameBufImage().isNull());
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(64, 32, 4));
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RRERect(0, 0, 64, 32, 0x00123456, {{0x00ABCDEF, 10, 5, 20, 10}});
    ASSERT_TRUE(Viewer.Play(b.Take()));

    const QImage Shot = Viewer.Vnc.FrameBufImage();
    ASSERT_EQ(Shot.size(), QSize(64, 32));
    EXPECT_EQ(Shot.format(), QImage::Format_ARGB32);
    size_t iDiffering = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            iDiffering += Shot.pixel(x, y) != Viewer.Vnc.FFrameBuf->Pixel(x, y);
    EXPECT_EQ(iDiffering, 0u);

    // Painted over, also by rows received straight into the frame's pixels.
    b.FramebufferUpdate(2)
        .RawRect(0, 0, 64, 32, std::vector<uint32_t>(size_t(64) * 32, 0x00FF0000))
        .RRERect(0, 0, 4, 4, 0x0000FF00, {});
    ASSERT_TRUE(Viewer.Play(b.Take()));
    // Proves the frame really changed; without it the checks on the older image would show
    // nothing.
    EXPECT_EQ(Viewer.Vnc.FFrameBuf->Pixel(30, 20), 0xFFFF0000u);
    EXPECT_EQ(Shot.pixel(0, 0), 0xFF123456u);
    EXPECT_EQ(Shot.pixel(10, 5), 0xFFABCDEFu);
    // Just outside the subrectangle, which covers x 10 to 29 and y 5 to 14, so this is the old
    // background.
    EXPECT_EQ(Shot.pixel(30, 20), 0xFF123456u);
    EXPECT_EQ(Viewer.Vnc.FrameBufImage().pixel(30, 20), 0xFFFF0000u);
    // Green, not red: the RRE rectangle comes after the raw one in the update and paints over its
    // corner.
    EXPECT_EQ(Viewer.Vnc.FrameBufImage().pixel(0, 0), 0xFF00FF00u);
}

// Here a frame exists, so the failure comes from the device: one never opened, then one open only
// for reading, whose bytes must stay as they were.
TEST(SaveFrameBufToStream, FailsOnADeviceThatCannotBeWritten) {
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(8, 8, 4));
    QBuffer Closed;
    EXPECT_FALSE(Viewer.Vnc.SaveFrameBufToStream(Closed));
    QByteArray vBytes("data");
    QBuffer ReadOnly(&vBytes);
    ASSERT_TRUE(ReadOnly.open(QIODevice::ReadOnly));
    EXPECT_FALSE(Viewer.Vnc.SaveFrameBufToStream(ReadOnly));
    EXPECT_EQ(vBytes, QByteArray("data"));
}

} // namespace
