/*
 * Names the numbers that tell encodings and pseudo-encodings apart, as signed 32-bit values.
 */
#pragma once

#include <cstdint>

// Encoding numbers: RFC 6143 and the RFB community registry.
namespace RfbEncoding {
constexpr int32_t kRaw = 0;
constexpr int32_t kCopyRect = 1;
constexpr int32_t kRRE = 2;
constexpr int32_t kHextile = 5;
constexpr int32_t kTight = 7;
constexpr int32_t kZRLE = 16;
// Pseudo-encodings.
constexpr int32_t kJpegQuality0 = -32;    // -32 + quality 0..9
constexpr int32_t kCompressLevel0 = -256; // -256 + level 0..9
constexpr int32_t kCursor = -239;
constexpr int32_t kDesktopSize = -223;
constexpr int32_t kDesktopName = -307;
constexpr int32_t kExtendedDesktopSize = -308;
constexpr int32_t kFence = -312;
constexpr int32_t kContinuousUpdates = -313;
constexpr int32_t kExtendedMouseButtons = -316;
constexpr int32_t kQemuExtendedKeyEvent = -258;
constexpr int32_t kQemuLedState = -261;
constexpr int32_t kVMwareLedState = int32_t(0x574D5668);
// The literal is above the int32_t maximum, so the cast yields the negative number with the same
// 32 bits, which is how it compares equal to a number held as int32_t.
constexpr int32_t kExtendedClipboard = int32_t(0xC0A1E5CE);
} // namespace RfbEncoding
