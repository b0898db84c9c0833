/*
 * Turns corvane-convert's arguments into a ParsedCommandLine through CLI11. CommandLine's
 * constructor declares every option with its help text and check, and binds each one to a field of
 * the ParsedCommandLine it holds, so CLI11 fills the result while it parses. parse then maps
 * CLI11's exceptions to the Help action or to UsageError, and checks what one option says of
 * another. declareDocumentOptions and declareSelectionOptions put the format, peak and selection
 * options into two named option groups; parse counts what was given in each group to refuse those
 * options with the reduced form. Each value check runs the same parser as the option's setter, so
 * a bad value fails before anything is read.
 */
#include "cli/options.h"

#include "conversion/outputnaming.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

namespace corvane::cli {
namespace {

// Each group name is both the heading --help shows above the group's options and the key that
// standardGroup() and selectionGroup() look the group up by, so renaming one renames the other.
constexpr char kStandardGroup[] = "mzml, mzxml and mgf only";
constexpr char kSelectionGroup[] = "scan selection (mzml, mzxml and mgf only)";

// The documents -f names; no standard format is the window's reduced form.
const std::map<std::string, std::optional<StandardFormat>>& formatsByName()
{
    // A std::map iterates in key order, so declareDocumentOptions collects the names of -f as mgf,
    // mzml, mzxml, reduced; reduced maps to no format.
    static const std::map<std::string, std::optional<StandardFormat>> formats = {
        {"mzml", StandardFormat::Mzml},
        {"mzxml", StandardFormat::Mzxml},
        {"mgf", StandardFormat::Mgf},
        {"reduced", std::nullopt},
    };
    return formats;
}

const std::map<std::string, PeakSource>& peakSourcesByName()
{
    // Built once, on the first call, from kAllPeakSources keyed by nameOf; if two sources share a
    // name, emplace keeps the first.
    static const std::map<std::string, PeakSource> sources = [] {
        std::map<std::string, PeakSource> byName;
        for (const PeakSource source : kAllPeakSources)
            byName.emplace(nameOf(source), source);
        return byName;
    }();
    return sources;
}

// "--peaks SOURCE" or "--peaks LEVELS=SOURCE,LEVELS=SOURCE": one source for
// every level, or one for each level named (the others the default). Throws
// std::invalid_argument naming what it cannot read.
void parsePeakSources(const std::string& text, StandardOptions& standard)
{
    // Looks a name up in the table; an unknown name throws, and the message lists the three names
    // the help text offers.
    const auto sourceNamed = [](const std::string& name) {
        const auto found = peakSourcesByName().find(name);
        if (found == peakSourcesByName().end())
            throw std::invalid_argument("no peak source is named \"" + name
                                        + "\" (picked, instrument, profile)");
        return found->second;
    };
    // With no '=' the text is one source for every level; the per-level list is cleared so that
    // earlier per-level choices in this StandardOptions do not outlive it.
    if (text.find('=') == std::string::npos) {
        standard.peaks = sourceNamed(text);
        standard.peaksByLevel.clear();
        return;
    }
    std::vector<LevelPeakSource> choices;
    std::size_t start = 0;
    // Splits the text at each comma. "1=profile,2-=picked" gives "1=profile" (comma at 9, length
    // 9). From 10 there is no comma left, so the length is npos and substr takes the rest,
    // "2-=picked".
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? comma : comma - start);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos)
            throw std::invalid_argument("\"" + item + "\" is no LEVELS=SOURCE");
        // Each range the levels parse into becomes its own choice, each with the same source.
        for (const auto& levels : rawfile::parseIntegerRanges(item.substr(0, equals), ""))
            choices.push_back({levels, sourceNamed(item.substr(equals + 1))});
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // The per-level form sets the whole-run source back to the default, so levels that no choice
    // names take the default.
    standard.peaks = kDefaultPeakSource;
    standard.peaksByLevel = choices;
}

// Help texts are broken into lines that fit beside the option names on an
// 80-column terminal.
constexpr std::size_t kNameColumns = 32;
// 79 - 32 - 2 leaves 45 columns for each line of a help text.
constexpr std::size_t kTextColumns = 79 - kNameColumns - 2; // options of a group are indented

