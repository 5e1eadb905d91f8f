/*
 * Renders an SVG into a transparent pixmap at device resolution and wraps it in a label that
 * ignores the mouse.
 */
#include "ui/SvgIcon.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

QPixmap SvgPixmap(const QString& sResource, QSize szLogical, qreal dDevicePixelRatio) {
    QSvgRenderer Renderer(sResource);
    // A 24 x 24 icon at ratio 1.5 gets 36 x 36 pixels.
    const QSize szDevice = szLogical * dDevicePixelRatio;
    QPixmap pmIcon(szDevice);
    pmIcon.fill(Qt::transparent);
    // A picture that cannot be loaded leaves the pixmap transparent, so the label shows nothing.
    if (Renderer.isValid()) {
        QPainter Painter(&pmIcon);
        Painter.setRenderHint(QPainter::Antialiasing);
        Renderer.render(&Painter);
    }
    // Set after painting, which works in device pixels; the label then shows the pixmap at its
    // logical size.
    pmIcon.setDevicePixelRatio(dDevicePixelRatio);
    return pmIcon;
}

} // namespace

QLabel* MakeSvgIcon(QWidget* pParent, const char* szName, const QString& sResource, const QRect& rcIcon,
                    double dDevicePixelRatio) {
    QLabel* imgIcon = new QLabel(pParent);
    imgIcon->setObjectName(QString::fromLatin1(szName));
    imgIcon->setGeometry(rcIcon);
    imgIcon->setPixmap(SvgPixmap(sResource, rcIcon.size(), dDevicePixelRatio));
    imgIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    return imgIcon;
}
