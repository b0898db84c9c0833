#pragma once
// Which file goes where: the command line's inputs turned into one job per
// .RAW file, each with its output path, before anything is converted.

#include "cli/options.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// An input that planning found it cannot convert, told as one failed file
// of the batch: "corvane-convert: SUBJECT: REASON".
struct InputFailure {
    std::string subject; // the input's path, or "cannot read directory DIR"
    std::string reason;  // the system's words: "Permission denied"
};

// Paths are byte strings as given or found: a file name that is not UTF-8
// stays as it is (conversion/jobdiscovery.h).
struct ConversionJob {
    std::string inputPath;
    std::string outputPath;
    std::optional<std::string> metadataPath; // with --metadata
    // Set when there is nothing to convert, only this failure to tell.
    std::optional<InputFailure> failure;
};

// Directory inputs give their .RAW files by the window's rules (one level;
// every level below it with -r, hidden directories left out). Outputs go
// beside each input, or under -o (with -r the subdirectories mirrored
// there). Each output directory's files are named by the window's naming
// rule. Every name given or found is converted under its own name, a link
// beside its target as well; one file named twice by the same path (however
// its directory is spelled) is converted once.
//
// An input that does not exist, is neither a file nor a directory, or
// cannot be reached, and a directory that cannot be read, become failed
// jobs (ConversionJob::failure) ahead of the others, which are converted
// all the same. Throws UsageError only for two inputs from different
// directories that would be written to one output (naming both).
std::vector<ConversionJob> planJobs(const Options& options);

} // namespace corvane::cli
