#pragma once
// Byte order of encoded peak data: every float goes out most significant
// byte first.

#include "spectrum/peaklist.h"

namespace corvane {

// Reverses the four bytes of every 32-bit word of the list in place
// (b0 b1 b2 b3 becomes b3 b2 b1 b0); the words, and so the pairs and the
// m/z-before-intensity order, stay where they are.
void reverseWordBytes(PeakList& peaks) noexcept;

// Puts every float of the list into big-endian byte order in place: the
// reversal on a little-endian host, nothing on a big-endian one.
void toBigEndian(PeakList& peaks) noexcept;

} // namespace corvane
