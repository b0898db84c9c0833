#pragma once
// The conversion of one job's .RAW file into its output, written whole or
// not at all (cli/atomicoutput.h), with its metadata when asked: the two
// appear together or not at all. One FileConverter per worker thread: for
// the reduced form, which reads through the reader component, it holds that
// thread's component runtime and reader; the standard formats need neither.

#include "cli/atomicoutput.h"
#include "cli/jobplan.h"
#include "cli/options.h"
#include "conversion/conversionobserver.h"
#include "conversion/missingvalues.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"

#include <optional>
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
    // For the reduced form, starts the component runtime on the calling
    // thread and creates the reader; a reader that cannot be created fails
    // each job.
    explicit FileConverter(const Options& options);

    FileConverter(const FileConverter&) = delete;
    FileConverter& operator=(const FileConverter&) = delete;

    // Writes the job's output (and its metadata when asked), and returns the
    // values the output goes without (none for the reduced form). With
    // --strict, an output that goes without any is not written: that is a
    // ConversionFailure. Throws ConversionFailure, or what the observer
    // throws (Cancelled).
    MissingValues convert(const ConversionJob& job, ConversionObserver& observer) const;

private:
    struct Converted;
    Converted convertReduced(const ConversionJob& job, const AtomicOutput& output,
                             ConversionObserver& observer) const;
    Converted convertStandard(const ConversionJob& job, const StandardOptions& standard,
                              const AtomicOutput& output, ConversionObserver& observer) const;
    // One output (and metadata) of the job, of the standard options given.
    MissingValues convertOne(const ConversionJob& job, const StandardOptions& standard,
                             ConversionObserver& observer) const;
    // --split-by cv: one output per compensation voltage of the run.
    MissingValues convertEachVoltage(const ConversionJob& job, ConversionObserver& observer) const;

    // The reduced form's reader, on this thread's component runtime.
    struct ComponentReader {
        ComponentReader() : reader(RawReader::create()) {}
        const ComRuntime runtime; // outlives the reader
        const RawReader reader;
    };

    const Options& options_;
    const std::optional<ComponentReader> component_;
};

// Whether --skip-existing lets the job be skipped: its output exists and is
// not older than its input (nor is its metadata, when asked for).
bool outputIsUpToDate(const ConversionJob& job);

// Creates the directory that will hold path, with its parents.
void ensureParentDirectory(const std::string& path);

} // namespace corvane::cli
