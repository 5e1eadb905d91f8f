// Rendering and the PNG snapshot.
#include "protocol/VNCProto.h"

#include <algorithm>

#include <QIODevice>
#include <QImageWriter>

bool TVNCProto::RenderFrameBuffer(TViewTarget* TargetPanel) {
    if (!TargetPanel)
        return true;
    // The view takes the frame's new size first, so that the repaint below
    // covers all of it.
    if (FFrameResized) {
        FFrameResized = false;
        FRepaintAll = true;
        TargetPanel->FrameResized();
    }
    if (FCursorShapeChanged) {
        FCursorShapeChanged = false;
        TargetPanel->CursorShapeChanged();
    }
    const int iWidth = TargetPanel->ViewWidth();
    const int iHeight = TargetPanel->ViewHeight();
    const bool bResized = iWidth != FRenderedWidth || iHeight != FRenderedHeight;
    FRenderedWidth = iWidth;
    FRenderedHeight = iHeight;
    // An empty view has nothing to repaint. Otherwise only what the decoders
    // painted since the last render: one view unit shows one frame pixel, so
    // a frame rectangle is the same view rectangle, cut to the view. A turn
    // that painted nothing costs the view nothing.
    if (iWidth > 0 && iHeight > 0) {
        if (FRepaintAll || bResized) {
            TargetPanel->InvalidateRect(0, 0, iWidth, iHeight);
        } else if (FFrameBuf) {
            for (const TDamageRect& r : FFrameBuf->Damage().Rects()) {
                const int x1 = std::min(r.x1, iWidth), y1 = std::min(r.y1, iHeight);
                if (r.x0 < x1 && r.y0 < y1)
                    TargetPanel->InvalidateRect(r.x0, r.y0, x1 - r.x0, y1 - r.y0);
            }
        }
    }
    FRepaintAll = false;
    if (FFrameBuf)
        FFrameBuf->ClearDamage();
    TargetPanel->RenderDone();
    return true;
}

bool TVNCProto::SaveFrameBufToStream(QIODevice& ms) {
    try {
        if (!FFrameBuf || FFrameBuf->Image().isNull())
            return false;
        if (!ms.isOpen() || !ms.isWritable())
            return false;
        QImageWriter writer(&ms, "png");
        return writer.write(FFrameBuf->Image());
    } catch (...) {
        return false;
    }
}
