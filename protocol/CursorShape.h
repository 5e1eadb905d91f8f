#pragma once

#include <cstdint>
#include <vector>

#include "protocol/FrameBitmap.h"

// A pointer shape the server sent (Cursor pseudo-encoding), ready for the
// view: one colour per pixel, rows top to bottom, fully transparent where
// the server's mask is clear. An empty shape (0 x 0) means no local pointer.
struct TCursorShape {
    int iWidth = 0;
    int iHeight = 0;
    int iHotX = 0;
    int iHotY = 0;
    std::vector<TAlphaColor> vPixels;
};
