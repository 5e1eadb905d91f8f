#include "ui/Viewport.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QWheelEvent>

#include "input/KeySymbols.h"
#include "input/PointerMapping.h"
#include "input/ScanCodes.h"

namespace {

// A small round dot with a dark rim, visible on light and dark pictures.
QCursor DotCursor() {
    constexpr int kSize = 16;
    QPixmap pmDot(kSize, kSize);
    pmDot.fill(Qt::transparent);
    {
        QPainter Painter(&pmDot);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(QPen(QColor(20, 20, 20), 1.5));
        Painter.setBrush(QColor(250, 250, 250));
        Painter.drawEllipse(QPointF(kSize / 2.0, kSize / 2.0), 3.0, 3.0);
    }
    return QCursor(pmDot, kSize / 2, kSize / 2);
}

// Every pixel of the frame is opaque: seen as RGB32 over the same memory,
// Qt copies the pixels instead of blending each one. Other pictures are
// drawn as they are.
QImage OpaqueView(const QImage& Frame) {
    if (Frame.format() != QImage::Format_ARGB32)
        return Frame;
    return QImage(Frame.constBits(), Frame.width(), Frame.height(), Frame.bytesPerLine(),
                  QImage::Format_RGB32);
}

} // namespace

std::optional<QCursor> CursorFromShape(const TCursorShape& Shape) {
    if (Shape.iWidth == 0 && Shape.iHeight == 0)
        return QCursor(Qt::BlankCursor);
    if (Shape.iWidth <= 0 || Shape.iHeight <= 0 ||
        Shape.vPixels.size() != size_t(Shape.iWidth) * size_t(Shape.iHeight))
        return std::nullopt;
    // The pixels are ARGB words with alpha at the top: what Format_ARGB32
    // holds. The image is copied out of the shape's storage.
    const QImage Image(reinterpret_cast<const uchar*>(Shape.vPixels.data()), Shape.iWidth, Shape.iHeight,
                       qsizetype(Shape.iWidth) * 4, QImage::Format_ARGB32);
    return QCursor(QPixmap::fromImage(Image.copy()), std::clamp(Shape.iHotX, 0, Shape.iWidth - 1),
                   std::clamp(Shape.iHotY, 0, Shape.iHeight - 1));
}

TViewport::TViewport(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pnlClient"));
    // Moves without a pressed button are pointer events for the server too.
    setMouseTracking(true);
    // The window forwards every key itself; the view never takes the focus.
    setFocusPolicy(Qt::NoFocus);
    // The paint handler fills every exposed pixel, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const QImage* TViewport::Frame() const {
    if (FrameSource)
        return FrameSource();
    // Only an open connection's frame is shown: after it the view is empty.
    if (FConnection == nullptr || !FConnection->Connected())
        return nullptr;
    return FConnection->FrameImage();
}

void TViewport::InvalidateRect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0)
        return;
    if (Scaled()) {
        // The frame rectangle's place on the widget, grown by a pixel: smooth
        // scaling blends each frame pixel into its neighbours' view pixels.
        const double dX = double(width()) / FScaledWidth;
        const double dY = double(height()) / FScaledHeight;
        const int x0 = int(std::floor(x * dX)) - 1;
        const int y0 = int(std::floor(y * dY)) - 1;
        const int x1 = int(std::ceil((double(x) + w) * dX)) + 1;
        const int y1 = int(std::ceil((double(y) + h) * dY)) + 1;
        update(QRect(x0, y0, x1 - x0, y1 - y0).intersected(rect()));
        return;
    }
    update(x, y, w, h);
}

void TViewport::SetScaledFrame(int iFrameWidth, int iFrameHeight) {
    const bool bOn = iFrameWidth > 0 && iFrameHeight > 0;
    FScaledWidth = bOn ? iFrameWidth : 0;
    FScaledHeight = bOn ? iFrameHeight : 0;
}

void TViewport::DrawScaledFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) const {
    if (Frame.isNull() || Frame.width() <= 0 || Frame.height() <= 0)
        return;
    const qreal dRatio = Canvas.device() ? Canvas.device()->devicePixelRatio() : 1.0;
    auto Whole = [](double d) { return d >= 1.0 && std::abs(d - std::round(d)) < 1e-6; };
    const bool bWholeScale =
        Whole(dRatio * width() / Frame.width()) && Whole(dRatio * height() / Frame.height());
    Canvas.save();
    Canvas.setClipRect(ARect);
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, !bWholeScale);
    Canvas.drawImage(QRectF(0, 0, width(), height()), OpaqueView(Frame),
                     QRectF(0, 0, Frame.width(), Frame.height()));
    Canvas.restore();
}