// Greedy word wrap at single spaces: words are added while the line stays within width, and
// otherwise a line break starts a new line. At width 10, "aaaa bbbb cccc" gives "aaaa bbbb" (4 + 1
// + 4 = 9), then "cccc" on a new line (9 + 1 + 4 = 14 exceeds 10). Newlines already in the text
// are not counted as line ends.
std::string wrapped(const std::string& text, std::size_t width = kTextColumns)
{
    std::string result;
    std::size_t lineLength = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::size_t wordLength = end - start;
        // The first word of a line is never broken, so a word wider than width stands alone on an
        // over-long line.
        if (lineLength > 0 && lineLength + 1 + wordLength > width) {
            result += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            result += ' ';
            ++lineLength;
        }
        result.append(text, start, wordLength);
        lineLength += wordLength;
        // Steps past the space just found; after the last word, start passes the end and the loop
        // stops.
        start = end + 1;
    }
    return result;
}

// Every help text of the app and of its option groups, wrapped.
void wrapDescriptions(CLI::App& app)
{
    // Wrapping must happen only once: a second pass would read the inserted newlines as parts of
    // words and join lines again.
    for (CLI::Option* option : app.get_options())
        option->description(wrapped(option->get_description()));
    // The filter accepts every subcommand, option groups included, so the groups' options are
    // wrapped too.
    for (CLI::App* group : app.get_subcommands([](CLI::App*) { return true; }))
        wrapDescriptions(*group);
}

CLI::Validator precisionCheck()
{
    // Only 32 or 64 pass; the empty description keeps --help from repeating the set that the 32|64
    // placeholder already shows.
    return CLI::IsMember({32, 64}).name("32|64").description("");
}

