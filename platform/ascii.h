#pragma once
// ASCII character classes that, unlike <cctype>'s, do not depend on the
// process locale: for names read from files, registrations and documents.

#include <string>
#include <string_view>

namespace corvane {

constexpr bool isAsciiLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr bool isAsciiDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The letter in lower case; every other character as it is.
constexpr char asciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with its ASCII letters in lower case.
inline std::string asciiLowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

} // namespace corvane
