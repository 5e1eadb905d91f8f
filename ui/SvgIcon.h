#pragma once

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

// An icon of the main window: a label named szName at rcIcon in pParent
// showing the SVG picture sResource, rendered for the screen's pixel density
// (dDevicePixelRatio) so that it stays sharp on high-resolution displays.
// The picture lies over its button and lets the clicks through to it.
QLabel* MakeSvgIcon(QWidget* pParent, const char* szName, const QString& sResource, const QRect& rcIcon,
                    double dDevicePixelRatio);