void TViewport::DrawFrame(QPainter& Canvas, const QImage& Frame, const QRect& ARect) {
    const qreal dRatio = Canvas.device() ? Canvas.device()->devicePixelRatio() : 1.0;
    const bool bWholeScale = dRatio > 1.0 && std::abs(dRatio - std::round(dRatio)) < 1e-6;
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, !bWholeScale);
    Canvas.drawImage(ARect, OpaqueView(Frame), ARect);
}

void TViewport::FrameResized() {
    emit frameResized();
}

void TViewport::DesktopNameChanged() {
    emit desktopNameChanged();
}

void TViewport::LockKeysChanged() {
    emit lockKeysChanged();
}

void TViewport::DesktopLayoutRequestChanged() {
    emit desktopLayoutRequestChanged();
}

void TViewport::CursorShapeChanged() {
    if (FConnection != nullptr)
        ShowRemoteCursor(FConnection->CursorShape());
}

void TViewport::paintEvent(QPaintEvent* event) {
    QPainter Canvas(this);
    const QImage* pFrame = Frame();
    if (pFrame == nullptr || Scaled()) {
        Canvas.fillRect(event->rect(), palette().color(QPalette::Base));
        if (pFrame != nullptr)
            DrawScaledFrame(Canvas, *pFrame, event->rect());
        return;
    }
    // One view unit per frame-buffer pixel: the exposed part of the frame
    // goes to the same rectangle, unscaled, and covers it (the frame is
    // opaque); only what lies beyond the frame is filled.
    const QRect FrameArea(0, 0, pFrame->width(), pFrame->height());
    for (const QRect& Beyond : QRegion(event->rect()).subtracted(FrameArea))
        Canvas.fillRect(Beyond, palette().color(QPalette::Base));
    DrawFrame(Canvas, *pFrame, event->rect().intersected(FrameArea));
}

void TViewport::ForwardPointer(double X, double Y) {
    if (FViewOnly || FConnection == nullptr || !FConnection->Connected())
        return;
    // The buttons held at this moment, not those of the event: at a release
    // the released button is already up.
    const Qt::MouseButtons Held = QGuiApplication::mouseButtons();
    const int x = ViewToFramePosition(X, width(), FConnection->FrameWidth());
    const int y = ViewToFramePosition(Y, height(), FConnection->FrameHeight());
    FConnection->SendPointer(PointerButtonMask(Held), x, y, PointerExtraButtons(Held));
}

void TViewport::mousePressEvent(QMouseEvent* event) {
    ForwardPointer(event->position().x(), event->position().y());
    event->accept();
}

void TViewport::mouseMoveEvent(QMouseEvent* event) {
    ForwardPointer(event->position().x(), event->position().y());
    emit pointerMoved(event->position().x(), event->position().y());
    event->accept();
}

void TViewport::mouseReleaseEvent(QMouseEvent* event) {
    ForwardPointer(event->position().x(), event->position().y());
    event->accept();
}

// A double click arrives in place of the second press; for the server it is
// just another press.
void TViewport::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

bool TViewport::WheelGoesToServer() const {
    return !FViewOnly && FConnection != nullptr && FConnection->Connected();
}

void TViewport::ForwardWheel(const QWheelEvent& Event) {
    const std::vector<uint8_t> vNotches = FWheelNotches.Add(Event.angleDelta().x(), Event.angleDelta().y());
    if (vNotches.empty())
        return;
    // A notch is a click of its wheel button, with the buttons held at the
    // moment, where the pointer is.
    const uint8_t iHeld = PointerButtonMask(Event.buttons());
    const uint8_t iExtraHeld = PointerExtraButtons(Event.buttons());
    const int x = ViewToFramePosition(Event.position().x(), width(), FConnection->FrameWidth());
    const int y = ViewToFramePosition(Event.position().y(), height(), FConnection->FrameHeight());
    for (const uint8_t iButton : vNotches) {
        FConnection->SendPointer(uint8_t(iHeld | iButton), x, y, iExtraHeld);
        FConnection->SendPointer(iHeld, x, y, iExtraHeld);
    }
}

void TViewport::KeyDown(uint16_t Key, char32_t KeyChar, TShiftState Shift) {
    // Tab is a character 9 whatever code came with it.
    const uint16_t iCode = KeyChar == 9 ? uint16_t(9) : Key;
    if (!FViewOnly && FConnection != nullptr)
        FConnection->SendKey(iCode, Shift, KeyChar, true);
}

