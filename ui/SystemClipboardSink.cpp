#include "ui/SystemClipboardSink.h"

#include <QClipboard>
#include <QGuiApplication>

void TSystemClipboardSink::SetClipboardText(const QString& sText) {
    if (QClipboard* Clipboard = QGuiApplication::clipboard())
        Clipboard->setText(sText, QClipboard::Clipboard);
}
