#include "cli/metadata.h"

#include "cli/atomicoutput.h"
#include "cli/fileconverter.h"
#include "rawfile/rawfile.h"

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
    constexpr std::int64_t ticksPerSecond = 10'000'000;
    constexpr std::int64_t secondsPerDay = 86'400;
    // Days from 0001-01-01 to 1970-01-01, so that the civil date below can
    // count from the epoch its formula is written for.
    constexpr std::int64_t daysToUnixEpoch = 719'162;
    const std::int64_t fraction = ticks % ticksPerSecond;
    const std::int64_t seconds = ticks / ticksPerSecond;
    const std::int64_t secondOfDay = seconds % secondsPerDay;
    const std::int64_t days = seconds / secondsPerDay - daysToUnixEpoch;

    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t shifted = days + 719'468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
    const std::int64_t dayOfEra = shifted - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char text[96]; // room for any 64-bit field, so the format cannot truncate
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%07lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(secondOfDay / 3600),
                  static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60), static_cast<long long>(fraction));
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

json sourceDescription(const std::string& inputPath)
{
    json source = {{"path", inputPath}};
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
