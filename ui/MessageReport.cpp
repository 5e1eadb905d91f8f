/*
 * Sends a message to the hook, or to a box that blocks until dismissed.
 */
#include "ui/MessageReport.h"

#include <QMessageBox>

void ShowMessage(QWidget* pParent, const QString& sTitle, const QString& sText, const TMessageHook& Hook) {
    if (Hook) {
        Hook(sText);
        return;
    }
    QMessageBox Box(QMessageBox::Warning, sTitle, sText, QMessageBox::Ok, pParent);
    // The default, AutoText, would render text that looks like markup.
    Box.setTextFormat(Qt::PlainText);
    Box.exec();
}
