// The pseudo-encodings: rectangles of a FramebufferUpdate that carry no
// pixels of the frame but news about it. Cursor brings the pointer's shape
// for the view to draw locally; DesktopSize and ExtendedDesktopSize bring a
// new size of the remote screen, and answer the size this client asked for
// (SetDesktopSize); DesktopName a new name of the desktop;
// ExtendedMouseButtons, empty, is how the server says it takes the longer
// PointerEvent; QEMUExtendedKeyEvent, empty, that it takes scan codes; the
// QEMU and VMware LED States the state of its lock keys. Each is read once its extension was
// announced on this connection (the server may still send it until it has
// read a list without it); a pointer shape is used only while the local
// cursor is on. Never announced, the rectangle is an encoding never asked
// for, and only its header is consumed.
//
// Like the decoders, each reads every byte of its rectangle before it
// changes anything, so that a rectangle that has not all arrived can be
// read again from its start on a later turn.
#include "protocol/VNCProto.h"

#include <algorithm>
#include <new>
#include <string>

#include "protocol/RfbReader.h"
#include "transport/ByteOrder.h"

namespace {

// Largest pointer shape taken, per side. The cursor themes of the desktops
// and the pointers of Windows go up to 256 x 256; nothing larger is a
// pointer, and without a bound a server could declare 65535 x 65535 (17 GB
// of pixel data) that the update cycle would try to hold whole.
constexpr int kMaxCursorSide = 256;

// Most screens an ExtendedDesktopSize may describe. Far beyond any
// multi-monitor desktop; a list longer than this is not a real layout.
constexpr int kMaxRemoteScreens = 64;

// Bytes of one screen of ExtendedDesktopSize: id, x, y, width, height, flags.
constexpr size_t kScreenBytes = 16;

std::string TooLargeForView(int iWidth, int iHeight) {
    return "The remote screen of " + std::to_string(iWidth) + " x " + std::to_string(iHeight) +
           " pixels is larger than this viewer can show";
}

} // namespace

void TVNCProto::SetExtensions(const TProtocolExtensions& Value) {
    if (FExtensions.bLocalCursor && !Value.bLocalCursor && FCursorShape.iWidth > 0) {
        FCursorShape = TCursorShape{};
        FRenderer.NoteCursorShapeChanged();
    }
    const bool bContinuousChanged = FExtensions.bContinuousUpdates != Value.bContinuousUpdates;
    const bool bFollowWindowNow = !FExtensions.bResizeRemoteToWindow && Value.bResizeRemoteToWindow;
    FExtensions = Value;
    if (bContinuousChanged)
        ContinuousUpdatesSwitched();
    if (bFollowWindowNow) {
        FLayoutRequests.bWishSent = false;
        SendWishedLayout();
    }
}

template <int P>
bool TVNCProto::ReadPseudoRect(TRfbReader& Input, const TUpdateRect& Rect, int32_t iEncoding) {
    switch (iEncoding) {
    case RfbEncoding::kCursor:
        if (!FAnnounced.bLocalCursor)
            return false;
        ReadCursorShape<P>(Input, Rect);
        return true;
    case RfbEncoding::kDesktopSize:
        if (!FAnnounced.bRemoteResize)
            return false;
        // The size alone, no data: the screens are no longer known.
        ResizeFrameBuffer(Rect.w, Rect.h);
        FServer.vScreens.clear();
        return true;
    case RfbEncoding::kExtendedDesktopSize:
        if (!FAnnounced.bRemoteResize)
            return false;
        ReadExtendedDesktopSize(Input, Rect);
        return true;
    case RfbEncoding::kExtendedMouseButtons:
        if (!FAnnounced.bExtendedMouseButtons)
            return false;
        FServerTakesMouseButtons = true;
        return true;
    case RfbEncoding::kDesktopName:
        if (!FAnnounced.bDesktopName)
            return false;
        ReadDesktopName(Input);
        return true;
    case RfbEncoding::kQemuExtendedKeyEvent:
        if (!FAnnounced.bRawKeyCodes)
            return false;
        if (!FServerTakesRawKeys && FExtensions.bRawKeyCodes)
            Log(QStringLiteral("The server takes raw key codes: keys go out with their scan codes"));
        FServerTakesRawKeys = true;
        return true;
    case RfbEncoding::kQemuLedState:
    case RfbEncoding::kVMwareLedState:
        if (!FAnnounced.bLockKeyLeds)
            return false;
        ReadLedState(Input, iEncoding == RfbEncoding::kVMwareLedState);
        return true;
    default:
        return false;
    }
}

