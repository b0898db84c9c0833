/*
 * Counts, per kind of missing value, how many scans lack it and the first such scan's reason, and
 * turns those counts into JSON keys and one user-facing line per kind. add drops repeat reports
 * for the scan most recently added; addAll merges another pass's counts, keeping the reason of the
 * lowest first scan.
 */
#include "conversion/missingvalues.h"

#include <algorithm>

namespace corvane {
namespace {

// What the scans of the kind go without, after "N scans".
const char* phraseOf(MissingValue kind)
{
    switch (kind) {
    case MissingValue::FilterText: return "without a filter text";
    case MissingValue::IonSource: return "without an ion source";
    case MissingValue::Activation: return "with an activation written as CID";
    case MissingValue::MassAnalyzer: return "without a mass analyzer";
    case MissingValue::Polarity: return "without a polarity";
    case MissingValue::ScanType: return "written as full scans";
    case MissingValue::Peaks: return "without peaks, their data unreadable";
    case MissingValue::CentroidArrays:
        return "without their centroids' noise, baseline, "
               "resolution and charge arrays";
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return "with a value missing";
}

} // namespace

const char* keyOf(MissingValue kind)
{
    switch (kind) {
    case MissingValue::FilterText: return "filterText";
    case MissingValue::IonSource: return "ionSource";
    case MissingValue::Activation: return "activation";
    case MissingValue::MassAnalyzer: return "massAnalyzer";
    case MissingValue::Polarity: return "polarity";
    case MissingValue::ScanType: return "scanType";
    case MissingValue::Peaks: return "peaks";
    case MissingValue::CentroidArrays: return "centroidArrays";
    }
    return "unknown";
}

void MissingValues::add(MissingValue kind, std::int32_t scan, const std::string& reason)
{
    Tally& tally = tallies_[index(kind)];
    std::int32_t& last = lastScan_[index(kind)];
    // Only consecutive repeats of one scan are dropped: adding scans 5, 5, 6 counts 2, but 5, 6, 5
    // counts 3.
    if (tally.scans > 0 && last == scan)
        return;
    if (tally.scans == 0) {
        tally.firstScan = scan;
        tally.firstReason = reason;
    }
    ++tally.scans;
    last = scan;
}

bool MissingValues::empty() const
{
    return std::all_of(tallies_.begin(), tallies_.end(),
                       [](const Tally& tally) { return tally.scans == 0; });
}

std::vector<std::string> MissingValues::descriptions() const
{
    std::vector<std::string> lines;
    for (const MissingValue kind : kAllMissingValues) {
        const Tally& tally = of(kind);
        if (tally.scans == 0)
            continue;
        // One Peaks scan with reason r gives "1 scan without peaks, their data unreadable (r)".
        lines.push_back(std::to_string(tally.scans) + (tally.scans == 1 ? " scan " : " scans ")
                        + phraseOf(kind) + " (" + tally.firstReason + ")");
    }
    return lines;
}

void MissingValues::addAll(const MissingValues& other)
{
    // Kinds are matched by array index, so both sides follow the enumeration order.
    for (std::size_t k = 0; k < kMissingValueKinds; ++k) {
        const Tally& theirs = other.tallies_[k];
        if (theirs.scans == 0)
            continue;
        Tally& ours = tallies_[k];
        // On equal first scans our reason stays; lastScan_ is left as it was, so deduplication
        // still goes by scans added here.
        if (ours.scans == 0 || theirs.firstScan < ours.firstScan) {
            ours.firstScan = theirs.firstScan;
            ours.firstReason = theirs.firstReason;
        }
        ours.scans += theirs.scans;
    }
}

} // namespace corvane
