#pragma once
// A path's directory and file name, split at its last '/' as POSIX names
// are: for the progress lines and the outputs' temporaries.

#include <string>

namespace corvane::cli {

// "." for a bare name, "/" for a name in the root.
inline std::string directoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace corvane::cli
