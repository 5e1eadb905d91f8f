#pragma once

#include <vector>

#include <QString>

#include "protocol/RemoteScreen.h"
#include "protocol/RfbMessageWriter.h"
#include "protocol/VNCTypes.h"

// What the server of one connection has told the viewer about its desktop:
// the protocol version both speak, ServerInit's size, pixel format and
// name, and, once the desktop-size pseudo-encodings change them, the new
// size and the layout of its screens.
struct TServerParams {
    TRFBVer Version = TRFBVer::VER3_3;
    int iWidth = 0;
    int iHeight = 0;
    // The server's own pixel format from ServerInit; what the viewer asks
    // for instead is the engine's business.
    TRfbPixelFormat PixelFormat;
    QString sDesktopName;
    // As the last ExtendedDesktopSize described them; empty when none did,
    // or when a plain DesktopSize changed the size since.
    std::vector<TRemoteScreen> vScreens;
};
