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

// One .RAW file found in a directory: its path as the directory listing
// gives it (the directory joined with the name) and its name, both UTF-8.
struct RawInput {
    std::string path;
    std::string fileName;
};

// Non-recursive; hidden entries and directories are not listed; a file is
// accepted when the part of its name after the last dot is "RAW" in any
// letter case. In directory-iteration order.
std::vector<RawInput> findRawFiles(const QString& directory);

// The files of findRawFiles, each with its output beside it, named by
// outputPathsFor (conversion/outputnaming.h): after the complete base name
// (up to the last dot), so that a.1.RAW and a.2.RAW do not both become
// a.mzXML, and after the whole file name where two inputs would still share
// an output.
JobList collectJobs(const QString& directory);

} // namespace corvane
