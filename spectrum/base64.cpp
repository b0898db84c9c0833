#include "spectrum/base64.h"

#include "spectrum/kerneldispatch.h"

#include <array>
#include <cstdint>
#include <limits>

#if CORVANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace corvane::base64 {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '=';

struct CharPair {
    char first;
    char second;
};

// Every 12-bit value as its two characters: one lookup per 12 bits instead
// of one per 6 halves the table traffic of the scalar loop.
constexpr std::array<CharPair, 4096> makePairTable()
{
    std::array<CharPair, 4096> table{};
    for (std::size_t v = 0; v < table.size(); ++v)
        table[v] = {alphabet[v >> 6], alphabet[v & 0x3f]};
    return table;
}

void putPair(char* destination, const CharPair& pair)
{
    destination[0] = pair.first;
    destination[1] = pair.second;
}

// The final group of one or two bytes, completed with zero bits and "=".
void encodeTail(const unsigned char* source, std::size_t remaining, char* destination)
{
    const std::uint32_t b0 = source[0];
    const std::uint32_t b1 = remaining > 1 ? source[1] : 0;
    const std::uint32_t group = (b0 << 16) | (b1 << 8);
    destination[0] = alphabet[(group >> 18) & 0x3f];
    destination[1] = alphabet[(group >> 12) & 0x3f];
    destination[2] = remaining > 1 ? alphabet[(group >> 6) & 0x3f] : padding;
    destination[3] = padding;
}

void encodeScalar(const unsigned char* source, std::size_t length, char* destination)
{
    static constexpr std::array<CharPair, 4096> pairs = makePairTable();
    std::size_t in = 0;
    std::size_t out = 0;
    for (; in + 3 <= length; in += 3, out += 4) {
        const std::uint32_t group = (std::uint32_t{source[in]} << 16)
            | (std::uint32_t{source[in + 1]} << 8) | std::uint32_t{source[in + 2]};
        putPair(destination + out, pairs[group >> 12]);
        putPair(destination + out + 2, pairs[group & 0xfff]);
    }
    if (in < length)
        encodeTail(source + in, length - in, destination + out);
}

#if CORVANE_X86_KERNELS

// Turns 6-bit values, one per byte, into their characters by adding the
// offset of their alphabet range: 0-25 'A', 26-51 'a', 52-61 '0', 62 '+',
// 63 '/'. The range is found from a saturating subtraction and one compare,
// then the offset is a 16-entry byte shuffle.
__attribute__((target("avx2"))) __m256i sextetsToAscii(__m256i sextets)
{
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    // 52..63 -> 1..12, everything below -> 0; then 0..25 -> 13.
    __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
    const __m256i upperCase = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
    range = _mm256_or_si256(range, _mm256_and_si256(upperCase, _mm256_set1_epi8(13)));
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), sextets);
}

// 24 source bytes per step, 12 in each 128-bit lane. Each group of three
// bytes s0 s1 s2 is spread over a 32-bit word as s1 s0 s2 s1, so that each of
// its four 6-bit fields can be moved to the bottom of its own byte with one
// 16-bit multiply (high half for the first and third, low half for the
// second and fourth).
__attribute__((target("avx2"))) void encodeAvx2(const unsigned char* source, std::size_t length,
                                                char* destination)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                            2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    std::size_t in = 0;
    std::size_t out = 0;
    // Each step reads 28 bytes (two 16-byte loads 12 apart) and uses 24.
    for (; in + 28 <= length; in += 24, out += 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + in + 12));
        __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        bytes = _mm256_shuffle_epi8(bytes, spread);
        const __m256i firstThird = _mm256_mulhi_epu16(
            _mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i secondFourth = _mm256_mullo_epi16(
            _mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i text = sextetsToAscii(_mm256_or_si256(firstThird, secondFourth));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out), text);
    }
    // The tail goes to code without VEX encoding; leaving the upper register
    // halves dirty would slow every SSE instruction after it (GCC emits no
    // vzeroupper before the tail call by itself).
    _mm256_zeroupper();
    encodeScalar(source + in, length - in, destination + out);
}

// 48 source bytes per step. A byte permute spreads each group s0 s1 s2 over a
// 32-bit word as s1 s0 s2 s1, a multishift pulls the four 6-bit fields into
// four bytes (bit offsets 10, 4, 22 and 16 within the word), and a second
// byte permute, which looks at the low six bits only, maps them through the
// 64-character alphabet.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void
encodeAvx512Vbmi(const unsigned char* source, std::size_t length, char* destination)
{
    const __m512i spread =
        _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                          0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                          0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
    const __m512i fieldShifts = _mm512_set1_epi64(0x3036242a1016040aLL);
    const __m512i characters = _mm512_loadu_si512(alphabet);
    // The masked load touches only the 48 bytes that the step uses, so the
    // loop may run up to the last whole step without reading past the end.
    const __mmask64 stepBytes = 0x0000ffffffffffffULL;
    // The zero-masking forms with every lane enabled are the plain
    // operations; they spare GCC's header a spurious uninitialised-value
    // warning about the unmasked ones.
    const __mmask64 allBytes = ~__mmask64{0};
    std::size_t in = 0;
    std::size_t out = 0;
    for (; in + 48 <= length; in += 48, out += 64) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(stepBytes, source + in);
        const __m512i groups = _mm512_maskz_permutexvar_epi8(allBytes, spread, bytes);
        const __m512i sextets = _mm512_maskz_multishift_epi64_epi8(allBytes, fieldShifts, groups);
        const __m512i text = _mm512_maskz_permutexvar_epi8(allBytes, sextets, characters);
        _mm512_storeu_si512(destination + out, text);
    }
    _mm256_zeroupper(); // as in the AVX2 kernel
    encodeScalar(source + in, length - in, destination + out);
}

#endif // CORVANE_X86_KERNELS

constexpr kernels::KernelInfo<Kernel> kernelRows[] = {
    {Kernel::scalar, "scalar", kernels::Feature::none},
    {Kernel::avx2, "avx2", kernels::Feature::avx2},
    {Kernel::avx512vbmi, "avx512vbmi", kernels::Feature::avx512vbmi},
};

} // namespace

kernels::KernelTable<Kernel> kernelTable()
{
    return kernelRows;
}

std::size_t encodedLength(std::size_t length)
{
    const std::size_t groups = length / 3 + (length % 3 != 0 ? 1 : 0);
    if (groups > std::numeric_limits<std::size_t>::max() / 4)
        return 0;
    return groups * 4;
}

void encodeWith(Kernel kernel, const unsigned char* source, std::size_t length, char* destination)
{
    switch (kernel) {
#if CORVANE_X86_KERNELS
    case Kernel::avx2: encodeAvx2(source, length, destination); return;
    case Kernel::avx512vbmi: encodeAvx512Vbmi(source, length, destination); return;
#else
    case Kernel::avx2:
    case Kernel::avx512vbmi:
#endif
    case Kernel::scalar: encodeScalar(source, length, destination); return;
    }
}

} // namespace corvane::base64

namespace corvane {

std::size_t base64Encode(const void* source, std::size_t length, char* destination,
                         std::size_t capacity)
{
    const std::size_t required = base64::encodedLength(length);
    if (destination == nullptr)
        return required;
    if (capacity < required || (required == 0 && length != 0))
        return 0;
    // The processor does not change while the program runs.
    static const base64::Kernel kernel = base64::kernelTable().fastest();
    base64::encodeWith(kernel, static_cast<const unsigned char*>(source), length, destination);
    return required;
}

} // namespace corvane
