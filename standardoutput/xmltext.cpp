#include "standardoutput/xmltext.h"

#include "platform/ascii.h"

namespace corvane {

std::string_view xmlReplacement(char c) noexcept
{
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\t':
    case '\n':
    case '\r': return {};
    default: return static_cast<unsigned char>(c) < 0x20 ? "?" : std::string_view();
    }
}

std::string xmlName(std::string_view text)
{
    std::string name;
    if (text.empty() || !(isAsciiLetter(text.front()) || text.front() == '_'))
        name += '_';
    for (const char c : text)
        name += isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == '.' ? c : '_';
    return name;
}

} // namespace corvane
