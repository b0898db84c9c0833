/*
 * Turns arbitrary text into safe XML. appendEscaped writes markup characters as entity references
 * and swaps control characters for '?', and xmlName maps text onto name characters.
 */
#include "mzml/xmltext.h"

namespace corvane {
namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void appendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Tab, LF and CR are kept. The unsigned cast means bytes from 0x80 upward pass through
            // unchanged, so multi-byte UTF-8 stays intact.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
}

// An empty text gives "_". For example, "1 x" gives "_1_x", and "-a" gives "_-a".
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