// x and y are the hot spot, w and h the size; w x h pixel values follow,
// then a mask of one bit a pixel (most significant bit leftmost), each row
// padded to whole bytes. A pixel whose mask bit is clear is not drawn.
template <int P> void TVNCProto::ReadCursorShape(TRfbReader& Input, const TUpdateRect& Rect) {
    if (Rect.w > kMaxCursorSide || Rect.h > kMaxCursorSide)
        throw ERfbRefused{"The server sent a pointer shape of " + std::to_string(Rect.w) + " x " +
                          std::to_string(Rect.h) + " pixels, larger than this viewer accepts"};
    const size_t iRowMaskBytes = size_t(Rect.w + 7) / 8;
    const uint8_t* pValues = Input.Take(size_t(Rect.w) * size_t(Rect.h) * P);
    const uint8_t* pMask = Input.Take(iRowMaskBytes * size_t(Rect.h));

    TCursorShape Shape;
    if (Rect.w > 0 && Rect.h > 0) {
        Shape.iWidth = Rect.w;
        Shape.iHeight = Rect.h;
        Shape.iHotX = std::clamp(Rect.x, 0, Rect.w - 1);
        Shape.iHotY = std::clamp(Rect.y, 0, Rect.h - 1);
        Shape.vPixels.resize(size_t(Rect.w) * size_t(Rect.h));
        const auto Color = [this](const uint8_t* pValue) -> TAlphaColor {
            if constexpr (P == 4)
                return RfbBytes::LoadLE32(pValue);
            else
                return FFrameBufColors[*pValue];
        };
        for (int y = 0; y < Rect.h; ++y) {
            const uint8_t* pMaskRow = pMask + size_t(y) * iRowMaskBytes;
            for (int x = 0; x < Rect.w; ++x) {
                const size_t i = size_t(y) * size_t(Rect.w) + size_t(x);
                const bool bShown = (pMaskRow[x / 8] >> (7 - x % 8)) & 1;
                // The mask decides what shows: a shown pixel is opaque even
                // when its colour-table entry was never set.
                Shape.vPixels[i] = bShown ? Color(pValues + i * P) | TFrameBitmap::kOpaqueAlpha : 0u;
            }
        }
    }
    // A shape sent before the server read that the local cursor is off is
    // read and left: the server draws the pointer itself again.
    if (!FExtensions.bLocalCursor)
        return;
    FCursorShape = std::move(Shape);
    FRenderer.NoteCursorShapeChanged();
}

// x is the reason of the change, y its status, w and h the size; then the
// number of screens, 3 bytes of padding and 16 bytes a screen. A status
// other than 0 reports a change that was refused: the size stays.
void TVNCProto::ReadExtendedDesktopSize(TRfbReader& Input, const TUpdateRect& Rect) {
    uint8_t aHead[4];
    Input.ReadBytes(aHead, sizeof aHead);
    const int iScreens = aHead[0];
    if (iScreens > kMaxRemoteScreens)
        throw ERfbRefused{"The server described " + std::to_string(iScreens) +
                          " screens, more than this viewer accepts"};
    const uint8_t* pScreens = Input.Take(size_t(iScreens) * kScreenBytes);
    FLayoutRequests.bServerTakes = true;
    // Reason 1: the answer to this client's own request.
    const bool bAnswer = Rect.x == 1;
    if (Rect.y != 0) {
        if (bAnswer)
            DesktopLayoutAnswered(Rect.y, Rect.w, Rect.h);
        return;
    }

    std::vector<TRemoteScreen> vScreens(static_cast<size_t>(iScreens));
    for (int i = 0; i < iScreens; ++i) {
        const uint8_t* p = pScreens + size_t(i) * kScreenBytes;
        vScreens[size_t(i)] =
            TRemoteScreen{RfbBytes::LoadBE32(p),     RfbBytes::LoadBE16(p + 4),  RfbBytes::LoadBE16(p + 6),
                          RfbBytes::LoadBE16(p + 8), RfbBytes::LoadBE16(p + 10), RfbBytes::LoadBE32(p + 12)};
    }
    ResizeFrameBuffer(Rect.w, Rect.h);
    FServer.vScreens = std::move(vScreens);
    if (bAnswer)
        DesktopLayoutAnswered(0, Rect.w, Rect.h);
    else
        SendWishedLayout();
}

void TVNCProto::WishDesktopLayout(const TDesktopLayoutWish& Wish) {
    if (FLayoutRequests.Wish == Wish)
        return;
    FLayoutRequests.Wish = Wish;
    FLayoutRequests.bWishSent = false;
    SendWishedLayout();
}

bool TVNCProto::DesktopLayoutPending() const {
    const TLayoutRequests& r = FLayoutRequests;
    return r.bInFlight || (r.bServerTakes && r.Wish && !r.bWishSent && FExtensions.bResizeRemoteToWindow);
}

void TVNCProto::SendWishedLayout() {
    TLayoutRequests& r = FLayoutRequests;
    if (!FExtensions.bResizeRemoteToWindow || !r.bServerTakes || r.bInFlight || !r.Wish || r.bWishSent ||
        !bInitialized)
        return;
    r.bWishSent = true;
    const TDesktopLayout Layout = DesktopLayout::ForWish(*r.Wish, FServer.vScreens);
    if (DesktopLayout::Matches(Layout, FServer.iWidth, FServer.iHeight, FServer.vScreens))
        return;
    FWriter.SetDesktopSize(Layout.iWidth, Layout.iHeight, Layout.vScreens);
    r.bInFlight = true;
    FRenderer.NoteDesktopLayoutRequestChanged();
    Log(QStringLiteral("Remote desktop size asked for: %1 x %2, %3 screen(s)")
            .arg(Layout.iWidth)
            .arg(Layout.iHeight)
            .arg(Layout.vScreens.size()));
}

