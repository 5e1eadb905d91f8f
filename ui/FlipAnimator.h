#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTransform>
#include <QWidget>

class QVariantAnimation;

// Turns a widget's picture once about the horizontal axis, in perspective,
// while it moves back into the depth and forward again.
//
// The animator is a transparent overlay over its host. Start() takes a
// picture of the content widget, hides the widget and paints the picture
// turned and receded for every frame of a two-second timeline; at the end
// the overlay hides and the content is shown again exactly as it was, with
// the keyboard focus where it was.
//
// Timeline, with p = elapsed / 2000 ms:
//   angle = 360 degrees x InOutBack(p): it first swings a little the other
//           way, overshoots at the end and settles on a full turn;
//   depth = 500 x 2p in the first half, 500 x (2 - 2p) in the second, so the
//           content recedes to 500 units and comes back, linearly.
// Depth 0 and angle 0 (or 360) show the picture at exactly its own size and
// place.
class TFlipAnimator : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kDurationMS = 2000;
    static constexpr double kMaxDepth = 500.0;
    static constexpr double kFullTurnDegrees = 360.0;
    // The camera sees the host's height under this vertical field of view.
    static constexpr double kFieldOfViewDegrees = 45.0;

    explicit TFlipAnimator(QWidget* pHost);

    // Starts a flip of pContent (a child of the host). Does nothing while a
    // flip is running or when pContent is null.
    void Start(QWidget* pContent);
    // Ends a running flip at once and restores the content.
    void Stop();

    bool Running() const { return FContent != nullptr; }
    // The state of the current frame (0 when no flip runs).
    double Progress() const { return FProgress; }
    double Angle() const { return AngleAt(FProgress); }
    double Depth() const { return DepthAt(FProgress); }
    // Holds a running flip at iElapsedMS of its timeline, to inspect or
    // photograph a frame; Resume continues from there.
    void HoldAt(int iElapsedMS);
    void Resume();

    static double AngleAt(double dProgress);
    static double DepthAt(double dProgress);
    // Distance from the camera to the plane at depth 0, for a host of height
    // dHeight: the height fills the field of view there.
    static double CameraDistance(double dHeight);
    // Maps the picture's own coordinates (0,0 to Size) onto the screen when
    // it is turned by dAngle degrees about its horizontal centre line and
    // moved dDepth units away from a camera at dCamera in front of it.
    static QTransform Projection(const QSizeF& Size, double dAngle, double dDepth, double dCamera);

  signals:
    void Finished();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Finish();

    QVariantAnimation* FTimeline = nullptr;
    QPointer<QWidget> FContent;
    QPointer<QWidget> FFocus;
    QPixmap FPicture;
    double FProgress = 0.0;
};
