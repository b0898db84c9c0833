#pragma once
// What every writer of a document shares below its format, header-only so
// that the reduced form's writer (which links nothing of this folder) uses
// the same rules: how an output file is opened, and xs:float's and
// xs:double's names of the values that are not finite numbers.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace corvane {

// The file at the UTF-8 path, created or emptied, for writing in binary
// mode (no platform translates line ends again); null when it cannot be
// opened, with errno saying why.
inline std::FILE* openForWriting(const std::string& utf8Path)
{
#ifdef _WIN32
    return _wfopen(std::filesystem::u8path(utf8Path).c_str(), L"wb");
#else
    return std::fopen(std::filesystem::u8path(utf8Path).c_str(), "wb");
#endif
}

// "NaN", "INF" or "-INF" for a value that is not finite (the C library's
// own "nan", "-nan", "inf" are no xs:float); null for a finite one.
inline const char* nonFiniteText(double value) noexcept
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    return nullptr;
}

} // namespace corvane
