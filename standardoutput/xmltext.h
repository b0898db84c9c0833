#pragma once
// Text inside the standard documents' attributes and elements.

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// What stands for the character that starts at text[at] in an attribute
// value or element text, and how many bytes it takes: &, <, >, " and ' as
// entity references, control characters that XML 1.0 cannot hold as '?',
// and what is no character XML allows (U+FFFE, U+FFFF, and bytes that are
// no UTF-8 character, a surrogate's among them) as U+FFFD, so that any
// bytes a file gives make a well-formed value. The replacement is empty for
// a character that stands for itself.
struct XmlEscape {
    std::string_view replacement;
    std::size_t length;
};
XmlEscape xmlEscapeAt(std::string_view text, std::size_t at) noexcept;

// An XML name (xs:ID, NCName) made from text: characters that a name cannot
// hold become '_', and a name that does not start with a letter or '_' gets
// one '_' in front.
std::string xmlName(std::string_view text);

} // namespace corvane
