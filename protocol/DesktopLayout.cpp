/*
 * Turns the wish of the local view into a desktop size and screen list to ask for, compares such a
 * layout with what the server has, and words a refusal. ForWish and Matches both pair screens with
 * the server's by position, so the order of the lists matters. Nothing is kept between calls.
 */
#include "protocol/DesktopLayout.h"

#include <algorithm>

namespace DesktopLayout {

TDesktopLayout ForWish(const TDesktopLayoutWish& Wish, const std::vector<TRemoteScreen>& vServerScreens) {
    TDesktopLayout Layout;
    Layout.iWidth = std::clamp(Wish.iWidth, 1, kMaxSide);
    Layout.iHeight = std::clamp(Wish.iHeight, 1, kMaxSide);
    for (const TScreenArea& Monitor : Wish.vMonitors) {
        if (Layout.vScreens.size() >= size_t(kMaxScreens))
            break;
        // Both edges are clamped and the size is their difference, so a monitor partly outside
        // keeps the part inside: with a width of 1920, x = -100 and w = 500 become x = 0 and w =
        // 400.
        const int x = std::clamp(Monitor.x, 0, Layout.iWidth);
        const int y = std::clamp(Monitor.y, 0, Layout.iHeight);
        const int w = std::clamp(Monitor.x + Monitor.w, 0, Layout.iWidth) - x;
        const int h = std::clamp(Monitor.y + Monitor.h, 0, Layout.iHeight) - y;
        if (w > 0 && h > 0)
            Layout.vScreens.push_back(TRemoteScreen{0, x, y, w, h, 0});
    }
    if (Layout.vScreens.empty())
        Layout.vScreens.push_back(TRemoteScreen{0, 0, 0, Layout.iWidth, Layout.iHeight, 0});

    // New ids start one above the highest the server uses: server ids 3 and 7 with three screens
    // wanted give 3, 7 and 8.
    uint32_t iNextId = 0;
    for (const TRemoteScreen& Screen : vServerScreens)
        iNextId = std::max(iNextId, Screen.iId + 1);
    for (size_t i = 0; i < Layout.vScreens.size(); ++i)
        Layout.vScreens[i].iId = i < vServerScreens.size() ? vServerScreens[i].iId : iNextId++;
    return Layout;
}

bool Matches(const TDesktopLayout& Layout, int iWidth, int iHeight,
             const std::vector<TRemoteScreen>& vServerScreens) {
    if (Layout.iWidth != iWidth || Layout.iHeight != iHeight)
        return false;
    if (vServerScreens.empty())
        return true;
    // Given both end iterators, std::equal also finds lists of different length unequal.
    return std::equal(Layout.vScreens.begin(), Layout.vScreens.end(), vServerScreens.begin(),
                      vServerScreens.end(), [](const TRemoteScreen& a, const TRemoteScreen& b) {
                          return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
                      });
}

QString RefusalText(int iStatus) {
    switch (iStatus) {
    case 1:
        return QStringLiteral("resizing is prohibited");
    case 2:
        return QStringLiteral("out of resources");
    case 3:
        return QStringLiteral("invalid screen layout");
    default:
        return QStringLiteral("unknown reason %1").arg(iStatus);
    }
}

} // namespace DesktopLayout
