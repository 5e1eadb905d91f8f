#pragma once

#include <cstdint>

#include "protocol/EncodingNumbers.h"

// The protocol extensions a user can switch on. All are off by default, and
// with all off the client speaks exactly the encodings and messages of the
// basic protocol: every byte on the wire stays as it was without them.
struct TProtocolExtensions {
    // Compact encodings, announced ahead of the basic ones (most compact
    // first) when on.
    bool bZRLE = false;
    bool bTight = false;
    // Tight's JPEG quality 0 to 9 (announced as a pseudo-encoding), or -1
    // for no JPEG. JPEG is never asked for on the palette path.
    int iTightJpegQuality = -1;
    // Tight's zlib compression level 0 to 9, announced with Tight.
    int iTightCompressLevel = 2;
    // The DesktopSize and ExtendedDesktopSize pseudo-encodings: the server
    // may change the frame's size while connected.
    bool bRemoteResize = false;
    // The Cursor pseudo-encoding: the server sends the pointer's shape and
    // the view draws it locally.
    bool bLocalCursor = false;
    // The Extended Clipboard pseudo-encoding: UTF-8 clipboard text when the
    // server announces it too.
    bool bExtendedClipboard = false;
    // The ContinuousUpdates and Fence pseudo-encodings: once the server
    // confirms them it sends changes as they happen, without a request per
    // frame; without them one request is kept in flight instead.
    bool bContinuousUpdates = false;
    // With Tight: the JPEG quality follows the measured throughput instead
    // of iTightJpegQuality.
    bool bAutoJpegQuality = false;
    // The ExtendedMouseButtons pseudo-encoding: once the server confirms
    // it, the back and forward buttons (8 and 9) go out in the longer
    // PointerEvent; until then they are not sent.
    bool bExtendedMouseButtons = false;
    // The DesktopName pseudo-encoding: the server may rename its desktop
    // while connected.
    bool bDesktopName = false;
    // The QEMU Extended Key Event pseudo-encoding: once the server confirms
    // it, keys go out as QEMU key messages with the XT scan code of the
    // physical key beside the keysym (TVNCProto::RawKeyEvent), so that the
    // server's layout decides the character.
    bool bRawKeyCodes = false;
    // The QEMU and VMware LED State pseudo-encodings: the server tells the
    // state of its Caps Lock, Num Lock and Scroll Lock.
    bool bLockKeyLeds = false;
    // The remote desktop follows the local view's size (SetDesktopSize,
    // once the server has sent an ExtendedDesktopSize rectangle). Announces
    // the desktop-size pseudo-encodings as bRemoteResize does.
    bool bResizeRemoteToWindow = false;

    bool operator==(const TProtocolExtensions&) const = default;
};
