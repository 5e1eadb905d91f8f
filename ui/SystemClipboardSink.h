#pragma once

#include "session/VNCConnection.h"

#include <functional>

// Puts text received from the server on the desktop's clipboard, and hands
// notices about texts that were not passed on to whoever shows them.
class TSystemClipboardSink : public TClipboardSink {
  public:
    explicit TSystemClipboardSink(std::function<void(const QString&)> ShowNotice = {})
        : FShowNotice(std::move(ShowNotice)) {}
    void SetClipboardText(const QString& sText) override;
    void ClipboardNotice(const QString& sNotice) override;

  private:
    std::function<void(const QString&)> FShowNotice;
};
