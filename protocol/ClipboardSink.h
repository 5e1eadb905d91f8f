#pragma once

#include <QString>

// Where text received from the server goes when clipboard sharing is on.
// The application connects it to the system clipboard; tools and tests use
// their own, so the protocol engine needs no GUI.
class TClipboardSink {
  public:
    virtual ~TClipboardSink() = default;
    virtual void SetClipboardText(const QString& sText) = 0;
};
