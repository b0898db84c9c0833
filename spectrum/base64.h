#pragma once
// Base64 as in RFC 4648, section 4: the standard alphabet, "=" padding, no
// line breaks and no terminating character.

#include "spectrum/kerneldispatch.h"

#include <cstddef>
#include <vector>

namespace corvane {

// The encoding of length source bytes into destination.
// - destination null: returns the required length, 4 * ceil(length / 3),
//   without reading the source;
// - capacity below the required length: writes nothing and returns 0;
// - otherwise writes exactly the required length of characters and returns it.
// A length whose encoding cannot be counted in a size_t counts as 0 and
// is never encoded.
std::size_t base64Encode(const void* source, std::size_t length, char* destination,
                         std::size_t capacity);

namespace base64 {

// The interchangeable encoders behind base64Encode. All give the same
// characters; the vector ones run only where the processor has the
// instructions, and base64Encode picks the fastest of those once per process.
enum class Kernel {
    scalar,     // 12-bit table lookups, two characters at a time; runs anywhere
    avx2,       // 24 bytes per step in 256-bit registers
    avx512vbmi, // 48 bytes per step with byte permutes and multishifts
};

// The kernels, slowest first: every one, its name, whether it can run here,
// and the fastest that can.
kernels::KernelTable<Kernel> kernelTable();

// 4 * ceil(length / 3), or 0 when that does not fit in a size_t.
std::size_t encodedLength(std::size_t length);

// Writes exactly encodedLength(length) characters with the given kernel,
// which must be supported.
void encodeWith(Kernel kernel, const unsigned char* source, std::size_t length, char* destination);

} // namespace base64
} // namespace corvane
