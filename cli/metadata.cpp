#include "cli/metadata.h"

#include "cli/atomicoutput.h"
#include "cli/fileconverter.h"
#include "conversion/pathtext.h"
#include "rawfile/rawfile.h"
#include "rawfile/ticks.h"

#ifdef CORVANE_HAVE_STANDARD_FORMATS
#include "mzml/sha1.h"
#endif

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace corvane::cli {
namespace {

using nlohmann::json;

// .NET ticks (100 ns since 0001-01-01, UTC) as ISO 8601 with all seven
// fraction digits, the form in which the vendor's library shows them.
std::string isoDateFromTicks(std::int64_t ticks)
{
    const rawfile::UtcTime t = rawfile::utcTimeOfTicks(ticks);
    char text[96]; // room for any 64-bit field, so the format cannot truncate
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%07lldZ",
                  static_cast<long long>(t.year), static_cast<long long>(t.month),
                  static_cast<long long>(t.day), static_cast<long long>(t.hour),
                  static_cast<long long>(t.minute), static_cast<long long>(t.second),
                  static_cast<long long>(t.ticks));
    return text;
}

// The MS controller's instrument, texts as the file stores them.
json instrumentDescription(const rawfile::RawFile& file)
{
    const rawfile::InstrumentData instrument = file.instrumentData();
    return {{"model", instrument.model},
            {"name", instrument.name},
            {"serialNumber", instrument.serialNumber},
            {"softwareVersion", instrument.softwareVersion},
            {"hardwareVersion", instrument.hardwareVersion}};
}

// The run as the file's scan index and scan events describe it.
json runDescription(const rawfile::RawFile& file)
{
    json run;
    run["formatVersion"] = file.formatVersion();
    run["firstScan"] = file.firstScan();
    run["lastScan"] = file.lastScan();
    run["scanCount"] = file.scanCount();
    if (file.lastScan() >= file.firstScan()) {
        run["startTimeMinutes"] = file.retentionTime(file.firstScan());
        run["endTimeMinutes"] = file.retentionTime(file.lastScan());
    }
    const std::int64_t ticks = file.creationTicks();
    if (ticks >= 0)
        run["creationDate"] = isoDateFromTicks(ticks);
    run["creationTicks"] = ticks;
    run["creatorId"] = file.creatorId();
    json orders = json::object();
    for (const auto& [order, count] : file.scanCountsByMsOrder())
        orders[std::to_string(order)] = count;
    run["scansPerMsOrder"] = orders;
    return run;
}

// The path as text; one that is not UTF-8 as readable text (U+FFFD for
// what does not decode) and its exact bytes, percent-encoded, beside it.
json sourceDescription(const std::string& inputPath)
{
    json source = {{"path", readableText(inputPath)}};
    if (!isUtf8Text(inputPath))
        source["pathBytes"] = percentEncoded(inputPath);
#ifdef CORVANE_HAVE_STANDARD_FORMATS
    source["sha1"] = sha1OfFile(inputPath);
#endif
    return source;
}

} // namespace

void writeMetadata(const std::string& inputPath, const std::string& outputPath)
{
    json document;
    try {
        const rawfile::RawFile file = rawfile::RawFile::open(inputPath);
        document["source"] = sourceDescription(inputPath);
        document["instrument"] = instrumentDescription(file);
        document["run"] = runDescription(file);
    } catch (const std::exception& error) {
        throw ConversionFailure(std::string("cannot read its run for the metadata: ")
                                + error.what());
    }
    AtomicOutput output(outputPath);
    {
        std::ofstream stream(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        stream << document.dump(2) << '\n';
        stream.close();
        if (!stream)
            throw ConversionFailure("cannot write " + outputPath);
    }
    output.commit();
}

} // namespace corvane::cli
