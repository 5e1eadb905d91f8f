#pragma once

#include <QImage>
#include <QRect>

// How far two pictures of one size lie apart, per colour channel: the
// largest and the mean difference. Pictures of different sizes, or with a
// pixel that is not opaque, are as far apart as can be.
struct TDifference {
    int iMax = 255;
    double dMean = 255;
    // The smallest rectangle holding every differing pixel (for messages).
    QRect rcArea;
};
TDifference Difference(const QImage& a, const QImage& b);
