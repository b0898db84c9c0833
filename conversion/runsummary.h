#pragma once
// What a .RAW file tells of its instrument and run as a whole, for
// corvane-convert's --metadata: taken from the file that a conversion has
// open anyway, so that the metadata costs no second open nor a second read.

#include "rawfile/scanvalues.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane::rawfile {
class RawFile;
}

namespace corvane {

struct RunSummary {
    std::uint32_t formatVersion = 0;
    std::int32_t firstScan = 0;
    std::int32_t lastScan = -1; // firstScan - 1 for a run without scans
    std::uint64_t scanCount = 0;
    // Retention times of the first and last scan; absent without scans.
    std::optional<double> startTimeMinutes;
    std::optional<double> endTimeMinutes;
    std::int64_t creationTicks = 0; // .NET ticks, as the file stores them
    std::string creatorId;
    rawfile::InstrumentData instrument;
    std::map<std::int32_t, std::uint64_t> scansPerMsOrder; // by MS order number
    std::string sha1; // of the whole file, 40 lower-case hex digits; empty when not computed
};

// The run's values that opening read (scan range, format version, creation,
// instrument), and the first and last retention times. scansPerMsOrder and
// sha1 are left to the caller, which may have them from its own pass.
RunSummary summariseRun(const rawfile::RawFile& raw);

// The SHA-1 of the file as the reader opened it (40 lower-case hex digits):
// the bytes its values were read from, not whatever its path names by now.
std::string sha1OfOpenedFile(const rawfile::RawFile& raw);

} // namespace corvane
