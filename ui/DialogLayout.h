#pragma once

class QLabel;
class QWidget;

// Small layout services the fixed-size dialogs share.

// Centres the dialog on the screen of its owner (or its own screen), not over
// the owner window.
void CentreOnScreen(QWidget& Dialog);

// Makes the dialog's one-line message bold; with a wide font it is set a
// little smaller rather than cut off.
void StyleDialogMessage(QLabel& Label);
