#include "protocol/FrameRenderer.h"

#include <algorithm>

void TFrameRenderer::Render(TViewTarget& View, TFrameBitmap* pFrame) {
    // The view takes the frame's new size first, so that the repaint below
    // covers all of it.
    if (FFrameResized) {
        FFrameResized = false;
        FRepaintAll = true;
        View.FrameResized();
    }
    if (FCursorShapeChanged) {
        FCursorShapeChanged = false;
        View.CursorShapeChanged();
    }
    if (FDesktopNameChanged) {
        FDesktopNameChanged = false;
        View.DesktopNameChanged();
    }
    if (FLockKeysChanged) {
        FLockKeysChanged = false;
        View.LockKeysChanged();
    }
    if (FDesktopLayoutRequestChanged) {
        FDesktopLayoutRequestChanged = false;
        View.DesktopLayoutRequestChanged();
    }
    const int iWidth = View.ViewWidth();
    const int iHeight = View.ViewHeight();
    const bool bResized = iWidth != FRenderedWidth || iHeight != FRenderedHeight;
    FRenderedWidth = iWidth;
    FRenderedHeight = iHeight;
    // An empty view has nothing to repaint. Otherwise only what the decoders
    // painted since the last render: one view unit shows one frame pixel, so
    // a frame rectangle is the same view rectangle, cut to the view. A turn
    // that painted nothing costs the view nothing.
    if (iWidth > 0 && iHeight > 0) {
        if (FRepaintAll || bResized) {
            View.InvalidateRect(0, 0, iWidth, iHeight);
        } else if (pFrame) {
            for (const TDamageRect& r : pFrame->Damage().Rects()) {
                const int x1 = std::min(r.x1, iWidth), y1 = std::min(r.y1, iHeight);
                if (r.x0 < x1 && r.y0 < y1)
                    View.InvalidateRect(r.x0, r.y0, x1 - r.x0, y1 - r.y0);
            }
        }
    }
    FRepaintAll = false;
    if (pFrame)
        pFrame->ClearDamage();
    View.RenderDone();
}
