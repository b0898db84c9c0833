#pragma once
// Byte order of encoded peak data: every float goes out most significant
// byte first, whatever the host.

#include "spectrum/peaklist.h"

#include <cstdint>
#include <cstring>

namespace corvane {

// Reverses the four bytes of every 32-bit word of the list in place
// (b0 b1 b2 b3 -> b3 b2 b1 b0), words and pairs keeping their order.
inline void reverseWordBytes(PeakList& peaks) noexcept
{
    static_assert(sizeof(PeakPair) == 2 * sizeof(std::uint32_t));
    // Go through bytes rather than reinterpret the floats as integers, so the
    // loop stays within the aliasing rules; the compiler turns it into
    // vector byte shuffles.
    auto* bytes = reinterpret_cast<unsigned char*>(peaks.data());
    const std::size_t words = peaks.size() * 2;
    for (std::size_t k = 0; k < words; ++k) {
        std::uint32_t word;
        std::memcpy(&word, bytes + 4 * k, 4);
        word = __builtin_bswap32(word);
        std::memcpy(bytes + 4 * k, &word, 4);
    }
}

// Puts every float of the list into big-endian byte order in place.
inline void toBigEndian(PeakList& peaks) noexcept
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    static_cast<void>(peaks);
#else
    reverseWordBytes(peaks);
#endif
}

} // namespace corvane
