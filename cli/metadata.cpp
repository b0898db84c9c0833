#include "cli/metadata.h"

#include "cli/atomicoutput.h"
#include "cli/fileconverter.h"
#include "rawfile/rawfile.h"

#ifdef CORVANE_HAVE_STANDARD_FORMATS
#include "mzml/sha1.h"
#endif

#include <nlohmann/json.hpp>

#include <cstdint>
#include <fstream>
#include <map>

namespace corvane::cli {
namespace {

using nlohmann::json;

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
    std::map<std::int32_t, std::uint64_t> perOrder;
    for (std::int64_t scan = file.firstScan(); scan <= file.lastScan(); ++scan)
        ++perOrder[file.msOrder(static_cast<std::int32_t>(scan))];
    json orders = json::object();
    for (const auto& [order, count] : perOrder)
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
