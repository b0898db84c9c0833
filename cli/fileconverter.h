#pragma once
// The conversion of one job's .RAW file into its output, written whole or
// not at all (cli/atomicoutput.h). One FileConverter per worker thread: it
// holds that thread's component runtime and reader.

#include "cli/jobplan.h"
#include "cli/options.h"
#include "conversion/fileconversion.h"
#include "platform/comruntime.h"
#include "vendor/rawreader.h"

#include <stdexcept>
#include <string>

namespace corvane::cli {

// Why one file was not converted, in words for the user.
class ConversionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FileConverter {
public:
    // Starts the component runtime on the calling thread and creates the
    // reader; a reader that cannot be created fails each job.
    explicit FileConverter(const Options& options);

    FileConverter(const FileConverter&) = delete;
    FileConverter& operator=(const FileConverter&) = delete;

    // Writes the job's output (and its metadata when asked). Throws
    // ConversionFailure, or what the observer throws (Cancelled).
    void convert(const ConversionJob& job, ConversionObserver& observer) const;

private:
    void convertReduced(const ConversionJob& job, ConversionObserver& observer) const;
    void convertStandard(const ConversionJob& job, ConversionObserver& observer) const;

    const Options& options_;
    const ComRuntime runtime_; // outlives the reader
    const RawReader reader_;
};

// Whether --skip-existing lets the job be skipped: its output exists and is
// not older than its input (nor is its metadata, when asked for).
bool outputIsUpToDate(const ConversionJob& job);

// Creates the directory that will hold path, with its parents.
void ensureParentDirectory(const std::string& path);

} // namespace corvane::cli