void TVNCProto::DesktopLayoutAnswered(int iStatus, int iWidth, int iHeight) {
    // An answer nobody waits for (another request's, or a server's mistake)
    // changes nothing but what it says.
    if (!FLayoutRequests.bInFlight)
        return;
    FLayoutRequests.bInFlight = false;
    if (iStatus != 0)
        Log(QStringLiteral("The server refused to resize the remote desktop: ") +
            DesktopLayout::RefusalText(iStatus));
    else
        Log(QStringLiteral("Remote desktop resized to %1 x %2").arg(iWidth).arg(iHeight));
    FRenderer.NoteDesktopLayoutRequestChanged();
    // A wish that came while waiting goes now.
    SendWishedLayout();
}

// A length and that many bytes of UTF-8; the rectangle's position and size
// say nothing. The length is bounded as the name of ServerInit is: the whole
// rectangle is held before it is read, so a server could otherwise make the
// viewer gather up to 4 GiB.
void TVNCProto::ReadDesktopName(TRfbReader& Input) {
    uint8_t aLength[4];
    Input.ReadBytes(aLength, sizeof aLength);
    const uint32_t iLength = RfbBytes::LoadBE32(aLength);
    if (iLength > kMaxTextLength)
        throw ERfbRefused{"The server sent a desktop name of " + std::to_string(iLength) +
                          " bytes, longer than this viewer accepts (" + std::to_string(kMaxTextLength) + ")"};
    const uint8_t* pName = Input.Take(iLength);
    // Sent before the server read that the extension is off: read and left.
    if (!FExtensions.bDesktopName)
        return;
    const QString sName = QString::fromUtf8(reinterpret_cast<const char*>(pName), qsizetype(iLength));
    if (sName == FServer.sDesktopName)
        return;
    FServer.sDesktopName = sName;
    Log(QStringLiteral("Desktop name changed to \"") + sName + u'"');
    FRenderer.NoteDesktopNameChanged();
}

// QEMU's one byte and VMware's U32 hold the same bits: Scroll Lock at bit
// 0, Num Lock at 1, Caps Lock at 2; any other bit is ignored.
void TVNCProto::ReadLedState(TRfbReader& Input, bool bVMware) {
    uint8_t aState[4] = {};
    Input.ReadBytes(aState, bVMware ? 4 : 1);
    const int iState = (bVMware ? aState[3] : aState[0]) & (kLedScrollLock | kLedNumLock | kLedCapsLock);
    // Sent before the server read that the extension is off: read and left.
    if (!FExtensions.bLockKeyLeds || iState == FServerLockKeys)
        return;
    FServerLockKeys = iState;
    auto OnOff = [iState](int iBit) {
        return (iState & iBit) ? QStringLiteral("on") : QStringLiteral("off");
    };
    Log(QStringLiteral("Lock keys on the server: Caps Lock %1, Num Lock %2, Scroll Lock %3")
            .arg(OnOff(kLedCapsLock), OnOff(kLedNumLock), OnOff(kLedScrollLock)));
    FRenderer.NoteLockKeysChanged();
}

void TVNCProto::ResizeFrameBuffer(int iWidth, int iHeight) {
    if (FFrameBuf && iWidth == FServer.iWidth && iHeight == FServer.iHeight)
        return; // the size the frame has: nothing to redo, nothing to repaint
    // The bounds of ServerInit: a size the bitmap refuses, or memory that
    // cannot be had, ends the connection.
    std::unique_ptr<TFrameBitmap> pResized;
    try {
        pResized =
            FFrameBuf ? FFrameBuf->Resized(iWidth, iHeight) : std::make_unique<TFrameBitmap>(iWidth, iHeight);
    } catch (const std::bad_alloc&) {
        throw ERfbRefused{TooLargeForView(iWidth, iHeight)};
    }
    FFrameBuf = std::move(pResized);
    FServer.iWidth = iWidth;
    FServer.iHeight = iHeight;
    FRenderer.NoteFrameResized();
    // The server sends the changes of the area enabled: the whole frame.
    if (FPacing.bContinuousActive)
        EnableContinuousUpdates();
}

void TVNCProto::ResetPseudoState() {
    if (FCursorShape.iWidth > 0) {
        FCursorShape = TCursorShape{};
        FRenderer.NoteCursorShapeChanged();
    }
    FServer.vScreens.clear();
    FServerTakesMouseButtons = false;
    FServerTakesRawKeys = false;
    FServerLockKeys = -1;
    FLayoutRequests.bServerTakes = false;
    FLayoutRequests.bInFlight = false;
    FLayoutRequests.bWishSent = false;
    FRenderer.ForgetFrameResized();
}

template bool TVNCProto::ReadPseudoRect<4>(TRfbReader&, const TUpdateRect&, int32_t);
template bool TVNCProto::ReadPseudoRect<1>(TRfbReader&, const TUpdateRect&, int32_t);
