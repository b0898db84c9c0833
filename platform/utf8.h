#pragma once
// The well-formed byte sequences of UTF-8 (no overlong forms, no encoded
// surrogates, nothing above U+10FFFF), decoded and encoded one scalar value
// at a time. Header-only plain C++, so that the layer's own kernel32 text
// calls and the code that turns file names (byte strings on POSIX, and not
// always UTF-8) into text share one rule on every platform.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct Decoded {
    char32_t scalar;    // valid only when ok
    std::size_t length; // bytes consumed: the whole sequence, or the ill-formed part
    bool ok;
};

// Decodes one scalar from s[0..available), available > 0. An ill-formed
// sequence consumes its maximal ill-formed subpart (at least one byte), as
// Unicode's recommendation for replacement counts it.
inline Decoded decode(const unsigned char* s, std::size_t available) noexcept
{
    const unsigned char lead = s[0];
    if (lead < 0x80)
        return {lead, 1, true};

    const auto inRange = [](unsigned char byte, unsigned char low, unsigned char high) {
        return byte >= low && byte <= high;
    };
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    char32_t scalar = 0;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0)
            secondLow = 0xA0; // below: overlong
        else if (lead == 0xED)
            secondHigh = 0x9F; // above: surrogates U+D800..U+DFFF
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0)
            secondLow = 0x90; // below: overlong
        else if (lead == 0xF4)
            secondHigh = 0x8F; // above: beyond U+10FFFF
    } else {
        return {0, 1, false}; // continuation byte, C0/C1, or F5..FF
    }

    for (std::size_t i = 1; i < length; ++i) {
        if (i >= available)
            return {0, i, false}; // truncated
        const unsigned char low = i == 1 ? secondLow : 0x80;
        const unsigned char high = i == 1 ? secondHigh : 0xBF;
        if (!inRange(s[i], low, high))
            return {0, i, false};
        scalar = (scalar << 6) | (s[i] & 0x3F);
    }
    return {scalar, length, true};
}

// Writes the scalar's 1 to 4 bytes; returns how many.
inline int encode(char32_t scalar, char* bytes) noexcept
{
    if (scalar < 0x80) {
        bytes[0] = static_cast<char>(scalar);
        return 1;
    }
    if (scalar < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (scalar >> 6));
        bytes[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 2;
    }
    if (scalar < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (scalar >> 12));
        bytes[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (scalar >> 18));
    bytes[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (scalar & 0x3F));
    return 4;
}

inline bool isValid(std::string_view bytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode(s + pos, bytes.size() - pos);
        if (!d.ok)
            return false;
        pos += d.length;
    }
    return true;
}

// The bytes as well-formed UTF-8 text: each maximal ill-formed subsequence
// becomes one U+FFFD, the rest is kept as it is.
inline std::string withReplacement(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = decode(s + pos, bytes.size() - pos);
        if (d.ok) {
            text.append(bytes.data() + pos, d.length);
        } else {
            char replacement[4];
            text.append(replacement,
                        static_cast<std::size_t>(encode(kReplacementCharacter, replacement)));
        }
        pos += d.length;
    }
    return text;
}

} // namespace corvane::utf8
