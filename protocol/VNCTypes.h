#pragma once

#include <cstdint>
#include <functional>

#include <QString>

#include "input/KeyTypes.h"

// A 32-bit ARGB colour with alpha in the top byte (0xAARRGGBB), the word
// QImage::Format_ARGB32 stores per pixel.
using TAlphaColor = uint32_t;

// Protocol versions in the order the security step compares them.
enum class TRFBVer { VER3_3, VER3_7, VER3_8 };

// Asked for the password when a server wants one; may close the connection
// to abandon the attempt.
using TVNCAuthFunc = std::function<QString()>;
