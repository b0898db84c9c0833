#pragma once
// Text inside the standard documents' attributes and elements.

#include <string>
#include <string_view>

namespace corvane {

// What stands for the character in an attribute value or element text:
// &, <, >, " and ' as entity references, and control characters that XML
// 1.0 cannot hold as '?', so that any bytes the file gives make a
// well-formed value; empty for a character that stands for itself.
std::string_view xmlReplacement(char c) noexcept;

// An XML name (xs:ID, NCName) made from text: characters that a name cannot
// hold become '_', and a name that does not start with a letter or '_' gets
// one '_' in front.
std::string xmlName(std::string_view text);

} // namespace corvane
