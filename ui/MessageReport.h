#pragma once

#include <functional>

#include <QString>

class QWidget;

// Where a window's messages to the user go instead of a message box when it
// is set: tests replace the box with it to see the text without a modal box.
using TMessageHook = std::function<void(const QString& sText)>;

// Shows sText to the user: through Hook when it is set, otherwise in a plain
// warning box over pParent with the title sTitle and a single OK button. The
// text is shown as it stands (server words, file names), never as markup.
void ShowMessage(QWidget* pParent, const QString& sTitle, const QString& sText, const TMessageHook& Hook);
