/*
 * Paints the widget as usual, then a flipped, fading copy of its lowest rows beneath it. The
 * setters clamp their values and ask Qt for a repaint or for new bounds. boundingRectFor reserves
 * the room that draw paints into, so both must use the same offset and length.
 */
#include "ui/ReflectionEffect.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

TReflectionEffect::TReflectionEffect(QObject* parent) : QGraphicsEffect(parent) {}

void TReflectionEffect::SetOpacity(double dOpacity) {
    FOpacity = std::clamp(dOpacity, 0.0, 1.0);
    update();
}

void TReflectionEffect::SetOffset(double dOffset) {
    FOffset = std::max(0.0, dOffset);
    // The bounds depend on this value, so a plain update() would leave Qt working with the old
    // rectangle.
    updateBoundingRect();
}

void TReflectionEffect::SetLength(double dLength) {
    FLength = std::clamp(dLength, 0.0, 1.0);
    updateBoundingRect();
}

QRectF TReflectionEffect::boundingRectFor(const QRectF& rect) const {
    // Only the bottom edge moves: height 40 with offset 2 and length 0.5 adds 2 + 20 = 22 below.
    return rect.adjusted(0, 0, 0, FOffset + rect.height() * FLength);
}

void TReflectionEffect::draw(QPainter* painter) {
    QPoint ptOffset;
    const QPixmap pmSource = sourcePixmap(Qt::LogicalCoordinates, &ptOffset, QGraphicsEffect::NoPad);
    if (pmSource.isNull())
        return;
    painter->drawPixmap(ptOffset, pmSource);

    // Counted in device pixels: a widget 40 units high at pixel ratio 2 has 80 rows, so length 0.5
    // mirrors 40.
    const int iMirrorRows = int(std::lround(pmSource.height() * FLength));
    if (iMirrorRows <= 0 || FOpacity <= 0.0)
        return;

    // The lowest rows of the widget, upside down, faded from FOpacity at the
    // edge to nothing.
    QImage imgMirror = pmSource.toImage()
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .mirrored(false, true)
                           .copy(0, 0, pmSource.width(), iMirrorRows);
    {
        QPainter Fade(&imgMirror);
        // DestinationIn keeps the picture's colours and multiplies them by the ramp's alpha.
        Fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient Ramp(0, 0, 0, iMirrorRows);
        Ramp.setColorAt(0.0, QColor(0, 0, 0, int(std::lround(255 * FOpacity))));
        Ramp.setColorAt(1.0, QColor(0, 0, 0, 0));
        Fade.fillRect(imgMirror.rect(), Ramp);
    }
    const double dDpr = pmSource.devicePixelRatio();
    imgMirror.setDevicePixelRatio(dDpr);
    // Dividing by the ratio brings the height back to the logical units of ptOffset and FOffset.
    painter->drawImage(QPointF(ptOffset.x(), ptOffset.y() + pmSource.height() / dDpr + FOffset), imgMirror);
}
