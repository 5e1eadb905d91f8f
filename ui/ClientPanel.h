#pragma once

#include <functional>

#include <QWidget>

#include "protocol/ViewTarget.h"

class QImage;
class QMouseEvent;
class QPainter;

// The remote view: a plain widget, one unit per frame-buffer pixel, that the
// protocol engine invalidates after every update turn and that the main
// window paints and reads the mouse from. The panel itself knows nothing of
// the connection; it hands its paint and mouse events to the handlers the
// window installs.
class TClientPanel : public QWidget, public TViewTarget {
    Q_OBJECT
  public:
    explicit TClientPanel(QWidget* parent = nullptr);

    // TViewTarget. While scaled, the engine's view units stay frame pixels:
    // the view is the frame's size and its rectangles are mapped onto the
    // panel.
    int ViewWidth() const override { return Scaled() ? FScaledWidth : width(); }
    int ViewHeight() const override { return Scaled() ? FScaledHeight : height(); }
    void InvalidateRect(int x, int y, int w, int h) override;
    void FrameResized() override;
    void CursorShapeChanged() override;

    // Scaled drawing: a frame of iFrameWidth x iFrameHeight fills the whole
    // panel, whatever its size; 0 x 0 ends it (one view unit per frame
    // pixel again).
    void SetScaledFrame(int iFrameWidth, int iFrameHeight);
    bool Scaled() const { return FScaledWidth > 0 && FScaledHeight > 0; }
    // Draws the whole frame scaled onto the panel, clipped to the exposed
    // rectangle ARect: nearest neighbour where each frame pixel becomes a
    // whole number of device pixels, smooth otherwise.
    void DrawScaledFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) const;

    // Draws the part ARect of the frame into the same rectangle of the view,
    // one view unit per frame pixel. On a screen whose device pixel ratio is
    // a whole number above 1 each frame pixel becomes a block of device
    // pixels of exactly its colour; other ratios are interpolated smoothly.
    static void DrawFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect);

    // Paint of the exposed rectangle, after the background has been filled.
    std::function<void(QPainter& Canvas, const QRect& ARect)> OnPaint;
    // X and Y are in view coordinates.
    std::function<void(double X, double Y)> OnMouseDown;
    std::function<void(double X, double Y)> OnMouseMove;
    std::function<void(double X, double Y)> OnMouseUp;
    // The engine's notes that the remote frame changed size and that the
    // server sent a new pointer shape.
    std::function<void()> OnFrameResized;
    std::function<void()> OnCursorShapeChanged;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int FScaledWidth = 0;
    int FScaledHeight = 0;
};
