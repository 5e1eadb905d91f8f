/*
 * Writes text to the desktop clipboard and relays notices when a receiver was given.
 */
#include "ui/SystemClipboardSink.h"

#include <QClipboard>
#include <QGuiApplication>

void TSystemClipboardSink::SetClipboardText(const QString& sText) {
    // The X11 primary selection is left alone.
    if (QClipboard* Clipboard = QGuiApplication::clipboard())
        Clipboard->setText(sText, QClipboard::Clipboard);
}

void TSystemClipboardSink::ClipboardNotice(const QString& sNotice) {
    if (FShowNotice)
        FShowNotice(sNotice);
}
