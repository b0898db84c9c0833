#include "cli/options.h"

#include <charconv>
#include <string_view>

namespace corvane::cli {
namespace {

// The value of an option that takes one: the rest of "--name=value", or
// the next argument.
class ArgumentCursor {
public:
    explicit ArgumentCursor(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    bool atEnd() const { return next_ >= arguments_.size(); }
    const std::string& take() { return arguments_[next_++]; }

    std::string valueFor(const std::string& option)
    {
        if (atEnd())
            throw UsageError("option " + option + " needs a value");
        return take();
    }

private:
    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
};

unsigned parseJobCount(const std::string& text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 1024)
        throw UsageError("-j/--jobs wants a number of files from 1 to 1024, not '" + text + "'");
    return value;
}

int parsePrecision(const std::string& option, const std::string& text)
{
    if (text == "32")
        return 32;
    if (text == "64")
        return 64;
    throw UsageError(option + " wants 32 or 64, not '" + text + "'");
}

OutputFormat parseFormat(const std::string& text)
{
    if (text == "reduced")
        return OutputFormat::Reduced;
    if (text == "mzml")
        return OutputFormat::Mzml;
    if (text == "mzxml")
        return OutputFormat::Mzxml;
    throw UsageError("-f/--format wants reduced, mzml or mzxml, not '" + text + "'");
}

PeakChoice parsePeaks(const std::string& text)
{
    if (text == "picked")
        return PeakChoice::Picked;
    if (text == "instrument")
        return PeakChoice::Instrument;
    if (text == "profile")
        return PeakChoice::Profile;
    throw UsageError("--peaks wants picked, instrument or profile, not '" + text + "'");
}

// Splits "--name=value" into its two halves; a plain argument has no value.
std::pair<std::string, std::optional<std::string>> splitLongOption(const std::string& argument)
{
    const std::size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
        return {argument, std::nullopt};
    return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Options that apply to the standard formats only must not be given with
// the reduced form, whose bytes are fixed.
void checkStandardOnlyOptions(const Options& options, bool standardOptionGiven)
{
    if (options.format == OutputFormat::Reduced && standardOptionGiven)
        throw UsageError("--peaks, --mz-precision, --intensity-precision, --zlib and --gzip "
                         "apply to -f mzml and -f mzxml only");
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    Options& options = parsed.options;
    bool standardOptionGiven = false;
    bool onlyInputsFollow = false;
    ArgumentCursor cursor(arguments);
    while (!cursor.atEnd()) {
        const std::string& argument = cursor.take();
        if (onlyInputsFollow || argument == "-" || argument.empty() || argument[0] != '-') {
            options.inputs.push_back(argument);
            continue;
        }
        auto [name, inlineValue] = splitLongOption(argument);
        // Short options with their value attached: -j2, -omydir, -fmzml.
        if (name.size() > 2 && name[0] == '-' && name[1] != '-'
            && (name[1] == 'j' || name[1] == 'o' || name[1] == 'f')) {
            inlineValue = name.substr(2);
            name = name.substr(0, 2);
        }
        const auto value = [&]() { return inlineValue ? *inlineValue : cursor.valueFor(name); };
        const auto noValue = [&]() {
            if (inlineValue)
                throw UsageError("option " + name + " takes no value");
        };
        if (name == "--") {
            onlyInputsFollow = true;
        } else if (name == "-h" || name == "--help") {
            noValue();
            parsed.action = ParsedCommandLine::Action::Help;
            return parsed;
        } else if (name == "--version") {
            noValue();
            parsed.action = ParsedCommandLine::Action::Version;
            return parsed;
        } else if (name == "-o" || name == "--output-dir") {
            options.outputDir = value();
            if (options.outputDir->empty())
                throw UsageError("-o/--output-dir wants a directory");
        } else if (name == "-r" || name == "--recursive") {
            noValue();
            options.recursive = true;
        } else if (name == "-f" || name == "--format") {
            options.format = parseFormat(value());
        } else if (name == "-j" || name == "--jobs") {
            options.jobs = parseJobCount(value());
        } else if (name == "-q" || name == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (name == "--skip-existing") {
            noValue();
            options.skipExisting = true;
        } else if (name == "--metadata") {
            noValue();
            options.metadata = true;
        } else if (name == "--peaks") {
            options.peaks = parsePeaks(value());
            standardOptionGiven = true;
        } else if (name == "--mz-precision") {
            options.mzPrecision = parsePrecision(name, value());
            standardOptionGiven = true;
        } else if (name == "--intensity-precision") {
            options.intensityPrecision = parsePrecision(name, value());
            standardOptionGiven = true;
        } else if (name == "--zlib") {
            noValue();
            options.zlib = true;
            standardOptionGiven = true;
        } else if (name == "--gzip") {
            noValue();
            options.gzip = true;
            standardOptionGiven = true;
        } else {
            throw UsageError("unknown option " + name);
        }
    }
    if (options.inputs.empty())
        throw UsageError("no INPUT given");
    checkStandardOnlyOptions(options, standardOptionGiven);
    return parsed;
}

std::string usageText()
{
    return "Usage: corvane-convert [options] INPUT...\n"
           "Converts Thermo .RAW files to mzXML or mzML. Each INPUT is a .RAW file or a\n"
           "directory, whose .RAW files directly inside it are converted.\n"
           "\n"
           "  -o, --output-dir DIR   write the outputs under DIR (created) instead of\n"
           "                         beside each input\n"
           "  -r, --recursive        also convert the .RAW files of subdirectories; with -o\n"
           "                         the subdirectories are mirrored under DIR\n"
           "  -f, --format FORMAT    reduced (default: the window's reduced mzXML),\n"
           "                         mzml (indexed mzML 1.1) or mzxml (indexed mzXML 3.2)\n"
           "  -j, --jobs N           convert N files at once (default: one per core)\n"
           "  -q, --quiet            print failures only\n"
           "      --skip-existing    skip inputs whose output exists and is not older\n"
           "      --metadata         write NAME.json beside each output: what the file\n"
           "                         tells of its instrument and run\n"
           "  mzml and mzxml only:\n"
           "      --peaks SOURCE     picked (default), instrument or profile\n"
           "      --mz-precision 32|64         (default 64)\n"
           "      --intensity-precision 32|64  (default 32)\n"
           "      --zlib             compress the peak arrays\n"
           "      --gzip             compress the whole file (.mzML.gz, .mzXML.gz)\n"
           "  -h, --help             show this text\n"
           "      --version          show the version\n"
           "\n"
           "Exit status: 0 when every file was converted, 1 when some failed, 2 for bad\n"
           "usage; 130 or 143 when interrupted by SIGINT or SIGTERM.\n";
}

std::string outputExtension(const Options& options)
{
    switch (options.format) {
    case OutputFormat::Reduced: return ".mzXML";
    case OutputFormat::Mzml: return options.gzip ? ".mzML.gz" : ".mzML";
    case OutputFormat::Mzxml: return options.gzip ? ".mzXML.gz" : ".mzXML";
    }
    return ".mzXML";
}

} // namespace corvane::cli
