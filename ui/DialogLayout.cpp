#include "ui/DialogLayout.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget& Dialog) {
    const QWidget* Owner = Dialog.parentWidget();
    QScreen* Screen = Owner != nullptr ? Owner->screen() : Dialog.screen();
    if (Screen == nullptr)
        return;
    const QRect rcAvail = Screen->availableGeometry();
    Dialog.move(rcAvail.center() - QPoint(Dialog.width() / 2, Dialog.height() / 2));
}

void StyleDialogMessage(QLabel& Label) {
    QFont Font = Label.font();
    Font.setBold(true);
    int iPixels = QFontInfo(Font).pixelSize();
    while (iPixels > 8 && QFontMetrics(Font).horizontalAdvance(Label.text()) > Label.width() - 4)
        Font.setPixelSize(--iPixels);
    Label.setFont(Font);
}
