#include "spectrum/byteorder.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {
namespace {

std::uint32_t byteSwapped(std::uint32_t word) noexcept
{
    return __builtin_bswap32(word);
}
std::uint64_t byteSwapped(std::uint64_t word) noexcept
{
    return __builtin_bswap64(word);
}

// Goes through bytes rather than reading the floats as integers, which keeps
// within the aliasing rules.
template <typename Word>
void reverseScalar(unsigned char* bytes, std::size_t words) noexcept
{
    for (std::size_t k = 0; k < words; ++k) {
        Word word;
        std::memcpy(&word, bytes + sizeof word * k, sizeof word);
        word = byteSwapped(word);
        std::memcpy(bytes + sizeof word * k, &word, sizeof word);
    }
}

void reverse32(unsigned char* bytes, std::size_t words) noexcept
{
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
    reverseScalar<std::uint32_t>(bytes, words);
}

} // namespace

void reverseBytesOfEachWord(unsigned char* bytes, std::size_t count, std::size_t width) noexcept
{
    if (width == 8)
        reverseScalar<std::uint64_t>(bytes, count);
    else
        reverse32(bytes, count);
}

void reverseWordBytes(PeakList& peaks) noexcept
{
    static_assert(sizeof(PeakPair) == 2 * sizeof(std::uint32_t));
    reverseBytesOfEachWord(reinterpret_cast<unsigned char*>(peaks.data()), peaks.size() * 2, 4);
}

void toBigEndian(PeakList& peaks) noexcept
{
    if (!hostIsLittleEndian())
        return;
    reverseWordBytes(peaks);
}

} // namespace corvane
