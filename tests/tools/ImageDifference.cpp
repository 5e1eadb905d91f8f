/*
 * Walks two pictures pixel by pixel, summing the colour channel differences and growing a
 * rectangle over the pixels that differ.
 */
#include "ImageDifference.h"

#include <algorithm>
#include <cstdlib>

TDifference Difference(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return {};
    // Equal pictures must come out as 0, while a default TDifference means 255, which the early
    // returns rely on.
    TDifference d{0, 0, QRect()};
    double dSum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAlpha(p) != 255 || qAlpha(q) != 255)
                return {};
            for (int iDiff : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))}) {
                d.iMax = std::max(d.iMax, iDiff);
                dSum += iDiff;
            }
            if (p != q)
                d.rcArea |= QRect(x, y, 1, 1);
        }
    d.dMean = dSum / (3.0 * a.width() * a.height());
    return d;
}
