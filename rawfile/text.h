#pragma once
// Text as the .RAW format stores it, turned into UTF-8.

#include "rawfile/byteview.h"

#include <string>

namespace corvane::rawfile {

// UTF-16LE code units to UTF-8. With `stopAtNul` the text ends at the first
// NUL unit (fixed, NUL-padded fields); otherwise every unit is taken. An odd
// trailing byte is ignored; unpaired surrogates become U+FFFD.
std::string utf16leToUtf8(ByteView units, bool stopAtNul);

// 8-bit text (taken as Latin-1, which covers ASCII exactly) to UTF-8, ending
// at the first NUL byte or at the end of the field.
std::string latin1ToUtf8(ByteView bytes);

} // namespace corvane::rawfile
