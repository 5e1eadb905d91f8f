#pragma once

// What the raw-key tests of the window share: the server's confirmation of
// the QEMU Extended Key Event.

#include "StatusTestSupport.h"

namespace uitest {

// The scripted server confirms raw keys; waits until the window's
// connection has read it.
inline void ConfirmRawKeys(TScriptedRfbServer& Srv, TVelkVNCWnd& Wnd) {
    const int64_t iFrames = Wnd.vncCli->FramesReceived();
    TRfbStreamBuilder b(4);
    b.FramebufferUpdate(1).RectHeader(0, 0, 0, 0, RfbEncoding::kQemuExtendedKeyEvent);
    ASSERT_TRUE(Srv.Send(b.Take()));
    ASSERT_TRUE(WaitUntil([&] { return Wnd.vncCli->FramesReceived() > iFrames; }));
    ASSERT_TRUE(Wnd.Connection().RawKeysActive());
}

} // namespace uitest
