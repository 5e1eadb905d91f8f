#pragma once

#include <QImage>

#include "protocol/FrameBitmap.h"

class QIODevice;

// Pictures of the frame as it is at the moment of the call.

// The frame's pixels as an image (QImage::Format_ARGB32) that keeps them as
// they are now, whatever the frame is painted with later; a null image
// without a frame. Cheap: the image shares the frame's pixel memory until
// the frame is next written (TFrameBitmap::Image).
QImage FrameSnapshot(const TFrameBitmap* pFrame);

// Writes the frame as one PNG image at Device's current position. False
// when there is no picture, the device is not open for writing, or the
// writing fails.
bool WriteFramePng(const TFrameBitmap* pFrame, QIODevice& Device);
