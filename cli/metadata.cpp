#include "cli/metadata.h"

#include "cli/atomicoutput.h"
#include "cli/fileconverter.h"
#include "rawfile/rawfile.h"
#include "rawfile/ticks.h"
#include "standardoutput/sha1.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace corvane::cli {
namespace {

using nlohmann::json;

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
        run["creationDate"] = rawfile::isoDateTimeOfTicks(ticks, rawfile::TickFraction::AllDigits);
    run["creationTicks"] = ticks;
    run["creatorId"] = file.creatorId();
    json orders = json::object();
    for (const auto& [order, count] : file.scanCountsByMsOrder())
        orders[std::to_string(order)] = count;
    run["scansPerMsOrder"] = orders;
    return run;
}

json sourceDescription(const std::string& inputPath)
{
    json source = {{"path", inputPath}};
    source["sha1"] = sha1OfFile(inputPath);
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
