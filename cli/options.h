#pragma once
// The command line of corvane-convert: what the user asked for, parsed once
// before anything is read or written. Every option is declared once, with
// its help text and its check, in options.cpp; --help is made from those
// declarations.

#include "conversion/standardoptions.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace corvane::cli {

struct Options {
    std::vector<std::string> inputs;      // .RAW files and directories, UTF-8
    std::optional<std::string> outputDir; // -o; outputs beside their inputs when absent
    bool recursive = false;
    // The document each input becomes: the standard format and its options
    // (-f mzml, the default, or -f mzxml), or the window's reduced form
    // (-f reduced), which has no options and leaves `standard` unused.
    bool reducedForm = false;
    StandardOptions standard;
    unsigned jobs = 0; // 0: one per core
    // The threads that read, describe and encode one file's spectra in the
    // standard formats; 0: spectrumThreadsFor's share of the cores.
    unsigned threads = 0;
    bool quiet = false;
    bool skipExisting = false;
    bool metadata = false;
    bool strict = false; // a standard document missing values fails its file
};

// What the command line asks for: a conversion, the plan of one, or one of
// the two answers that need no input.
struct ParsedCommandLine {
    enum class Action { Convert, Plan, Help, Version };
    Action action = Action::Convert;
    Options options;
};

// A command line that cannot be obeyed; what() says why, in words for the user.
class UsageError : public std::exception {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Throws UsageError for an unknown option, a missing or bad value, an option
// of the standard formats with -f reduced, or no INPUT.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The threads per file where --threads is not given: the cores shared out
// among the files converted at once (the jobs, or the files where they are
// fewer), so that jobs times threads does not exceed the cores; at least one.
unsigned spectrumThreadsFor(unsigned cores, unsigned jobs, std::size_t files);

// The text of --help.
std::string usageText();

// The extension of an output file of the chosen format: ".mzML" (the
// default), ".mzXML", ".mgf", each with ".gz" under --gzip; the reduced
// form's ".mzXML".
std::string outputExtension(const Options& options);

// The options that choose and shape a standard document, as corvane-convert
// declares them, for another program that writes one (the readers' test
// driver): -f/--format (mzml, mzxml or mgf; reduced too when reducedForm is
// given), --peaks, --mz-precision, --intensity-precision, --zlib, --gzip,
// and the scan selection (--ms-level, --scans, --rt, --filter, --polarity,
// --activation). The values land in `standard` (and *reducedForm) when app
// parses; checkFormatOptions then checks what one option says of another.
void declareDocumentOptions(CLI::App& app, StandardOptions& standard, bool* reducedForm);

// Throws UsageError for options that the chosen format cannot take
// (--zlib for MGF).
void checkFormatOptions(const StandardOptions& standard);

} // namespace corvane::cli
