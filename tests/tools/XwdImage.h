#pragma once

#include <QImage>
#include <QString>

// Reads the screenshot files of xwd(1): the X display's own picture of its
// screen, independent of any VNC code. Only what a true-colour screen gives
// is understood: ZPixmap data of 24 or 32 bits per pixel in a TrueColor or
// DirectColor visual with 8-bit channel masks.
class TXwdImage {
  public:
    // The picture as opaque ARGB32, or a null image with the reason in
    // *psError.
    static QImage Load(const QString& sPath, QString* psError = nullptr);
};
