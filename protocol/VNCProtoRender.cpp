// Rendering and the PNG snapshot.
#include "protocol/VNCProto.h"

#include <QIODevice>
#include <QImageWriter>

bool TVNCProto::RenderFrameBuffer(TViewTarget* TargetPanel) {
    if (!TargetPanel)
        return true;
    const int iWidth = TargetPanel->ViewWidth();
    const int iHeight = TargetPanel->ViewHeight();
    // An empty view has nothing to repaint.
    if (iWidth > 0 && iHeight > 0)
        TargetPanel->InvalidateRect(0, 0, iWidth, iHeight);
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
