#pragma once

#include <cstdint>

// One screen (monitor) of the remote desktop as the server describes it in
// an ExtendedDesktopSize rectangle: where it lies in the frame, in pixels.
struct TRemoteScreen {
    uint32_t iId = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    uint32_t iFlags = 0;

    bool operator==(const TRemoteScreen&) const = default;
};
