#pragma once

#include <optional>

#include <QString>

// The password from the first line of standard input. On a terminal the
// line is read with echo off, after a prompt on standard error.
class TStdinPassword {
  public:
    // Longest line accepted; the rest of a longer line is read and dropped.
    static constexpr int kMaxLength = 4096;

    // The first line without its line end (a carriage return before the line
    // feed is dropped too), as UTF-8. Nothing when standard input ends before
    // any character or line feed arrives. Reads at most one line: later
    // lines stay unread.
    static std::optional<QString> ReadLine();

    // Puts the terminal's echo back if ReadLine turned it off. Safe to call
    // from a signal handler.
    static void RestoreTerminal();
};
