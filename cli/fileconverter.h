#pragma once
// The conversion of one job's .RAW file into its output, written whole or
// not at all (cli/atomicoutput.h), with its metadata when asked: the two
// appear together or not at all. One FileConverter per worker thread: for
// the reduced form, which reads through the reader component, it holds that
// thread's component runtime and reader; the standard formats need neither.
// Writing and committing are two steps, so that the commit (a flush to disk
// that may take long) can be left to another thread (cli/committer.h).

#include "cli/atomicoutput.h"
#include "cli/conversionfailure.h"
#include "cli/jobplan.h"
#include "cli/options.h"
#include "conversion/conversionobserver.h"
#include "conversion/missingvalues.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// A job's outputs, written whole under their temporaries and waiting to take
// their names: a document with its metadata when asked, one such pair for
// each output of the job (several with --split-by cv). What is not
// committed goes with this object, leaving earlier outputs as they were.
class WrittenOutputs {
public:
    // Flushes each pair to disk and renames it (the document and its
    // metadata together), in order. Throws ConversionFailure with the reason
    // of the first that fails; the pairs before it keep their names. A job
    // whose later part could not be written has its earlier parts committed
    // all the same, and then fails with that part's reason.
    void commit();

    // What the outputs go without (none for the reduced form).
    const MissingValues& missing() const { return missing_; }

private:
    friend class FileConverter;

    struct Pair {
        std::unique_ptr<AtomicOutput> document;
        std::unique_ptr<AtomicOutput> metadata; // when asked for
    };

    std::vector<Pair> pairs_;
    MissingValues missing_;
    // Why a later part of the job could not be written: the job fails with
    // it once the parts before it are committed.
    std::optional<std::string> failure_;
};

class FileConverter {
public:
    // For the reduced form, starts the component runtime on the calling
    // thread and creates the reader; a reader that cannot be created fails
    // each job.
    explicit FileConverter(const Options& options);

    FileConverter(const FileConverter&) = delete;
    FileConverter& operator=(const FileConverter&) = delete;

    // Writes the job's output (and its metadata when asked) under their
    // temporaries, to be committed. With --strict, an output that goes
    // without any value is not written: that is a ConversionFailure. Throws
    // ConversionFailure, or what the observer throws (Cancelled).
    WrittenOutputs write(const ConversionJob& job, ConversionObserver& observer) const;

    // write() and commit() in one: returns the values the output goes
    // without. Throws as both do.
    MissingValues convert(const ConversionJob& job, ConversionObserver& observer) const;

private:
    struct Converted;
    Converted convertReduced(const ConversionJob& job, const AtomicOutput& output,
                             ConversionObserver& observer) const;
    Converted convertStandard(const ConversionJob& job, const StandardOptions& standard,
                              const AtomicOutput& output, ConversionObserver& observer) const;
    // One output (and metadata) of the job, of the standard options given,
    // added to `written`.
    void writeOne(const ConversionJob& job, const StandardOptions& standard,
                  ConversionObserver& observer, WrittenOutputs& written) const;
    // --split-by cv: one output per compensation voltage of the run.
    WrittenOutputs writeEachVoltage(const ConversionJob& job, ConversionObserver& observer) const;

    // The reduced form's reader, on this thread's component runtime.
    struct ComponentReader {
        ComponentReader() : reader(RawReader::create()) {}
        const ComRuntime runtime; // outlives the reader
        const RawReader reader;
    };

    const Options& options_;
    const std::optional<ComponentReader> component_;
};

// Whether --skip-existing lets the job be skipped: its output exists, is a
// whole document (cli/outputcheck.h) and is not older than its input (nor
// is its metadata, when asked for).
bool outputIsUpToDate(const ConversionJob& job, const Options& options);

// Creates the directory that will hold path, with its parents.
void ensureParentDirectory(const std::string& path);

} // namespace corvane::cli
