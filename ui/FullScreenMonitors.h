#pragma once

// Full screen over every monitor under an X11 window manager, which keeps a
// full-screen window on one monitor unless the window names the monitors
// its edges lie on.

#include <array>
#include <optional>

#include <QList>
#include <QRect>

class QWidget;

// The monitors (indices into vMonitors) that hold the top, bottom, left and
// right edges of the area they cover together; the first one on a tie.
std::optional<std::array<int, 4>> SpanningMonitorEdges(const QList<QRect>& vMonitors);

enum class TSpanRequest {
    Sent,         // the window manager was asked
    NotSupported, // no window manager, or one that cannot: the window sizes itself
    NotAvailable, // Wayland: a full-screen surface covers one output
};

// Asks the window manager to stretch the full-screen window over every
// monitor.
TSpanRequest AskToSpanAllMonitors(const QWidget& Window);
