/*
 * Escapes document text one character at a time and turns any text into an XML name. The escape
 * looks at the first byte, maps ASCII through a fixed table and decodes everything else as UTF-8.
 */
#include "standardoutput/xmltext.h"

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace corvane {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

std::string_view asciiReplacement(char c) noexcept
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
    // Other C0 controls become '?'; bytes 0x20 to 0x7F stand for themselves.
    default: return static_cast<unsigned char>(c) < 0x20 ? "?" : std::string_view();
    }
}

} // namespace

XmlEscape xmlEscapeAt(std::string_view text, std::size_t at) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    if (bytes[0] < 0x80)
        return {asciiReplacement(text[at]), 1};
    const utf8::Decoded decoded = utf8::decode(bytes, text.size() - at);
    if (!decoded.ok || decoded.scalar == 0xFFFE || decoded.scalar == 0xFFFF)
        return {kReplacementCharacter, decoded.length};
    return {{}, decoded.length};
}

std::string xmlName(std::string_view text)
{
    std::string name;
    // For example, "9am run": '9' is no letter, so '_' goes first, and the space becomes '_',
    // giving "_9am_run".
    if (text.empty() || !(isAsciiLetter(text.front()) || text.front() == '_'))
        name += '_';
    for (const char c : text)
        name += isAsciiLetter(c) || isAsciiDigit(c) || c == '_' || c == '-' || c == '.' ? c : '_';
    return name;
}

} // namespace corvane
