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
    // Called at the end of every render (once per update turn, and after
    // each read of what arrived between turns), also when nothing needed
    // repainting.
    virtual void RenderDone() {}
    // The remote frame changed size since the last render (the server
    // resized its desktop); the engine's Width() and Height() give the new
    // size. Called by the render before it asks for repaints.
    virtual void FrameResized() {}
    // The server sent a new pointer shape since the last render; the
    // engine's CursorShape() gives it. Called by the render.
    virtual void CursorShapeChanged() {}
    // The server renamed its desktop since the last render; the engine's
    // DesktopName() gives the new name. Called by the render.
    virtual void DesktopNameChanged() {}
    // The server's lock keys changed since the last render; the engine's
    // ServerLockKeys() gives their state. Called by the render.
    virtual void LockKeysChanged() {}
    // A desktop size went out to the server, or the server answered one
    // (granted or refused), since the last render; the engine's
    // DesktopLayoutPending() tells whether one is unanswered. Called by the
    // render, after FrameResized.
    virtual void DesktopLayoutRequestChanged() {}
};
