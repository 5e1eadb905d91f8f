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

    // TViewTarget
    int ViewWidth() const override { return width(); }
    int ViewHeight() const override { return height(); }
    void InvalidateRect(int x, int y, int w, int h) override;
    void FrameResized() override;
    void CursorShapeChanged() override;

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
};
