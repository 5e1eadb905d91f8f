#pragma once

#include <vector>

#include <QString>

#include "protocol/RemoteScreen.h"

// What the viewer asks the server's desktop to become (SetDesktopSize):
// the size of the local view, cut into one screen per local monitor, so
// that the remote screens line up with the local ones.

// A local monitor's part of the view, in view pixels from its top left.
struct TScreenArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;

    bool operator==(const TScreenArea&) const = default;
};

// The view's size and, for a view spread over several monitors, each one's
// part of it; no monitors: one screen covers the whole desktop.
struct TDesktopLayoutWish {
    int iWidth = 0;
    int iHeight = 0;
    std::vector<TScreenArea> vMonitors;

    bool operator==(const TDesktopLayoutWish&) const = default;
};

// A desktop size and screen layout as SetDesktopSize carries it.
struct TDesktopLayout {
    int iWidth = 0;
    int iHeight = 0;
    std::vector<TRemoteScreen> vScreens;
};

namespace DesktopLayout {

// Largest side asked for: what the frame can hold, and far below the
// protocol's 16-bit fields.
constexpr int kMaxSide = 16384;
// Most screens one request describes; a wish with more monitors keeps the
// first ones.
constexpr int kMaxScreens = 16;

// The layout to ask for: the wish's size brought into 1 to kMaxSide, its
// monitors cut to that area (those left empty dropped). The screens take
// the ids of the server's screens in order, so that the server moves its
// own screens instead of making new ones; further screens get unused ids.
TDesktopLayout ForWish(const TDesktopLayoutWish& Wish, const std::vector<TRemoteScreen>& vServerScreens);

// Whether the server's desktop already is Layout: the same size and the
// same screen rectangles in the same order (ids and flags aside). Without
// screens from the server the size alone decides.
bool Matches(const TDesktopLayout& Layout, int iWidth, int iHeight,
             const std::vector<TRemoteScreen>& vServerScreens);

// Why the server refused a layout, from the status of its answer.
QString RefusalText(int iStatus);

} // namespace DesktopLayout
