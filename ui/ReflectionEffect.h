#pragma once

#include <QGraphicsEffect>

// A mirror image of the widget below its bottom edge, fading out with
// distance, as if the widget stood on a polished surface. Used on the main
// toolbar while no connection is open; the view below is empty then.
class TReflectionEffect : public QGraphicsEffect {
    Q_OBJECT
  public:
    explicit TReflectionEffect(QObject* parent = nullptr);

    // Opacity of the reflection at the widget's edge (0 to 1).
    double Opacity() const { return FOpacity; }
    void SetOpacity(double dOpacity);
    // Gap between the widget and its reflection, in device-independent pixels.
    double Offset() const { return FOffset; }
    void SetOffset(double dOffset);
    // How much of the widget is mirrored, as a fraction of its height.
    double Length() const { return FLength; }
    void SetLength(double dLength);

    QRectF boundingRectFor(const QRectF& rect) const override;

  protected:
    void draw(QPainter* painter) override;

  private:
    double FOpacity = 0.5;
    double FOffset = 0.0;
    double FLength = 0.5;
};
