#include "spectrum/byteorder.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

// Goes through bytes rather than reading the floats as integers, which keeps
// within the aliasing rules.
void reverseWordBytesScalar(unsigned char* bytes, std::size_t words) noexcept
{
    for (std::size_t k = 0; k < words; ++k) {
        std::uint32_t word;
        std::memcpy(&word, bytes + 4 * k, sizeof word);
        word = __builtin_bswap32(word);
        std::memcpy(bytes + 4 * k, &word, sizeof word);
    }
}

} // namespace

void reverseWordBytes(PeakList& peaks) noexcept
{
    static_assert(sizeof(PeakPair) == 2 * sizeof(std::uint32_t));
    auto* bytes = reinterpret_cast<unsigned char*>(peaks.data());
    std::size_t words = peaks.size() * 2;
#if defined(__SSE2__)
    // SSE2 is part of every x86-64 processor, so this needs no run-time
    // check: swap the 16-bit halves of each word, then the bytes of each half.
    for (; words >= 4; words -= 4, bytes += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), v);
    }
#endif
    reverseWordBytesScalar(bytes, words);
}

void toBigEndian(PeakList& peaks) noexcept
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    static_cast<void>(peaks);
#else
    reverseWordBytes(peaks);
#endif
}

} // namespace corvane
