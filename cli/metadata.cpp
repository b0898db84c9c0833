/*
 * Builds the JSON metadata document that goes beside a converted .RAW file, and reads the run
 * summary it describes. metadataDocument assembles the document from helpers, one per section:
 * source, instrument and run always, then missing values, selection and peaks only when the caller
 * passes them. openForSummary and readRunSummary are used in that order, the second taking the
 * file the first opened. Each turns any exception from reading into a ConversionFailure with the
 * same prefix, so the job fails with one kind of reason.
 */
#include "cli/metadata.h"

#include "cli/conversionfailure.h"
#include "conversion/pathtext.h"
#include "rawfile/rawfile.h"
#include "rawfile/scannames.h"
#include "rawfile/ticks.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <exception>

namespace corvane::cli {
namespace {

using nlohmann::json;

json instrumentDescription(const rawfile::InstrumentData& instrument)
{
    return {{"model", instrument.model},
            {"name", instrument.name},
            {"serialNumber", instrument.serialNumber},
            {"softwareVersion", instrument.softwareVersion},
            {"hardwareVersion", instrument.hardwareVersion}};
}

json runDescription(const RunSummary& summary)
{
    json run;
    run["formatVersion"] = summary.formatVersion;
    run["firstScan"] = summary.firstScan;
    run["lastScan"] = summary.lastScan;
    run["scanCount"] = summary.scanCount;
    if (summary.startTimeMinutes)
        run["startTimeMinutes"] = *summary.startTimeMinutes;
    if (summary.endTimeMinutes)
        run["endTimeMinutes"] = *summary.endTimeMinutes;
    // creationDate is derived only from a non-negative tick count, while creationTicks is written
    // in every case, so a negative value appears raw with no date beside it.
    if (summary.creationTicks >= 0)
        run["creationDate"] = rawfile::isoDateTimeOfTicks(summary.creationTicks, rawfile::TickFraction::AllDigits);
    run["creationTicks"] = summary.creationTicks;
    run["creatorId"] = summary.creatorId;
    json orders = json::object();
    // JSON object keys are strings, so the MS order becomes its decimal text: order 2 with 500
    // scans is written as "2": 500.
    for (const auto& [order, count] : summary.scansPerMsOrder)
        orders[std::to_string(order)] = count;
    run["scansPerMsOrder"] = orders;
    return run;
}

json missingDescription(const MissingValues& missing)
{
    json counts = json::object();
    // Every kind in kAllMissingValues gets a key, so a reader of the document finds the same keys
    // for every file.
    for (const MissingValue kind : kAllMissingValues)
        counts[keyOf(kind)] = missing.of(kind).scans;
    return counts;
}

// The path as text; one that is not UTF-8 as readable text (U+FFFD for
// what does not decode) and its exact bytes, percent-encoded, beside it.
json sourceDescription(const std::string& inputPath, const std::string& sha1)
{
    json source = {{"path", readableText(inputPath)}};
    // pathBytes appears only when the path is not UTF-8, so the exact bytes can still be recovered
    // from the percent-encoding.
    if (!isUtf8Text(inputPath))
        source["pathBytes"] = percentEncoded(inputPath);
    // An empty hash leaves the key out rather than writing an empty string.
    if (!sha1.empty())
        source["sha1"] = sha1;
    return source;
}

// Each range as [first, last], null for an open end.
template <typename Value>
json rangesDescription(const std::vector<rawfile::ClosedRange<Value>>& ranges)
{
    json list = json::array();
    // A default-constructed range supplies the open ends: an end equal to its default is written
    // as null, so a range open at the start up to 10 becomes [null, 10].
    const rawfile::ClosedRange<Value> open;
    for (const auto& range : ranges)
        list.push_back({range.first == open.first ? json() : json(range.first),
                        range.last == open.last ? json() : json(range.last)});
    return list;
}

// The criteria the selection sets (none: every scan) and what it took.
json selectionDescription(const WrittenSelection& written)
{
    const rawfile::ScanSelection& selection = written.selection;
    json criteria = json::object();
    if (!selection.msLevels.empty())
        criteria["msLevels"] = rangesDescription(selection.msLevels);
    if (!selection.scans.empty())
        criteria["scans"] = rangesDescription(selection.scans);
    if (!selection.minutes.empty())
        criteria["retentionTimeMinutes"] = rangesDescription(selection.minutes);
    if (!selection.filterTexts.empty())
        criteria["filterTexts"] = selection.filterTexts;
    if (selection.polarity)
        criteria["polarity"] =
            *selection.polarity == rawfile::Polarity::Negative ? "negative" : "positive";
    if (!selection.activations.empty()) {
        json names = json::array();
        for (const rawfile::ActivationType type : selection.activations)
            names.push_back(std::string(rawfile::nameOf(type).value_or("")));
        criteria["activations"] = names;
    }
    // The voltage is an optional of an optional: the outer one says the criterion is set, and an
    // empty inner one is written as null.
    if (selection.compensationVoltage)
        criteria["compensationVoltage"] =
            *selection.compensationVoltage ? json(**selection.compensationVoltage) : json();
    return {{"criteria", criteria}, {"spectraWritten", written.spectra}};
}

// The peak source of every level, those named by level, and whether the
// centroids' arrays were asked for.
json peaksDescription(const WrittenPeaks& peaks)
{
    json byLevel = json::array();
    for (const LevelPeakSource& choice : peaks.byLevel)
        byLevel.push_back({{"msLevels", rangesDescription(std::vector{choice.levels}).front()},
                           {"source", nameOf(choice.source)}});
    return {{"source", nameOf(peaks.source)},
            {"byLevel", byLevel},
            {"centroidArrays", peaks.centroidArrays}};
}

} // namespace

std::string metadataDocument(const std::string& inputPath, const RunSummary& run,
                             const MissingValues* missing, const WrittenSelection* written)
{
    json document;
    document["source"] = sourceDescription(inputPath, run.sha1);
    document["instrument"] = instrumentDescription(run.instrument);
    document["run"] = runDescription(run);
    // A null pointer leaves its section out of the document entirely.
    if (missing)
        document["missingValues"] = missingDescription(*missing);
    if (written) {
        document["selection"] = selectionDescription(*written);
        document["peaks"] = peaksDescription(written->peaks);
    }
    // Text the reader gives is well-formed UTF-8; should any not be, it is
    // written with U+FFFD rather than failing the file.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + '\n';
}

rawfile::RawFile openForSummary(const std::string& inputPath)
{
    try {
        return rawfile::RawFile::open(inputPath);
    } catch (const std::exception& error) {
        throw ConversionFailure(std::string("cannot read its run for the metadata: ")
                                + error.what());
    }
}

RunSummary readRunSummary(const rawfile::RawFile& file)
{
    try {
        RunSummary run = summariseRun(file);
        // The per-order counts and the hash are added after summariseRun.
        run.scansPerMsOrder = file.scanCountsByMsOrder();
        run.sha1 = sha1OfOpenedFile(file);
        // checkUnchanged runs last, after the summary, the counts and the hash are all taken, so
        // its check covers everything read before it.
        file.checkUnchanged();
        return run;
    } catch (const std::exception& error) {
        throw ConversionFailure(std::string("cannot read its run for the metadata: ")
                                + error.what());
    }
}

} // namespace corvane::cli
