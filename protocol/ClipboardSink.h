#pragma once

#include <QString>

// Where text received from the server goes when clipboard sharing is on.
// The application connects it to the system clipboard; tools and tests use
// their own, so the protocol engine needs no GUI.
class TClipboardSink {
  public:
    virtual ~TClipboardSink() = default;
    virtual void SetClipboardText(const QString& sText) = 0;
    // A clipboard text was not passed on, in either direction (too large for
    // the server, or beyond what this viewer takes): sNotice says so in a
    // sentence for the user. Told once for each such text.
    virtual void ClipboardNotice(const QString& /*sNotice*/) {}
};
