#include "ui/ClientPanel.h"

#include <cmath>

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

TClientPanel::TClientPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlClient"));
    // Moves without a pressed button are pointer events for the server too.
    setMouseTracking(true);
    // The window forwards every key itself; the view never takes the focus.
    setFocusPolicy(Qt::NoFocus);
    // The paint handler fills every exposed pixel, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TClientPanel::InvalidateRect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    if (Scaled()) {
        // The frame rectangle's place on the panel, grown by a pixel: smooth
        // scaling blends each frame pixel into its neighbours' view pixels.
        const double dX = double(width()) / FScaledWidth;
        const double dY = double(height()) / FScaledHeight;
        const int x0 = int(std::floor(x * dX)) - 1;
        const int y0 = int(std::floor(y * dY)) - 1;
        const int x1 = int(std::ceil((double(x) + w) * dX)) + 1;
        const int y1 = int(std::ceil((double(y) + h) * dY)) + 1;
        update(QRect(x0, y0, x1 - x0, y1 - y0).intersected(rect()));
        return;
    }
    update(x, y, w, h);
}

void TClientPanel::SetScaledFrame(int iFrameWidth, int iFrameHeight) {
    const bool bOn = iFrameWidth > 0 && iFrameHeight > 0;
    FScaledWidth = bOn ? iFrameWidth : 0;
    FScaledHeight = bOn ? iFrameHeight : 0;
}

void TClientPanel::DrawScaledFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) const {
    if (Frame.isNull() || Frame.width() <= 0 || Frame.height() <= 0)
        return;
    const qreal dRatio = Canvas.device() ? Canvas.device()->devicePixelRatio() : 1.0;
    auto Whole = [](double d) { return d >= 1.0 && std::abs(d - std::round(d)) < 1e-6; };
    const bool bWholeScale =
        Whole(dRatio * width() / Frame.width()) && Whole(dRatio * height() / Frame.height());
    Canvas.save();
    Canvas.setClipRect(ARect);
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, !bWholeScale);
    Canvas.drawImage(QRectF(0, 0, width(), height()), Frame, QRectF(0, 0, Frame.width(), Frame.height()));
    Canvas.restore();
}

void TClientPanel::FrameResized() {
    if (OnFrameResized)
        OnFrameResized();
}

void TClientPanel::CursorShapeChanged() {
    if (OnCursorShapeChanged)
        OnCursorShapeChanged();
}

void TClientPanel::DrawFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) {
    const qreal dRatio = Canvas.device() ? Canvas.device()->devicePixelRatio() : 1.0;
    const bool bWholeScale = dRatio > 1.0 && std::abs(dRatio - std::round(dRatio)) < 1e-6;
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, !bWholeScale);
    Canvas.drawImage(ARect, Frame, ARect);
}

void TClientPanel::paintEvent(QPaintEvent* event) {
    QPainter Canvas(this);
    Canvas.fillRect(event->rect(), palette().color(QPalette::Base));
    if (OnPaint)
        OnPaint(Canvas, event->rect());
}

void TClientPanel::mousePressEvent(QMouseEvent* event) {
    if (OnMouseDown)
        OnMouseDown(event->position().x(), event->position().y());
    event->accept();
}

void TClientPanel::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove)
        OnMouseMove(event->position().x(), event->position().y());
    event->accept();
}

void TClientPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (OnMouseUp)
        OnMouseUp(event->position().x(), event->position().y());
    event->accept();
}

// A double click arrives in place of the second press; for the server it is
// just another press.
void TClientPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}
