#pragma once

// The remote view as the protocol engine sees it: a size in view units and a
// way to have a part of it repainted. The main window's remote-view panel
// implements it, so the engine needs no widget headers.
class TViewTarget {
  public:
    virtual ~TViewTarget() = default;
    virtual int ViewWidth() const = 0;
    virtual int ViewHeight() const = 0;
    // Marks the rectangle (in view coordinates) as needing a repaint.
    virtual void InvalidateRect(int x, int y, int w, int h) = 0;
    // Called at the end of every render, once per update turn, also when
    // nothing needed repainting.
    virtual void RenderDone() {}
};
