/*
 * Turns a dialog's window activation into a request to prepare it.
 */
#include "ui/OncePerOpening.h"

#include <QEvent>
#include <QWidget>

void TOncePerOpening::ChangeEvent(const QWidget& Dialog, const QEvent& Event) {
    // ActivationChange also arrives on deactivation, hence the second test.
    if (Event.type() == QEvent::ActivationChange && Dialog.isActiveWindow())
        Activate();
}
