/*
 * Keeps the panel's size in step with the scroll area or the frame. Switching scaling on, a new
 * frame size and a resize of the area's viewport all lead to Fit; switching it off returns the
 * panel to the remembered frame size.
 */
#include "ui/ScaledView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QScrollArea>

#include "ui/Viewport.h"

TScaledView::TScaledView(QScrollArea* Area, TViewport* Panel) : QObject(Area), FArea(Area), FPanel(Panel) {
    FViewport = FArea->viewport();
    FViewport->installEventFilter(this);
}

QSize TScaledView::FittedSize(int iFrameWidth, int iFrameHeight, int iAreaWidth, int iAreaHeight) {
    // With no frame there is no ratio to keep and nothing to divide by, so the area's own size is
    // the answer.
    if (iFrameWidth <= 0 || iFrameHeight <= 0)
        return QSize(std::max(iAreaWidth, 1), std::max(iAreaHeight, 1));
    // The smaller ratio wins so that neither side overflows: 1920 x 1080 in 800 x 600 takes
    // min(0.417, 0.556) and gives 800 x 450.
    const double dScale = std::min(double(std::max(iAreaWidth, 1)) / iFrameWidth,
                                   double(std::max(iAreaHeight, 1)) / iFrameHeight);
    return QSize(std::max(1, int(std::lround(iFrameWidth * dScale))),
                 std::max(1, int(std::lround(iFrameHeight * dScale))));
}

void TScaledView::SetOn(bool bOn) {
    if (bOn == FOn)
        return;
    FOn = bOn;
    // Comes before Fit, which is to measure the viewport without scroll bars.
    ApplyScrollBarPolicy();
    FArea->setAlignment(bOn ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
    if (!bOn) {
        FPanel->SetScaledFrame(0, 0);
        if (FFrameWidth > 0 && FFrameHeight > 0)
            FPanel->resize(FFrameWidth, FFrameHeight);
        FPanel->update();
        return;
    }
    Fit();
}

void TScaledView::SetResizePending(bool bPending) {
    if (bPending == FResizePending)
        return;
    FResizePending = bPending;
    ApplyScrollBarPolicy();
}

void TScaledView::ApplyScrollBarPolicy() {
    // Either reason alone hides the bars, so the end of a pending resize does not bring them back
    // while scaling is on.
    const Qt::ScrollBarPolicy Policy = FOn || FResizePending ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    FArea->setHorizontalScrollBarPolicy(Policy);
    FArea->setVerticalScrollBarPolicy(Policy);
}

// While scaling is off the size is only remembered for later; the panel is not resized here.
void TScaledView::SetFrameSize(int iWidth, int iHeight) {
    FFrameWidth = iWidth;
    FFrameHeight = iHeight;
    if (FOn)
        Fit();
}

void TScaledView::Fit() {
    if (FFrameWidth <= 0 || FFrameHeight <= 0 || FViewport.isNull())
        return;
    FPanel->SetScaledFrame(FFrameWidth, FFrameHeight);
    const QSize Area = FViewport->size();
    FPanel->resize(FittedSize(FFrameWidth, FFrameHeight, Area.width(), Area.height()));
    FPanel->update();
}

bool TScaledView::eventFilter(QObject* Watched, QEvent* Event) {
    if (FOn && Watched == FViewport.data() && Event->type() == QEvent::Resize)
        Fit();
    // The resize is only observed, so the viewport still handles it itself.
    return QObject::eventFilter(Watched, Event);
}
