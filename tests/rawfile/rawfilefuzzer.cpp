// libFuzzer target: any bytes opened as a .RAW file, then every per-scan
// request on a spread of its scans. Anything but a clean FormatError (a
// crash, a sanitizer report, another exception escaping) is a finding.

#include "rawfile/precursors.h"
#include "rawfile/rawfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using corvane::rawfile::FormatError;
using corvane::rawfile::RawFile;

// At most 32 scans are sampled per input.
constexpr std::uint64_t kScans = 32;
// Only the first 8 sampled scans are asked for mass lists and centroid streams.
constexpr std::uint64_t kMassLists = 8;

// Swallows only FormatError. Any other exception escapes to the fuzzer and is reported as a
// finding.
template <typename Read>
void clean(Read&& read)
{
    try {
        read();
    } catch (const FormatError&) {
    }
}

void askEverything(const RawFile& file)
{
    const std::uint64_t n = file.scanCount();
    std::vector<double> list;
    std::vector<std::uint8_t> flags;
    // A single details object is filled again by each centroid-stream request.
    corvane::rawfile::CentroidDetails details;
    clean([&] { file.instrumentData(); });
    clean([&] { file.creationTicks(); });
    clean([&] { file.creatorId(); });
    clean([&] { file.runInfo(); });
    clean([&] { file.trailerHeader(); });
    clean([&] { file.statusLog(); });
    clean([&] { file.tuneData(); });
    clean([&] { file.errorLog(); });
    // Every label the trailer header declares is asked of each sampled scan.
    std::vector<std::string> labels;
    for (const auto& field : file.trailerFields())
        labels.push_back(field.label);
    corvane::rawfile::ScanLevelHistory levels; // the sampled scans ascend
    // With n scans, scan k is first + k*n/min(n,32). For n = 100 that gives first+0, first+3,
    // first+6, ..., and at k = 31, first+96. For n ≤ 32 every scan is visited. For n = 0 the loop
    // does not run, so the division is never reached.
    for (std::uint64_t k = 0; k < std::min(n, kScans); ++k) {
        const auto scan = static_cast<std::int32_t>(
            file.firstScan() + static_cast<std::int64_t>(k * n / std::min(n, kScans)));
        clean([&] { file.msOrder(scan); });
        clean([&] { file.retentionTime(scan); });
        clean([&] { file.isProfile(scan); });
        // The reaction count and each reaction are guarded separately, so a failing index does not
        // skip the ones after it.
        clean([&] {
            const std::uint32_t reactions = file.reactionCount(scan);
            // r runs up to min(count, 3) inclusive. With 2 reactions it asks 0, 1 and 2, so the
            // index one past the last reaction is also asked.
            for (std::int32_t r = 0;
                 r <= static_cast<std::int32_t>(std::min<std::uint32_t>(reactions, 3)); ++r)
                clean([&] {
                    file.precursorMass(scan, r);
                    file.activationType(scan, r);
                });
        });
        clean([&] { file.calibration(scan); });
        // One decoded event feeds the precursor, parent-scan and filter-text requests. A failure
        // at any step skips the steps after it for this scan.
        clean([&] {
            const corvane::rawfile::ScanEvent event = file.scanEvent(scan);
            event.sourceFragmentationValue();
            event.compensationVoltageValue();
            std::vector<corvane::rawfile::Precursor> precursors =
                corvane::rawfile::readPrecursors(file, scan, event);
            levels.readUpTo(file, scan);
            corvane::rawfile::addParentScans(file, scan, precursors, levels);
            file.filterText(scan, event);
        });
        clean([&] { file.scanStatistics(scan); });
        clean([&] { file.filterText(scan); });
        for (const auto& label : labels)
            clean([&] { file.trailerValue(scan, label); });
        if (k < kMassLists) {
            using corvane::rawfile::FlaggedPoints;
            // Four ways to read points: plain, with flags and every point included, and the
            // centroid stream with hidden points dropped. The last read asks only for the
            // per-centroid details, with no flag vector.
            clean([&] { file.massList(scan, list); });
            clean([&] { file.massList(scan, list, {FlaggedPoints::Included, &flags}); });
            clean([&] { file.centroidStream(scan, list, {FlaggedPoints::Hidden, &flags}); });
            clean([&] {
                file.centroidStream(scan, list, {FlaggedPoints::Included, nullptr, &details});
            });
        }
    }
    // A scan number one past the last must be refused as a FormatError.
    clean([&] { file.msOrder(file.lastScan() + 1); });
    // This uses the same bound under which the loop above visits every scan.
    if (n <= kScans)
        clean([&] { file.scanCountsByMsOrder(); });
}

} // namespace

// Returns 0 for every input, whether it opened or was refused with a FormatError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const RawFile file = RawFile::fromBytes(corvane::rawfile::ByteView(data, size));
        askEverything(file);
    } catch (const FormatError&) {
    }
    return 0;
}
