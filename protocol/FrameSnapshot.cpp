/*
 * Gives out the frame's current picture, either as an image or encoded as PNG.
 */
#include "protocol/FrameSnapshot.h"

#include <QIODevice>
#include <QImageWriter>

QImage FrameSnapshot(const TFrameBitmap* pFrame) {
    return pFrame ? pFrame->Image() : QImage();
}

bool WriteFramePng(const TFrameBitmap* pFrame, QIODevice& Device) {
    try {
        if (!pFrame || pFrame->Image().isNull())
            return false;
        if (!Device.isOpen() || !Device.isWritable())
            return false;
        QImageWriter Writer(&Device, "png");
        return Writer.write(pFrame->Image());
    } catch (...) {
        // An exception raised while encoding or writing becomes false, like a failed write.
        return false;
    }
}
