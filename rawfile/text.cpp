/*
 * Converts the .RAW format's UTF-16LE and 8-bit text to UTF-8 by hand. Both decoders pass code
 * points one at a time to a shared encoder, which writes one to four bytes depending on the code
 * point's size.
 */
#include "rawfile/text.h"

#include <cstdint>

namespace corvane::rawfile {
namespace {

void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    // For example, U+00E9 (233) falls in the two-byte range: 0xC0|(233>>6) gives 0xC3, and
    // 0x80|(233&0x3F) gives 0xA9.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

bool isHighSurrogate(std::uint32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::string utf16leToUtf8(ByteView units, bool stopAtNul)
{
    const std::uint64_t count = units.size() / 2;
    std::string out;
    // One byte is reserved per unit, which is exact for ASCII text; the string grows past that as
    // needed.
    out.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint32_t unit = units.readUnchecked<std::uint16_t>(2 * k);
        if (unit == 0 && stopAtNul)
            break;
        // A high surrogate pairs only with a low surrogate directly after it. At the last unit
        // there is nothing to pair with, so it falls through to the replacement.
        if (isHighSurrogate(unit) && k + 1 < count) {
            const std::uint32_t next = units.readUnchecked<std::uint16_t>(2 * (k + 1));
            if (isLowSurrogate(next)) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                ++k;
                continue;
            }
        }
        // A lone surrogate of either kind becomes U+FFFD. The unit after an unpaired high
        // surrogate is still read on its own.
        appendUtf8(out, isHighSurrogate(unit) || isLowSurrogate(unit) ? kReplacement : unit);
    }
    return out;
}

std::string latin1ToUtf8(ByteView bytes)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(bytes.size()));
    for (std::uint64_t k = 0; k < bytes.size(); ++k) {
        const std::uint8_t byte = bytes.readUnchecked<std::uint8_t>(k);
        // Latin-1 bytes equal their code points, so each byte goes straight to the encoder; 0x80
        // to 0xFF each take two bytes.
        if (byte == 0)
            break;
        appendUtf8(out, byte);
    }
    return out;
}

} // namespace corvane::rawfile
