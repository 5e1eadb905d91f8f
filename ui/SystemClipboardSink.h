#pragma once

#include "session/VNCConnection.h"

// Puts text received from the server on the desktop's clipboard.
class TSystemClipboardSink : public TClipboardSink {
  public:
    void SetClipboardText(const QString& sText) override;
};
