// The monitors a full-screen window spanning them all names for its edges.
#include <gtest/gtest.h>

#include "ui/FullScreenMonitors.h"

namespace {

using TEdges = std::array<int, 4>; // top, bottom, left, right

TEST(FullScreenMonitorsTest, EachEdgeLiesOnTheMonitorThatReachesFurthest) {
    // A tall monitor in the middle, a low one on the left, a high one on the right.
    const QList<QRect> vMonitors{QRect(0, 300, 1920, 1080), QRect(1920, 0, 1080, 1920),
                                 QRect(3000, 100, 800, 600)};
    EXPECT_EQ(SpanningMonitorEdges(vMonitors), (TEdges{1, 1, 0, 2}));
}

TEST(FullScreenMonitorsTest, OnATieTheFirstMonitorListedWinsAndNoneGivesNothing) {
    const QList<QRect> vSideBySide{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024)};
    EXPECT_EQ(SpanningMonitorEdges(vSideBySide), (TEdges{0, 0, 0, 1}));
    const QList<QRect> vOne{QRect(0, 0, 1024, 768)};
    EXPECT_EQ(SpanningMonitorEdges(vOne), (TEdges{0, 0, 0, 0}));
    EXPECT_FALSE(SpanningMonitorEdges({}).has_value());
}

} // namespace
