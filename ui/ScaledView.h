#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class TViewport;

// Scale to fit: while on, the remote view panel is sized to the largest
// rectangle of the frame's aspect ratio that fits the scroll area, centred,
// with no scroll bars, and follows the area's size. The panel draws the
// frame scaled into itself and still speaks frame pixels to the engine, and
// the window's pointer mapping (view position / view size x frame size)
// gives frame pixels from the panel's size. Off, the panel is the frame's
// size, at the top left, with scroll bars as needed.
class TScaledView : public QObject {
    Q_OBJECT
  public:
    TScaledView(QScrollArea* Area, TViewport* Panel);

    bool On() const { return FOn; }
    void SetOn(bool bOn);
    // The frame's size (after a connect or a remote resize); 0 x 0 before
    // the first connection.
    void SetFrameSize(int iWidth, int iHeight);
    // While the remote desktop is being resized to the area, the frame is
    // about to take the area's size: no scroll bars come and go meanwhile.
    void SetResizePending(bool bPending);
    // The panel's size for a frame of iFrameWidth x iFrameHeight in an area
    // of iAreaWidth x iAreaHeight: the frame scaled by one factor, rounded,
    // at least 1 x 1.
    static QSize FittedSize(int iFrameWidth, int iFrameHeight, int iAreaWidth, int iAreaHeight);

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    void Fit();
    void ApplyScrollBarPolicy();

    QScrollArea* FArea;
    // The area's viewport, whose size the panel follows; it may be gone
    // first while the window is destroyed.
    QPointer<QWidget> FViewport;
    TViewport* FPanel;
    bool FOn = false;
    bool FResizePending = false;
    int FFrameWidth = 0;
    int FFrameHeight = 0;
};
