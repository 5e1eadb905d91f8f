#pragma once

#include <QString>

#include <cstdint>

// The whole-number syntax shared by the settings file and the port box:
//
//   [spaces] [+|-] ( decimal digits | ("$"|"x"|"X"|"0x"|"0X") hex digits )
//
// Only U+0020 counts as a leading space, only ASCII digits count as digits,
// and nothing may follow the last digit (no trailing spaces either). The
// value must lie in the signed 32-bit range, -2147483648 to 2147483647.
//
// Hexadecimal digits are read as a plain magnitude, exactly like decimal
// ones, and the sign is applied to that magnitude: "$7FFFFFFF" is
// 2147483647, "-$80000000" is -2147483648, while "$80000000" and
// "$FFFFFFFF" are out of range and therefore invalid. (The reading where
// "$FFFFFFFF" wraps round to -1 is deliberately not offered: a port or frame
// rate typed as a large hex number should be rejected, not turned negative.)

// Parses s; on success stores the value in iValue and returns true. On
// failure returns false and leaves iValue unchanged.
bool TryParseWholeNumber(const QString& s, int32_t& iValue);

// The value of s, or iDefault when s is not a valid whole number (empty
// included).
int32_t StrToIntDef(const QString& s, int32_t iDefault);
