#pragma once

#include <functional>

class QEvent;
class QWidget;

// The preparation of a dialog that is prepared once per opening: it runs at
// the first activation of an opening and not again when the open dialog is
// merely reactivated, so the user's edits survive a switch to another
// window; closing the dialog makes the next opening prepare it afresh.
//
// The dialog passes its activation changes through ChangeEvent, calls
// Activate where it also counts its showing as an activation (not every
// window system activates a new dialog at once, or at all without a window
// manager), and Close where it closes.
class TOncePerOpening {
  public:
    // Prepare prepares the dialog and tells whether it could; when it could
    // not, the next activation tries again.
    explicit TOncePerOpening(std::function<bool()> Prepare) : FPrepare(std::move(Prepare)) {}

    // Prepares the dialog unless this opening is prepared already.
    void Activate() {
        if (!bDone)
            bDone = FPrepare();
    }
    // For the dialog's changeEvent: its activation counts as one.
    void ChangeEvent(const QWidget& Dialog, const QEvent& Event);
    void Close() { bDone = false; }
    bool Done() const { return bDone; }

  private:
    std::function<bool()> FPrepare;
    bool bDone = false;
};
