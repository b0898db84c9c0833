#pragma once
// The command line of corvane-convert: what the user asked for, parsed once
// before anything is read or written.

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::cli {

enum class OutputFormat { Reduced, Mzml, Mzxml };
enum class PeakChoice { Picked, Instrument, Profile };

struct Options {
    std::vector<std::string> inputs;      // .RAW files and directories, UTF-8
    std::optional<std::string> outputDir; // -o; outputs beside their inputs when absent
    bool recursive = false;
    OutputFormat format = OutputFormat::Reduced;
    unsigned jobs = 0; // 0: one per core
    bool quiet = false;
    bool skipExisting = false;
    bool metadata = false;
    // The standard formats only.
    PeakChoice peaks = PeakChoice::Picked;
    int mzPrecision = 64;
    int intensityPrecision = 32;
    bool zlib = false;
    bool gzip = false;
};

// What the command line asks for: a conversion, or one of the two answers
// that need no input.
struct ParsedCommandLine {
    enum class Action { Convert, Help, Version };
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

// Throws UsageError for an unknown option, a missing or bad value, or no INPUT.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string usageText();

// The extension of an output file of the chosen format: ".mzXML", ".mzML",
// ".mzML.gz", ".mzXML.gz".
std::string outputExtension(const Options& options);

} // namespace corvane::cli
