#include "ui/FlipAnimator.h"

#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QPainter>
#include <QVariantAnimation>

TFlipAnimator::TFlipAnimator(QWidget* pHost) : QWidget(pHost) {
    setObjectName(QStringLiteral("FlipAnimator"));
    // Only paints; clicks and keys belong to the dialog.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();

    FTimeline = new QVariantAnimation(this);
    FTimeline->setStartValue(0.0);
    FTimeline->setEndValue(1.0);
    FTimeline->setDuration(kDurationMS);
    // Linear: the easing of the turn is applied in AngleAt, the depth is linear.
    FTimeline->setEasingCurve(QEasingCurve::Linear);
    connect(FTimeline, &QVariantAnimation::valueChanged, this, [this](const QVariant& Value) {
        FProgress = Value.toDouble();
        update();
    });
    connect(FTimeline, &QVariantAnimation::finished, this, &TFlipAnimator::Finish);
}

double TFlipAnimator::AngleAt(double dProgress) {
    static const QEasingCurve Curve(QEasingCurve::InOutBack);
    if (dProgress <= 0.0)
        return 0.0;
    if (dProgress >= 1.0)
        return kFullTurnDegrees;
    return kFullTurnDegrees * Curve.valueForProgress(dProgress);
}

double TFlipAnimator::DepthAt(double dProgress) {
    if (dProgress <= 0.0 || dProgress >= 1.0)
        return 0.0;
    return dProgress <= 0.5 ? kMaxDepth * 2.0 * dProgress : kMaxDepth * (2.0 - 2.0 * dProgress);
}

double TFlipAnimator::CameraDistance(double dHeight) {
    const double dHalfView = kFieldOfViewDegrees / 2.0 * std::numbers::pi / 180.0;
    return (dHeight / 2.0) / std::tan(dHalfView);
}

QTransform TFlipAnimator::Projection(const QSizeF& Size, double dAngle, double dDepth, double dCamera) {
    const double dRadians = dAngle * std::numbers::pi / 180.0;
    const double dCos = std::cos(dRadians);
    const double dSin = std::sin(dRadians);
    // About the centre: a point (x, y) of the plane turns to (x, y cos a) at
    // distance y sin a behind the plane, which lies dDepth behind depth 0.
    // The camera divides by its distance to the point:
    //   X = x * c / (c + d + y sin a),  Y = y cos a * c / (c + d + y sin a).
    // As a homography on row vectors (x, y, 1), scaled by 1/c:
    const QTransform Turn(1.0, 0.0, 0.0,             //
                          0.0, dCos, dSin / dCamera, //
                          0.0, 0.0, (dCamera + dDepth) / dCamera);
    const double cx = Size.width() / 2.0;
    const double cy = Size.height() / 2.0;
    return QTransform::fromTranslate(-cx, -cy) * Turn * QTransform::fromTranslate(cx, cy);
}

void TFlipAnimator::Start(QWidget* pContent) {
    if (pContent == nullptr || Running())
        return;
    QWidget* pHost = parentWidget();
    FContent = pContent;

    // The picture without the host's background, so the turned content shows
    // the dialog behind it, as a card would.
    const qreal dRatio = devicePixelRatioF();
    FPicture = QPixmap(pContent->size() * dRatio);
    FPicture.setDevicePixelRatio(dRatio);
    FPicture.fill(Qt::transparent);
    pContent->render(&FPicture, QPoint(), QRegion(), QWidget::DrawChildren);

    FFocus = pHost != nullptr ? pHost->focusWidget() : nullptr;
    setGeometry(pHost != nullptr ? pHost->rect() : pContent->geometry());
    FProgress = 0.0;
    show();
    raise();
    pContent->hide();

    FTimeline->stop();
    FTimeline->setCurrentTime(0);
    FTimeline->start();
}

void TFlipAnimator::Stop() {
    if (!Running())
        return;
    FTimeline->stop();
    Finish();
}

void TFlipAnimator::HoldAt(int iElapsedMS) {
    if (!Running())
        return;
    FTimeline->pause();
    FTimeline->setCurrentTime(std::clamp(iElapsedMS, 0, kDurationMS));
    FProgress = FTimeline->currentValue().toDouble();
    update();
}

void TFlipAnimator::Resume() {
    if (Running() && FTimeline->state() == QAbstractAnimation::Paused)
        FTimeline->resume();
}

void TFlipAnimator::Finish() {
    if (!Running())
        return;
    QPointer<QWidget> pContent = FContent;
    FContent = nullptr;
    FProgress = 0.0;
    hide();
    FPicture = QPixmap();
    if (pContent) {
        pContent->show();
        if (FFocus)
            FFocus->setFocus(Qt::OtherFocusReason);
    }
    FFocus = nullptr;
    emit Finished();
}

void TFlipAnimator::paintEvent(QPaintEvent*) {
    if (!Running() || FPicture.isNull())
        return;
    QPainter Canvas(this);
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    Canvas.setRenderHint(QPainter::Antialiasing);
    const QSizeF Size = FPicture.deviceIndependentSize();
    const QPointF Origin = FContent->geometry().topLeft() - geometry().topLeft();
    const QTransform Place = Projection(Size, Angle(), Depth(), CameraDistance(height())) *
                             QTransform::fromTranslate(Origin.x(), Origin.y());
    Canvas.setTransform(Place);
    Canvas.drawPixmap(QPointF(0, 0), FPicture);
}