// A check that runs the reader's parser of the selection's text forms, so
// that a bad value is a usage error before anything is read.
template <typename Parse>
CLI::Validator parsedBy(Parse parse)
{
    // CLI11 treats an empty string as a passing value and any other string as the error to report.
    // The parse's result is dropped: only whether it throws std::invalid_argument counts, and
    // other exceptions pass through.
    return CLI::Validator(
        [parse](std::string& value) {
            try {
                parse(value);
                return std::string();
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
        },
        "", "");
}

CLI::Validator notEmpty(const char* what)
{
    // Refuses an empty value, such as -o "", with "wants" and the thing expected.
    return CLI::Validator(
        [what](std::string& value) { return value.empty() ? std::string("wants ") + what : ""; },
        "", "not empty");
}

// corvane-convert's whole command line, each option bound to where its
// value goes.
class CommandLine {
public:
    // The program's description stands at the full 79 columns rather than the option column's 45,
    // so it is wrapped here rather than by wrapDescriptions.
    CommandLine()
        : app_(wrapped("Converts Thermo .RAW files to mzML, mzXML or MGF. Each INPUT is a .RAW "
                       "file or a directory, whose .RAW files directly inside it are converted.",
                       79),
               "corvane-convert")
    {
        // The callbacks capture references into parsed_, so a CommandLine is used where it is made
        // and never copied or moved; parse hands back a copy of parsed_.
        Options& options = parsed_.options;
        // Applies to the options declared after it: a repeated option keeps its last value. INPUT
        // and --filter override this to keep every value.
        app_.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app_.get_formatter()->label("OPTIONS", "options");
        app_.get_formatter()->column_width(kNameColumns);
        app_.set_help_flag("-h,--help", "show this text and exit");

        // Positional and required; TakeAll collects every INPUT, and the empty type name keeps a
        // placeholder out of the usage line.
        app_.add_option("INPUT", options.inputs, ".RAW files and directories")
            ->type_name("")
            ->required()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        app_.add_option_function<std::string>(
                "-o,--output-dir", [&options](const std::string& dir) { options.outputDir = dir; },
                "write the outputs under DIR (created) instead of beside each input")
            ->type_name("DIR")
            ->check(notEmpty("a directory"));
        app_.add_flag("-r,--recursive", options.recursive,
                      "also convert the .RAW files of subdirectories; with -o they are mirrored "
                      "under DIR");
        // Passing reducedForm lets -f also take "reduced". This call creates the standard group,
        // so it must come before standardGroup() is used below.
        declareDocumentOptions(app_, options.standard, &options.reducedForm);
        app_.add_option("-j,--jobs", options.jobs,
                        "convert N files at once (default: one per core)")
            ->type_name("N")
            ->check(CLI::Range(1u, 1024u).description(""));
        app_.add_option("--threads", options.threads,
                        "read, decode and encode each file's spectra on N threads, written in "
                        "order by one (default: the cores shared out among the files converted "
                        "at once; the reduced form takes one)")
            ->type_name("N")
            ->check(CLI::Range(1u, 64u).description(""));
        app_.add_flag("-q,--quiet", options.quiet,
                      "print only failures and the values an output goes without");
        app_.add_flag("--skip-existing", options.skipExisting,
                      "skip inputs whose output exists and is not older");
        app_.add_flag("--metadata", options.metadata,
                      "write NAME.json beside each output: what the file tells of its instrument "
                      "and run");
        app_.add_flag("--plan", plan_,
                      "print each input and its output (and NAME.json with --metadata), "
                      "tab-separated, one per line, and convert nothing");
        app_.add_flag("--version", version_, "show the version and exit");
        // --strict joins the standard group so that parse refuses it with -f reduced along with
        // the other standard-format options.
        standardGroup()->add_flag("--strict", options.strict,
                                  "fail a file whose document goes without values the reader "
                                  "could not decode (no output is left)");
        // Runs after every declaration, since an option declared later would keep its unwrapped
        // text.
        wrapDescriptions(app_);
        app_.footer("An INPUT whose name begins with a dash must come after '--'.\n"
                    "Exit status: 0 when every file was converted, 1 when some failed, 2 for bad\n"
                    "usage; 130, 143, ... (128 + the signal) when interrupted.");
    }

    ParsedCommandLine parse(const std::vector<std::string>& arguments)
    {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            parsed_.action = ParsedCommandLine::Action::Help;
            return parsed_;
        } catch (const CLI::RequiredError& error) {
            // --version needs no INPUT either.
            if (!version_)
                throw UsageError(error.what());
        } catch (const CLI::ParseError& error) {
            // Any other parse failure (an unknown option, a failed check, a missing value) becomes
            // a UsageError that carries CLI11's message.
            throw UsageError(error.what());
        }
        // Checked after help, so -h wins over --version, and before the format checks, which
        // --version therefore skips.
        if (version_) {
            parsed_.action = ParsedCommandLine::Action::Version;
            return parsed_;
        }
        // The reduced form's bytes are fixed: nothing shapes it.
        if (parsed_.options.reducedForm && standardGroup()->count_all() > 0)
            throw UsageError("--peaks, --centroid-arrays, --include-reference, --mz-precision, "
                             "--intensity-precision, --zlib, --gzip and --strict apply to -f "
                             "mzml, -f mzxml and -f mgf only");
        // As with the standard group, any option of the selection group given with -f reduced is
        // refused.
        if (parsed_.options.reducedForm && selectionGroup()->count_all() > 0)
            throw UsageError("the reduced form holds every scan: --ms-level, --scans, --rt, "
                             "--filter, --polarity, --activation and --split-by apply to -f "
                             "mzml, -f mzxml and -f mgf only");
        // The checks between options of the standard formats run only once every value has landed
        // in parsed_.
        checkFormatOptions(parsed_.options.standard);
        // Plan replaces only Convert: help and version have already returned.
        if (plan_)
            parsed_.action = ParsedCommandLine::Action::Plan;
        return parsed_;
    }

    std::string help() const { return app_.help(); }

private:
    // Both groups exist once the constructor has run declareDocumentOptions.
    CLI::App* standardGroup() { return app_.get_option_group(kStandardGroup); }
    CLI::App* selectionGroup() { return app_.get_option_group(kSelectionGroup); }

    CLI::App app_;
    ParsedCommandLine parsed_;
    // Bound to --plan and --version; they are kept out of Options because they choose the action
    // rather than shape a conversion.
    bool plan_ = false;
    bool version_ = false;
};

