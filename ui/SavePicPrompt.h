#pragma once

#include <functional>

#include <QString>

class QFileDialog;

// Runs the screenshot save dialog and returns the chosen file name, or an
// empty text when the user cancelled.
//
// The main window goes through here rather than calling exec() itself, so
// that a test can stand in for the user: it installs Hook, which receives the
// configured dialog and returns a file name (or an empty text for Cancel)
// without showing anything.
class TSavePicPrompt {
  public:
    using THook = std::function<QString(QFileDialog& Dialog)>;

    static QString Run(QFileDialog& Dialog);

    // Replaces the user for the tests; an empty hook shows the real dialog.
    static void SetHook(THook Hook);
    static const THook& Hook();
};
