// Handing the frame to the user interface: the repaint request and the PNG
// snapshot.

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include "DecodeTestSupport.h"

namespace {

class TRecordingView : public TViewTarget {
  public:
    TRecordingView(int iWidth, int iHeight) : FWidth(iWidth), FHeight(iHeight) {}
    int ViewWidth() const override { return FWidth; }
    int ViewHeight() const override { return FHeight; }
    void InvalidateRect(int x, int y, int w, int h) override { vCalls.push_back({x, y, w, h}); }
    std::vector<std::array<int, 4>> vCalls;

  private:
    int FWidth, FHeight;
};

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
            ASSERT_EQ(View.vCalls.size(), 1u);
            EXPECT_EQ(View.vCalls[0], (std::array<int, 4>{0, 0, c.w, c.h}));
        } else {
            EXPECT_TRUE(View.vCalls.empty());
        }
    }
    EXPECT_TRUE(Vnc.RenderFrameBuffer(nullptr));
}

TEST(SaveFrameBufToStream, FailsWithoutAFrame) {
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
    Buffer.write("prefix", 6);
    ASSERT_TRUE(Viewer.Vnc.SaveFrameBufToStream(Buffer));
    const QByteArray vAll = Buffer.data();
    ASSERT_GT(vAll.size(), 6 + 8);
    EXPECT_EQ(vAll.left(6), QByteArray("prefix"));
    EXPECT_EQ(vAll.mid(6, 8), QByteArray("\x89PNG\r\n\x1A\n", 8));

    QImage Decoded;
    ASSERT_TRUE(Decoded.loadFromData(vAll.mid(6), "png"));
    Decoded = Decoded.convertToFormat(QImage::Format_ARGB32);
    const TFrameBitmap& Frame = *Viewer.Vnc.FFrameBuf;
    ASSERT_EQ(Decoded.width(), 1024);
    ASSERT_EQ(Decoded.height(), 768);
    size_t iDiffering = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            iDiffering += Decoded.pixel(x, y) != Frame.Pixel(x, y);
    EXPECT_EQ(iDiffering, 0u);
    EXPECT_EQ(Frame.Pixel(100, 50), 0u) << "the never-set index must stay transparent";
}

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
