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
    update(x, y, w, h);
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