void TViewport::KeyUp(uint16_t Key, char32_t KeyChar, TShiftState Shift) {
    if (!FViewOnly && FConnection != nullptr)
        FConnection->SendKey(Key, Shift, KeyChar, false);
}

bool TViewport::ForwardRawKey(const QKeyEvent& Event) {
    const uint32_t iKeycode = Event.nativeScanCode();
    if (Event.type() != QEvent::KeyPress) {
        const auto it = FRawPresses.find(iKeycode);
        if (it == FRawPresses.end())
            return false; // its press went out as a keysym, or not at all
        const uint32_t iKeysym = it->second;
        FRawPresses.erase(it);
        FKeyTranslation.Translate(Event); // keeps the modifier table in step
        if (!FViewOnly && FConnection != nullptr)
            FConnection->SendRawKey(false, iKeysym, XtScanCodeFromX11Keycode(iKeycode));
        return true;
    }
    if (FViewOnly || FConnection == nullptr || !FConnection->RawKeysActive())
        return false;
    const uint16_t iXtCode = XtScanCodeFromX11Keycode(iKeycode);
    if (iXtCode == 0)
        return false;
    uint32_t iKeysym = Event.nativeVirtualKey();
    if (iKeysym == 0)
        iKeysym = TKeyTranslation::KeysymFromQtKey(Event.key(), Event.modifiers());
    if (!FConnection->SendRawKey(true, iKeysym, iXtCode))
        return false;
    FKeyTranslation.Translate(Event);
    // An auto-repeated press keeps the keysym of the first.
    FRawPresses.try_emplace(iKeycode, iKeysym);
    return true;
}

void TViewport::TapLockKey(uint32_t iKeysym) {
    if (FViewOnly || FConnection == nullptr)
        return;
    // The keys' evdev codes: KEY_CAPSLOCK 58, KEY_NUMLOCK 69, KEY_SCROLLLOCK 70.
    const uint32_t iEvdev = iKeysym == XK::Caps_Lock ? 58 : iKeysym == XK::Num_Lock ? 69 : 70;
    const uint16_t iXtCode = XtScanCodeFromEvdev(iEvdev);
    if (FConnection->RawKeysActive()) {
        FConnection->SendRawKey(true, iKeysym, iXtCode);
        FConnection->SendRawKey(false, iKeysym, iXtCode);
        return;
    }
    const uint16_t iKey = TKeyTranslation::VirtualKeyFromKeysym(iKeysym);
    FConnection->SendKey(iKey, 0, 0, true);
    FConnection->SendKey(iKey, 0, 0, false);
}

void TViewport::ForwardKey(QKeyEvent& Event) {
    if (ForwardRawKey(Event))
        return;
    const TKeyNotification Note = FKeyTranslation.Translate(Event);
    if (!Note.HasKey())
        return;
    if (Note.bDown) {
        KeyDown(Note.Key, Note.KeyChar, Note.Shift);
        if (!FViewOnly)
            FKeyTranslation.NotePressForwarded(Note);
    } else if (FKeyTranslation.TakePressForwarded(Note)) {
        // Only keys whose press went out are released: one that went down in
        // another window (Enter closing the connect dialog) and comes up here
        // was never down on the server.
        KeyUp(Note.Key, Note.KeyChar, Note.Shift);
    }
}

void TViewport::ReleaseForwardedKeys() {
    for (const TKeyNotification& Release : FKeyTranslation.TakeAllPressesForwarded())
        KeyUp(Release.Key, Release.KeyChar, Release.Shift);
}

void TViewport::SetCursorChoice(int iChoice) {
    FCursorChoice = iChoice;
    switch (iChoice) {
    case 0:
        setCursor(FRemoteCursor ? *FRemoteCursor : QCursor(Qt::ArrowCursor));
        break;
    case 1:
        setCursor(DotCursor());
        break;
    case 2:
        setCursor(Qt::CrossCursor);
        break;
    case 3:
        setCursor(Qt::BlankCursor);
        break;
    case 4:
        setCursor(Qt::PointingHandCursor);
        break;
    default:
        break;
    }
}

void TViewport::ShowRemoteCursor(const TCursorShape& Shape) {
    FRemoteCursor = CursorFromShape(Shape);
    SetCursorChoice(FCursorChoice);
}

void TViewport::ForgetRemoteCursor() {
    if (!FRemoteCursor)
        return;
    FRemoteCursor.reset();
    SetCursorChoice(FCursorChoice);
}
