/*
 * Turns a file name's bytes into document text: an exact ASCII form by percent-encoding, or a
 * readable form and a UTF-8 check through the platform's helpers.
 */
#include "conversion/pathtext.h"

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace corvane {

std::string percentEncoded(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned, so byte 0xE9 splits into nibbles 14 and 9 and gives %E9.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = isAsciiLetter(c) || isAsciiDigit(c)
            || std::string_view("-._~/:").find(c) != std::string_view::npos;
        if (plain) {
            text += c;
        } else {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
    }
    return text;
}

std::string readableText(std::string_view bytes)
{
    return utf8::withReplacement(bytes);
}

bool isUtf8Text(std::string_view bytes)
{
    return utf8::isValid(bytes);
}

} // namespace corvane
