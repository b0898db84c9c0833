#pragma once
// Text inside the standard documents' attributes and elements.

#include <string>
#include <string_view>

namespace corvane {

// Appends text with &, <, >, " and ' as entity references, and control
// characters that XML 1.0 cannot hold replaced by '?', so that any bytes the
// file gives make a well-formed attribute value.
void appendEscaped(std::string& out, std::string_view text);

// An XML name (xs:ID, NCName) made from text: characters that a name cannot
// hold become '_', and a name that does not start with a letter or '_' gets
// one '_' in front.
std::string xmlName(std::string_view text);

} // namespace corvane
