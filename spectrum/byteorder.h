#pragma once
// Byte order of encoded peak data: the reduced form's floats and the
// standard documents' arrays.

#include "spectrum/peaklist.h"

#include <cstddef>

namespace corvane {

// Whether this host keeps numbers least significant byte first.
constexpr bool hostIsLittleEndian() noexcept
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return false;
#else
    return true;
#endif
}

// Reverses the bytes of each of the `count` words of `width` bytes (4 or 8)
// that start at `bytes`, in place: b0 b1 b2 b3 becomes b3 b2 b1 b0.
void reverseBytesOfEachWord(unsigned char* bytes, std::size_t count, std::size_t width) noexcept;

// Reverses the four bytes of every 32-bit word of the list in place; the
// words, and so the pairs and the m/z-before-intensity order, stay where
// they are.
void reverseWordBytes(PeakList& peaks) noexcept;

// Puts every float of the list into big-endian byte order in place: the
// reversal on a little-endian host, nothing on a big-endian one.
void toBigEndian(PeakList& peaks) noexcept;

} // namespace corvane
