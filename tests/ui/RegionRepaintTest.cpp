// The view repaints only what each update turn painted; what the window
// shows must still be the frame, pixel for pixel, after every turn: areas
// copied out of and into the visible part, a colour-table change that gives
// every pixel another colour, a scroll, and turns that paint nothing.
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "MainWindowFixture.h"
#include "tests/protocol/DecodeTestSupport.h"
#include "ui/Viewport.h"

namespace {

using namespace uitest;

constexpr int kFrameW = 96;
constexpr int kFrameH = 72;
constexpr int kViewW = 60;
constexpr int kViewH = 40;

std::vector<TRfbColour16> Palette(int iShift) {
    std::vector<TRfbColour16> v;
    for (int i = 0; i < 32; ++i)
        v.push_back({uint16_t(((i * 37 + iShift) & 255) << 8), uint16_t(((i * 91) & 255) << 8),
                     uint16_t(((i * 13 + 2 * iShift) & 255) << 8)});
    return v;
}

TEST(RegionRepaint, TheWindowShowsTheFrameAfterEveryTurn) {
    App();
    TMemoryViewer Viewer;
    ASSERT_TRUE(Viewer.Open(kFrameW, kFrameH, 1));

    // The panel inside a scroll area that shows only part of it, painted the
    // way the main window paints it.
    QScrollArea Area;
    Area.setFrameShape(QFrame::NoFrame);
    Area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* pPanel = new TViewport;
    pPanel->setFixedSize(kFrameW, kFrameH);
    pPanel->FrameSource = [&] { return &Viewer.Vnc.FFrameBuf->Image(); };
    Area.setWidget(pPanel);
    Area.resize(kViewW, kViewH);
    Area.show();
    ASSERT_TRUE(WaitExposed(&Area));
    Area.horizontalScrollBar()->setValue(20);
    Area.verticalScrollBar()->setValue(16);

    auto Settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    // The viewport's pixels as the window holds them, against the frame
    // pixels they show.
    auto Compare = [&](const char* szStep) {
        Settle();
        const QImage Shown = Area.screen()->grabWindow(Area.winId()).toImage();
        ASSERT_GE(Shown.width(), kViewW);
        const QPoint ptOrigin = Area.viewport()->mapTo(&Area, QPoint(0, 0));
        const QPoint ptFrame = -pPanel->pos();
        int iDiffering = 0;
        for (int y = 0; y < kViewH; ++y)
            for (int x = 0; x < kViewW; ++x)
                iDiffering += (Shown.pixel(ptOrigin.x() + x, ptOrigin.y() + y) & 0xFFFFFFu) !=
                              (Viewer.Vnc.FFrameBuf->Pixel(ptFrame.x() + x, ptFrame.y() + y) & 0xFFFFFFu);
        EXPECT_EQ(iDiffering, 0) << szStep;
    };
    auto Turn = [&](const TRfbStreamBuilder* pStream, const char* szStep) {
        if (pStream)
            ASSERT_TRUE(Viewer.Play(pStream->Data())) << szStep;
        else
            ASSERT_TRUE(Viewer.Update()) << szStep;
        Viewer.Vnc.RenderFrameBuffer(pPanel);
        Compare(szStep);
    };

    std::vector<uint32_t> vIndices(size_t(kFrameW) * kFrameH);
    for (size_t i = 0; i < vIndices.size(); ++i)
        vIndices[i] = uint32_t((i * 7 + i / kFrameW) % 32);

    TRfbStreamBuilder First(1);
    First.SetColourMapEntries(0, Palette(0)).FramebufferUpdate(1).RawRect(0, 0, kFrameW, kFrameH, vIndices);
    Turn(&First, "the whole frame");
    Turn(nullptr, "a turn that paints nothing");

    TRfbStreamBuilder Moves(1);
    Moves.FramebufferUpdate(3)
        .CopyRect(22, 18, 20, 12, 0, 0)    // from outside the view into it
        .CopyRect(0, 60, 30, 12, 30, 24)   // from inside the view out of it
        .CopyRect(70, 20, 20, 20, 60, 30); // straddling the view's right edge
    Turn(&Moves, "copies into, out of and across the view");

    TRfbStreamBuilder Paint(1);
    Paint.FramebufferUpdate(3)
        .RRERect(25, 20, 30, 10, 5, {{9, 2, 2, 6, 3}, {11, 20, 5, 4, 4}})
        .HextileRect(48, 40, 32, 20,
                     {{2, {}, 17, 0, {}},
                      {10, {}, 18, 0, {{0, 3, 3, 16, 16}}},
                      {2, {}, 19, 0, {}},
                      {2, {}, 20, 0, {}}})
        .RawRect(50, 17, 3, 2, {1, 2, 3, 4, 5, 6});
    Turn(&Paint, "RRE, Hextile and Raw across the view");

    TRfbStreamBuilder Colours(1);
    Colours.SetColourMapEntries(0, Palette(101));
    Turn(&Colours, "a colour-table change");

    Area.horizontalScrollBar()->setValue(4);
    Area.verticalScrollBar()->setValue(30);
    Turn(nullptr, "a scroll and a turn that paints nothing");

    TRfbStreamBuilder Back(1);
    Back.FramebufferUpdate(1).CopyRect(4, 30, 40, 30, 40, 0);
    Turn(&Back, "a copy over the whole view");
}

} // namespace

// A panel larger than its frame: the frame's area shows the frame's colours
// exactly, whatever its memory holds in the alpha byte (the frame is opaque
// and must be copied, never blended), and the rest shows the panel's own
// colour.
TEST(RegionRepaint, TheFrameIsCopiedOpaqueAndTheAreaBeyondItShowsThePanelColour) {
    App();
    QImage Frame(kViewW, kViewH, QImage::Format_ARGB32);
    for (int y = 0; y < kViewH; ++y)
        for (int x = 0; x < kViewW; ++x)
            Frame.setPixel(x, y, qRgba(x * 4, y * 6, ((x + y) & 1) ? 255 : 0, ((x * y) & 1) ? 0xFF : 0x00));
    TViewport Panel;
    Panel.setFixedSize(kViewW + 12, kViewH + 8);
    Panel.FrameSource = [&] { return &Frame; };
    Panel.show();
    ASSERT_TRUE(WaitExposed(&Panel));
    const QRgb Base = Panel.palette().color(QPalette::Base).rgb() & 0xFFFFFFu;
    int iDiffering = -1;
    WaitUntil(
        [&] {
            const QImage Shown = Panel.screen()->grabWindow(Panel.winId()).toImage();
            if (Shown.width() < Panel.width() || Shown.height() < Panel.height())
                return false;
            iDiffering = 0;
            for (int y = 0; y < Panel.height(); ++y)
                for (int x = 0; x < Panel.width(); ++x) {
                    const bool bInFrame = x < kViewW && y < kViewH;
                    const QRgb Want = bInFrame ? Frame.pixel(x, y) & 0xFFFFFFu : Base;
                    iDiffering += (Shown.pixel(x, y) & 0xFFFFFFu) != Want;
                }
            return iDiffering == 0;
        },
        10000);
    EXPECT_EQ(iDiffering, 0);
}
