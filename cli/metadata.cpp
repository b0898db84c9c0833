#include "cli/metadata.h"

#include "cli/conversionfailure.h"
#include "conversion/pathtext.h"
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
    if (summary.creationTicks >= 0)
        run["creationDate"] = rawfile::isoDateTimeOfTicks(summary.creationTicks, rawfile::TickFraction::AllDigits);
    run["creationTicks"] = summary.creationTicks;
    run["creatorId"] = summary.creatorId;
    json orders = json::object();
    for (const auto& [order, count] : summary.scansPerMsOrder)
        orders[std::to_string(order)] = count;
    run["scansPerMsOrder"] = orders;
    return run;
}

json missingDescription(const MissingValues& missing)
{
    json counts = json::object();
    for (const MissingValue kind : kAllMissingValues)
        counts[keyOf(kind)] = missing.of(kind).scans;
    return counts;
}

// The path as text; one that is not UTF-8 as readable text (U+FFFD for
// what does not decode) and its exact bytes, percent-encoded, beside it.
json sourceDescription(const std::string& inputPath, const std::string& sha1)
{
    json source = {{"path", readableText(inputPath)}};
    if (!isUtf8Text(inputPath))
        source["pathBytes"] = percentEncoded(inputPath);
    if (!sha1.empty())
        source["sha1"] = sha1;
    return source;
}

} // namespace

std::string metadataDocument(const std::string& inputPath, const RunSummary& run,
                             const MissingValues* missing)
{
    json document;
    document["source"] = sourceDescription(inputPath, run.sha1);
    document["instrument"] = instrumentDescription(run.instrument);
    document["run"] = runDescription(run);
    if (missing)
        document["missingValues"] = missingDescription(*missing);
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
        run.scansPerMsOrder = file.scanCountsByMsOrder();
        run.sha1 = sha1OfOpenedFile(file);
        file.checkUnchanged();
        return run;
    } catch (const std::exception& error) {
        throw ConversionFailure(std::string("cannot read its run for the metadata: ")
                                + error.what());
    }
}

} // namespace corvane::cli
