#pragma once

#include "protocol/FrameBitmap.h"
#include "protocol/ViewTarget.h"

// Hands what changed in the frame over to the view. Between two renders it
// gathers what the view must hear besides the frame's own damage: that the
// frame changed size, that a new pointer shape or desktop name came, or that
// the whole view
// is out of date; and it remembers the view's size at the last render, so
// that a view that changed size is repainted whole.
class TFrameRenderer {
  public:
    // The next render repaints the whole view, whatever the frame's damage
    // says: after a connect, a full update request, a colour-table change, or
    // when the view stops showing the frame.
    void NoteRepaintAll() { FRepaintAll = true; }
    // The frame has a new size: the view takes it first, then is repainted
    // whole.
    void NoteFrameResized() {
        FFrameResized = true;
        FRepaintAll = true;
    }
    // A new pointer shape came (or the one shown went).
    void NoteCursorShapeChanged() { FCursorShapeChanged = true; }
    // The server renamed its desktop.
    void NoteDesktopNameChanged() { FDesktopNameChanged = true; }
    // The server's lock keys changed.
    void NoteLockKeysChanged() { FLockKeysChanged = true; }
    // A desktop size this client asks for went out or was answered.
    void NoteDesktopLayoutRequestChanged() { FDesktopLayoutRequestChanged = true; }
    // A new connection: a size change of the last one is no news.
    void ForgetFrameResized() { FFrameResized = false; }

    // Tells the view about a new frame size and a new pointer shape, then
    // asks it to repaint what was painted into pFrame since the last render
    // (or the whole view; see above), clears the frame's damage and ends
    // with RenderDone. pFrame may be null: there is no frame yet.
    void Render(TViewTarget& View, TFrameBitmap* pFrame);
    // Whether the next render would ask the view for anything besides
    // RenderDone (a size the view has not taken yet aside).
    bool Pending(const TFrameBitmap* pFrame) const {
        return FRepaintAll || FFrameResized || FCursorShapeChanged || FDesktopNameChanged ||
               FLockKeysChanged || FDesktopLayoutRequestChanged || (pFrame && !pFrame->Damage().Empty());
    }

  private:
    bool FRepaintAll = true;
    bool FFrameResized = false;
    bool FCursorShapeChanged = false;
    bool FDesktopNameChanged = false;
    bool FLockKeysChanged = false;
    bool FDesktopLayoutRequestChanged = false;
    int FRenderedWidth = -1;
    int FRenderedHeight = -1;
};