// Each setter here and its check call the same parser, and CLI11 runs the check before the setter,
// so a setter only sees text that parses.
void declareSelectionOptions(CLI::App& app, rawfile::ScanSelection& selection,
                             bool& splitByCompensationVoltage)
{
    using namespace rawfile;
    CLI::Option_group* group = app.add_option_group(kSelectionGroup);
    group
        ->add_option_function<std::string>(
            "--ms-level",
            [&selection](const std::string& text) {
                selection.msLevels = parseIntegerRanges(text, "");
            },
            "write the scans of these MS levels: 2, 1,2, 2- (default: every level; for mgf 2-)")
        ->type_name("LEVELS")
        ->check(parsedBy([](const std::string& text) { parseIntegerRanges(text, ""); }));
    group
        ->add_option_function<std::string>(
            "--scans",
            [&selection](const std::string& text) {
                selection.scans = parseIntegerRanges(text, "");
            },
            "write the scans of these numbers: 100-200,305")
        ->type_name("RANGES")
        ->check(parsedBy([](const std::string& text) { parseIntegerRanges(text, ""); }));
    group
        ->add_option_function<std::string>(
            "--rt",
            [&selection](const std::string& text) {
                selection.minutes = parseRealRanges(text, "");
            },
            "write the scans of these retention times, in minutes: 10.5-20, 30-")
        ->type_name("MINUTES")
        ->check(parsedBy([](const std::string& text) { parseRealRanges(text, ""); }));
    // The whole list of --filter values, one per repeat, replaces filterTexts.
    group
        ->add_option_function<std::vector<std::string>>(
            "--filter",
            [&selection](const std::vector<std::string>& texts) { selection.filterTexts = texts; },
            "write the scans whose filter text contains TEXT (\"ms2\", \"@hcd\", \"cv=-45\"); "
            "repeated, those that contain any")
        ->type_name("TEXT")
        ->allow_extra_args(false) // one TEXT per --filter: the rest are inputs
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(notEmpty("a text"));
    group
        ->add_option_function<std::string>(
            "--polarity",
            [&selection](const std::string& text) { selection.polarity = parsePolarity(text, ""); },
            "write the scans of this polarity: positive or negative")
        ->type_name("POLARITY")
        ->check(parsedBy([](const std::string& text) { parsePolarity(text, ""); }));
    std::string names;
    // The help text lists exactly the names activationNames() gives, joined by ", ".
    for (const std::string& name : activationNames())
        names += (names.empty() ? "" : ", ") + name;
    group
        ->add_option_function<std::string>(
            "--activation",
            [&selection](const std::string& text) {
                selection.activations = parseActivations(text, "");
            },
            "write the tandem scans activated by one of these, supplemental activation "
            "included: cid,hcd (of "
                + names + ")")
        ->type_name("NAMES")
        ->check(parsedBy([](const std::string& text) { parseActivations(text, ""); }));
    group
        ->add_option_function<std::string>(
            "--split-by",
            [&splitByCompensationVoltage](const std::string&) {
                // The value is not read, because the check admits only "cv".
                splitByCompensationVoltage = true;
            },
            "cv: one output per FAIMS compensation voltage, NAME.cv-45.mzML (the scans "
            "without one in NAME.mzML)")
        ->type_name("cv")
        ->check(CLI::IsMember({"cv"}).description(""));
}

} // namespace

// Checks combinations that no single option's check can see; --gzip passes with every format.
void checkFormatOptions(const StandardOptions& standard)
{
    if (standard.format == StandardFormat::Mgf && standard.zlib)
        throw UsageError("--zlib applies to -f mzml and -f mzxml only: MGF has no binary arrays");
    if (standard.format != StandardFormat::Mzml && standard.centroidArrays)
        throw UsageError("--centroid-arrays applies to -f mzml only: mzXML and MGF have no place "
                         "for arrays beside m/z and intensity");
}

