#pragma once
// Which file goes where: the command line's inputs turned into one job per
// .RAW file, each with its output path, before anything is converted.

#include "cli/options.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

struct ConversionJob {
    std::string inputPath;                   // UTF-8, as found
    std::string outputPath;                  // UTF-8
    std::optional<std::string> metadataPath; // with --metadata
};

// Directory inputs give their .RAW files by the window's rules (one level;
// every level below it with -r, hidden directories left out). Outputs go
// beside each input, or under -o (with -r the subdirectories mirrored
// there). Each output directory's files are named by the window's naming
// rule; an input named twice is converted once. Throws UsageError for an
// input that is neither a file nor a directory, and for two inputs from
// different directories that would be written to one output (naming both).
std::vector<ConversionJob> planJobs(const Options& options);

} // namespace corvane::cli
