#pragma once

class QLabel;
class QWidget;

// Small layout services the fixed-size dialogs share.

// Centres the dialog on the screen of its owner (or its own screen), not over
// the owner window.
void CentreOnScreen(QWidget& Dialog);

// Fits the text of every check box, radio button and plain-text label of the
// dialog into its control's fixed width. The dialogs are laid out for a face
// of Arial's proportions; where the face this platform has sets a text wider
// than its control allows, that control's font is narrowed and, should that
// not be enough, made smaller. Controls keep their places and sizes, so a
// text is neither cut off nor carried over its neighbours or a group box's
// border.
void FitDialogTexts(QWidget& Dialog);

// Makes the dialog's one-line message bold; with a wide font it is set a
// little smaller rather than cut off.
void StyleDialogMessage(QLabel& Label);
