#pragma once
// File names as text in the documents. A POSIX file name is a string of
// bytes that need not be UTF-8 (a share written in Latin-1 holds
// "caf\xE9.raw"), while XML and JSON hold only well-formed Unicode text.
// Qt-free, for the standard conversion and corvane-convert's metadata.

#include <string>
#include <string_view>

namespace corvane {

// The bytes with every one outside A-Z a-z 0-9 - . _ ~ / : written as %XX
// (upper-case hex): plain ASCII, exact for any bytes, and turned back by any
// URI decoder (RFC 3986), e.g. Python's urllib.parse.unquote_to_bytes.
std::string percentEncoded(std::string_view bytes);

// The bytes as text for a reader: well-formed UTF-8 kept as it is, each
// ill-formed sequence replaced by U+FFFD.
std::string readableText(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 text as they are.
bool isUtf8Text(std::string_view bytes);

} // namespace corvane
