#pragma once
// Lists the conversion jobs of one chosen directory: every Thermo .RAW file
// directly inside it, each with the path of the mzXML file written beside it.

#include <QString>

#include <string>
#include <vector>

namespace corvane {

// Two parallel sequences of UTF-8 paths: entry i of outputPaths is the
// output of entry i of inputPaths. In directory-iteration order.
struct JobList {
    std::vector<std::string> inputPaths;
    std::vector<std::string> outputPaths;
};

// Non-recursive; hidden entries and directories are not listed; a file is
// accepted when the part of its name after the last dot is "RAW" in any
// letter case. Its output is named after its complete base name (up to the
// last dot), so that a.1.RAW and a.2.RAW do not both become a.mzXML.
JobList collectJobs(const QString& directory);

} // namespace corvane
