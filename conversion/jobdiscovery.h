#pragma once
// Lists the conversion jobs of one chosen directory: every Thermo .RAW file
// directly inside it, each with the path of the mzXML file written beside it.
//
// Paths are byte strings, as the file system gives them: on POSIX a file
// name is a sequence of bytes that need not be UTF-8 (a share written in
// Latin-1 holds "caf\xE9.raw"), and it is kept as it is, so that such a file
// is found, opened and written beside under its own name.

#include <QString>

#include <string>
#include <system_error>
#include <vector>

namespace corvane {

// Two parallel sequences of paths: entry i of outputPaths is the output of
// entry i of inputPaths. In directory-iteration order.
struct JobList {
    std::vector<std::string> inputPaths;
    std::vector<std::string> outputPaths;
};

// One .RAW file found in a directory: its path as the directory listing
// gives it (the directory joined with the name) and its name.
struct RawInput {
    std::string path;
    std::string fileName;
};

// What one directory holds for a conversion, in directory-iteration order.
struct DirectoryListing {
    // Its .RAW files: hidden entries and directories are not listed; an
    // entry is accepted when it is a regular file (or a link to one) and
    // the part of its name after the last dot is "RAW" in any letter case.
    std::vector<RawInput> rawFiles;
    // The names of its subdirectories, hidden ones and links left out.
    std::vector<std::string> subdirectories;
    // Why the directory, or an entry of it, could not be read; the lists
    // then hold what could be.
    std::error_code error;
};

// Non-recursive.
DirectoryListing listDirectory(const std::string& directory);

// The .RAW files of the listing, each with its output beside it, named by
// outputPathsFor (conversion/outputnaming.h): after the complete base name
// (up to the last dot), so that a.1.RAW and a.2.RAW do not both become
// a.mzXML, and after the whole file name where two inputs would still share
// an output. A directory that cannot be read gives no jobs.
JobList collectJobs(const QString& directory);

} // namespace corvane
