#pragma once
// GUIDs from their braced text, "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", at
// compile time or at run time. A class identifier can thus be written once,
// as text, and serve both as the GUID in code and as the text of its
// registration. Uses only the GUID type, so it builds against the Windows
// headers and against Corvane's own layer alike.

#include "platform/com.h"

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace corvane {

namespace detail {

constexpr int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool readHexDigits(std::string_view text, std::size_t pos, std::size_t digits,
                             std::uint32_t& value) noexcept
{
    value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = hexDigitValue(text[pos + i]);
        if (digit < 0)
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return true;
}

} // namespace detail

// Exactly the braced form (hex digits of either case), nothing before or
// after it; false, with `guid` unspecified, for anything else.
constexpr bool parseGuidText(std::string_view text, GUID& guid) noexcept
{
    if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-'
        || text[24] != '-' || text[37] != '}')
        return false;
    std::uint32_t value = 0;
    if (!detail::readHexDigits(text, 1, 8, value))
        return false;
    guid.Data1 = value;
    if (!detail::readHexDigits(text, 10, 4, value))
        return false;
    guid.Data2 = static_cast<unsigned short>(value);
    if (!detail::readHexDigits(text, 15, 4, value))
        return false;
    guid.Data3 = static_cast<unsigned short>(value);
    constexpr std::size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!detail::readHexDigits(text, bytePositions[i], 2, value))
            return false;
        guid.Data4[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// For constants: a malformed text stops the compilation.
constexpr GUID guidFromText(std::string_view text)
{
    GUID guid{};
    if (!parseGuidText(text, guid))
        throw std::invalid_argument("not a braced GUID");
    return guid;
}

} // namespace corvane
