#pragma once

#include <QString>

// The program's version as the about box shows it: "2.00.01 (000)".
QString GetVersionString();

// The text for a four-part file version: major in decimal, minor as two
// digits, release with at least two digits, build with at least three in
// brackets. 2.0.1.0 gives "2.00.01 (000)".
QString FormatVersionString(unsigned iMajor, unsigned iMinor, unsigned iRelease, unsigned iBuild);

// What GetVersionString returns when the program carries no version.
inline constexpr const char* kFallbackVersionString = "2.00.01";
