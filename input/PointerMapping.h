#pragma once

#include <cstdint>

#include <Qt>

// The RFB button mask of the held mouse buttons: left 1, middle 2, right 4.
// Other buttons (back, forward, ...) are not reported; wheel turns never
// reach the mask.
uint8_t PointerButtonMask(Qt::MouseButtons Buttons);
// The held back (1) and forward (2) buttons, RFB's buttons 8 and 9, which
// only the longer PointerEvent of ExtendedMouseButtons carries.
uint8_t PointerExtraButtons(Qt::MouseButtons Buttons);

// Maps a view coordinate to a frame-buffer pixel: dViewPos / dViewSize *
// iFrameSize in double precision, truncated toward zero. Positions left of
// or beyond the view map outside the frame and are not clamped to it. A view
// of no size (or a result that is not a number) gives 0, and a result beyond
// the range of int gives the nearest int, so the conversion stays defined.
int ViewToFramePosition(double dViewPos, double dViewSize, int iFrameSize);