void declareDocumentOptions(CLI::App& app, StandardOptions& standard, bool* reducedForm)
{
    // Keeps only the names that have a standard format, plus "reduced" when the caller passes a
    // flag to set, so a program without the reduced form refuses -f reduced.
    std::vector<std::string> formats;
    for (const auto& [name, format] : formatsByName())
        if (format || reducedForm)
            formats.push_back(name);
    app.add_option_function<std::string>(
           "-f,--format",
           [&standard, reducedForm](const std::string& name) {
               // at() cannot throw here, because the IsMember check has already limited name to
               // the collected names.
               const std::optional<StandardFormat> format = formatsByName().at(name);
               // The flag is set either way, false for a standard format; "reduced" leaves
               // standard.format as it was.
               if (reducedForm)
                   *reducedForm = !format;
               if (format)
                   standard.format = *format;
           },
           reducedForm ? "mzml (default: indexed mzML 1.1), mzxml (indexed mzXML 3.2), mgf "
                         "(Mascot generic format, MS2 and above) or reduced (the window's "
                         "reduced mzXML)"
                       : "mzml (default: indexed mzML 1.1), mzxml (indexed mzXML 3.2) or mgf "
                         "(Mascot generic format, MS2 and above)")
        ->type_name("FORMAT")
        ->check(CLI::IsMember(formats).description(""));

    CLI::Option_group* group = app.add_option_group(kStandardGroup);
    group
        ->add_option_function<std::string>(
            "--peaks", [&standard](const std::string& text) { parsePeakSources(text, standard); },
            "instrument (default: the instrument's centroids where the scan has them, "
            "Corvane's picker on other profile scans), picked (Corvane's picker on every "
            "profile scan) or profile (as stored); per MS level: 1=profile,2-=picked (other "
            "levels the default)")
        ->type_name("SOURCE")
        ->check(parsedBy([](const std::string& text) {
            // The check parses into a throwaway StandardOptions so that checking leaves the real
            // options untouched; the setter then parses again into standard.
            StandardOptions ignored;
            parsePeakSources(text, ignored);
        }));
    group->add_flag("--centroid-arrays", standard.centroidArrays,
                    "mzML: write each of the instrument's centroids' noise, baseline, resolution "
                    "and charge as arrays beside m/z and intensity, where a spectrum's peaks are "
                    "its centroids");
    group->add_flag("--include-reference", standard.includeReference,
                    "keep the points the instrument flags as reference (lock-mass) or exception "
                    "data: by default they read as 0 in a profile and are left out of "
                    "centroids, as Thermo's library reports them");
    group->add_option("--mz-precision", standard.mzPrecision, "bits of the m/z values (default 64)")
        ->type_name("32|64")
        ->check(precisionCheck());
    group
        ->add_option("--intensity-precision", standard.intensityPrecision,
                     "bits of the intensities (default 32)")
        ->type_name("32|64")
        ->check(precisionCheck());
    group->add_flag("--zlib", standard.zlib, "compress the peak arrays with zlib");
    group->add_flag("--gzip", standard.gzip,
                    "compress the whole file with gzip (.mzML.gz, .mzXML.gz, .mgf.gz)");
    // The selection group is declared here, so every program that declares the document options
    // gets it as well.
    declareSelectionOptions(app, standard.selection, standard.splitByCompensationVoltage);
}

// Each call builds a fresh CommandLine and returns the ParsedCommandLine that it filled.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    return CommandLine().parse(arguments);
}

unsigned spectrumThreadsFor(unsigned cores, unsigned jobs, std::size_t files)
{
    // With 16 cores, 3 jobs and 10 files, 3 files run at once and each gets 16 / 3 = 5 threads; 3
    // jobs with 2 files give 8 threads. Jobs 0 or files 0 count as 1 at once, which leaves every
    // core to one file. 2 cores and 4 jobs divide to 0, which is raised to 1.
    const std::size_t atOnce = std::max<std::size_t>(1, std::min<std::size_t>(jobs, files));
    return std::max(1u, static_cast<unsigned>(cores / atOnce));
}

std::string usageText()
{
    // Builds a CommandLine only to render its help.
    return CommandLine().help();
}

std::string outputExtension(const Options& options)
{
    if (options.reducedForm)
        return kReducedFormExtension;
    // The default .mzML also stands for any format the switch does not name.
    const char* base = ".mzML";
    switch (options.standard.format) {
    case StandardFormat::Mzml: break;
    case StandardFormat::Mzxml: base = ".mzXML"; break;
    case StandardFormat::Mgf: base = ".mgf"; break;
    }
    return std::string(base) + (options.standard.gzip ? ".gz" : "");
}

} // namespace corvane::cli
