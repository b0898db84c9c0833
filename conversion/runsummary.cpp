/*
 * Fills a run summary and a whole-file SHA-1 from a RawFile already open.
 */
#include "conversion/runsummary.h"

#include "rawfile/rawfile.h"
#include "standardoutput/sha1.h"

namespace corvane {

RunSummary summariseRun(const rawfile::RawFile& raw)
{
    RunSummary run;
    run.formatVersion = raw.formatVersion();
    run.firstScan = raw.firstScan();
    run.lastScan = raw.lastScan();
    run.scanCount = raw.scanCount();
    // Without scans lastScan is firstScan - 1, so no retention time is asked for and both stay
    // absent.
    if (raw.lastScan() >= raw.firstScan()) {
        run.startTimeMinutes = raw.retentionTime(raw.firstScan());
        run.endTimeMinutes = raw.retentionTime(raw.lastScan());
    }
    run.creationTicks = raw.creationTicks();
    run.creatorId = raw.creatorId();
    run.instrument = raw.instrumentData();
    return run;
}

std::string sha1OfOpenedFile(const rawfile::RawFile& raw)
{
    Sha1 sha1;
    // Hashes each block the reader yields, in order.
    raw.forEachBlock([&](rawfile::ByteView block) { sha1.update(block.data(), block.size()); });
    return sha1.hexDigest();
}

} // namespace corvane
