#include "conversion/runsummary.h"

#include "rawfile/rawfile.h"

namespace corvane {

RunSummary summariseRun(const rawfile::RawFile& raw)
{
    RunSummary run;
    run.formatVersion = raw.formatVersion();
    run.firstScan = raw.firstScan();
    run.lastScan = raw.lastScan();
    run.scanCount = raw.scanCount();
    if (raw.lastScan() >= raw.firstScan()) {
        run.startTimeMinutes = raw.retentionTime(raw.firstScan());
        run.endTimeMinutes = raw.retentionTime(raw.lastScan());
    }
    run.creationTicks = raw.creationTicks();
    run.creatorId = raw.creatorId();
    run.instrument = raw.instrumentData();
    return run;
}

} // namespace corvane
