#include "conversion/outputnaming.h"

#include <cstddef>
#include <unordered_map>

namespace corvane {
namespace {

std::string_view withoutLastSuffix(std::string_view fileName)
{
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string joined(std::string_view directory, std::string_view stem, std::string_view extension)
{
    std::string path;
    path.reserve(directory.size() + 1 + stem.size() + extension.size());
    path.append(directory).append("/").append(stem).append(extension);
    return path;
}

} // namespace

std::vector<std::string> outputPathsFor(std::string_view outputDirectory,
                                        const std::vector<std::string>& fileNames,
                                        std::string_view extension)
{
    std::vector<std::string> paths;
    paths.reserve(fileNames.size());
    for (const std::string& name : fileNames)
        paths.push_back(joined(outputDirectory, withoutLastSuffix(name), extension));

    // Whole file names are distinct within a directory, so outputs named
    // after them never meet each other; but one may meet the shortened name
    // of a third file (run.RAW.raw), which then goes the same way. Each round
    // renames at least one more input, so this ends.
    std::vector<bool> whole(fileNames.size(), false);
    for (bool renamed = true; renamed;) {
        renamed = false;
        std::unordered_map<std::string_view, std::size_t> uses;
        for (const std::string& path : paths)
            ++uses[path];
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (whole[i] || uses[paths[i]] < 2)
                continue;
            whole[i] = true;
            renamed = true;
        }
        for (std::size_t i = 0; i < paths.size(); ++i)
            if (whole[i])
                paths[i] = joined(outputDirectory, fileNames[i], extension);
    }
    return paths;
}

} // namespace corvane
