/*
 * Turns a scan's event reactions and trailer values into precursors and traces the scan each stage
 * was selected from. isolationStagesOf folds continuing reactions into the stage before them, and
 * readPrecursors adds the trailer's monoisotopic m/z and charge to the last stage.
 * ScanLevelHistory keeps, for each MS level, the scan numbers recorded in ascending order, which
 * lastBefore and isOfLevel search by bisection. addParentScans walks from the last level down,
 * preferring the trailer's master scan and falling back to that history.
 */
#include "rawfile/precursors.h"

#include "rawfile/mslevel.h"
#include "rawfile/precursorvalues.h"
#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"

#include <algorithm>
#include <iterator>

namespace corvane::rawfile {

std::optional<IsolationWindow> isolationWindowOf(const Reaction& reaction)
{
    // The negated comparison rejects NaN as well as zero and negative widths.
    if (!(reaction.isolationWidth > 0.0))
        return std::nullopt;
    const double half = reaction.isolationWidth / 2;
    // For example, a width of 2 with an offset of 0.25 gives a lower offset of 0.75 and an upper
    // offset of 1.25 around the target.
    return IsolationWindow{reaction.precursorMass, half - reaction.isolationWidthOffset,
                           half + reaction.isolationWidthOffset};
}

std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan)
{
    return readPrecursors(raw, scan, raw.scanEvent(scan));
}

namespace {

ActivationStep activationStepOf(const Reaction& reaction)
{
    ActivationStep step;
    step.type = reaction.activation;
    if (reaction.collisionEnergyValid)
        step.energy = reaction.collisionEnergy;
    return step;
}

bool continuesStage(const ScanEvent& event, const Reaction& reaction, const Precursor& stage)
{
    return reaction.multipleActivation
        || (isOn(event.supplementalActivation) && reaction.precursorMass == stage.mz);
}

} // namespace

std::vector<Precursor> isolationStagesOf(const ScanEvent& event)
{
    std::vector<Precursor> stages;
    // An order number of 3 gives last level 2, and 2 gives 1; anything below 2 yields no stages.
    const std::int32_t lastLevel = event.msOrderNumber() - 1;
    if (lastLevel < 1)
        return stages;
    for (const Reaction& reaction : event.reactions) {
        // The first reaction always opens a stage, so a continuation always has a stage to join.
        if (!stages.empty() && continuesStage(event, reaction, stages.back())) {
            stages.back().activations.push_back(activationStepOf(reaction));
            continue;
        }
        Precursor stage;
        // The cap keeps extra masses on the last level: with last level 2 and four separate
        // reactions, the levels are 1, 2, 2, 2.
        stage.msLevel = std::min(static_cast<std::int32_t>(stages.size()) + 1, lastLevel);
        stage.mz = reaction.precursorMass;
        stage.isolationWidth = reaction.isolationWidth;
        stage.isolationWidthOffset = reaction.isolationWidthOffset;
        stage.isolation = isolationWindowOf(reaction);
        stage.activations.push_back(activationStepOf(reaction));
        stages.push_back(std::move(stage));
    }
    return stages;
}

std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan, const ScanEvent& event)
{
    std::vector<Precursor> precursors = isolationStagesOf(event);
    if (precursors.empty())
        return precursors;

    Precursor& selected = precursors.back();
    if (const auto mono = realTrailerValue(raw, scan, trailer::kMonoisotopicMzLabel);
        mono && isDeterminedMonoisotopicMz(*mono))
        selected.monoisotopicMz = *mono;
    if (const auto charge = integerTrailerValue(raw, scan, trailer::kChargeStateLabel);
        charge && isDeterminedCharge(*charge))
        selected.charge = static_cast<std::int32_t>(*charge);
    return precursors;
}

void ScanLevelHistory::record(std::int32_t scan, std::int32_t msOrder)
{
    // Skipping scans at or below the last recorded one keeps every level's list ascending, which
    // lower_bound and binary_search rely on.
    if (lastRecorded_ && scan <= *lastRecorded_)
        return;
    lastRecorded_ = scan;
    // Negative orders are not stored, but lastRecorded_ has already advanced past them, so
    // readUpTo does not read them again.
    if (msOrder >= 0)
        scansOfLevel_[msLevelOf(msOrder)].push_back(scan);
}

void ScanLevelHistory::readUpTo(const RawFile& raw, std::int32_t scan)
{
    // In 64 bits: a run may end at the largest scan number.
    const std::int64_t end = std::min<std::int64_t>(scan, std::int64_t{raw.lastScan()} + 1);
    // Reading resumes after the last recorded scan, or starts at the run's first scan.
    std::int64_t next = lastRecorded_ ? std::int64_t{*lastRecorded_} + 1 : raw.firstScan();
    for (; next < end; ++next) {
        const auto number = static_cast<std::int32_t>(next);
        record(number, raw.msOrder(number));
    }
}

std::optional<std::int32_t> ScanLevelHistory::lastBefore(std::int32_t msLevel,
                                                         std::int32_t scan) const
{
    const auto found = scansOfLevel_.find(msLevel);
    if (found == scansOfLevel_.end())
        return std::nullopt;
    const std::vector<std::int32_t>& scans = found->second;
    // This gives the first entry not below scan, and the one before it is the last scan strictly
    // earlier: in {3, 7, 12}, scan 12 gives 7.
    const auto from = std::lower_bound(scans.begin(), scans.end(), scan);
    if (from == scans.begin())
        return std::nullopt;
    return *std::prev(from);
}

bool ScanLevelHistory::isOfLevel(std::int32_t scan, std::int32_t msLevel) const
{
    const auto found = scansOfLevel_.find(msLevel);
    return found != scansOfLevel_.end()
        && std::binary_search(found->second.begin(), found->second.end(), scan);
}

namespace {

// The scan's master scan, where it records one that can be the parent of a
// stage of this level: a scan of the level, acquired before it (a damaged
// or foreign number is no parent).
std::optional<std::int32_t> masterScanOf(const RawFile& raw, const ScanLevelHistory& history,
                                         std::int32_t scan, std::int32_t msLevel)
{
    const auto master = integerTrailerValue(raw, scan, trailer::kMasterScanLabel);
    // The range is checked on the trailer's value before it is narrowed to 32 bits, so an
    // out-of-range value cannot wrap into a valid scan number.
    if (!master || *master < raw.firstScan() || *master >= scan)
        return std::nullopt;
    const auto number = static_cast<std::int32_t>(*master);
    if (!history.isOfLevel(number, msLevel))
        return std::nullopt;
    return number;
}

} // namespace

void addParentScans(const RawFile& raw, std::int32_t scan, std::vector<Precursor>& precursors,
                    const ScanLevelHistory& history)
{
    if (precursors.empty())
        return;
    // From the last level down, each found from the scan the level above
    // came from (the scan itself for the last level).
    std::int32_t child = scan;
    // Every stage of a level gets the same parent. When none is found, child stays unchanged and
    // the level below is searched before that same scan.
    for (std::int32_t level = precursors.back().msLevel; level >= 1; --level) {
        std::optional<std::int32_t> parent = masterScanOf(raw, history, child, level);
        // The master scan is missing or not of this level, so the last recorded scan of the level
        // before child is used instead.
        if (!parent)
            parent = history.lastBefore(level, child);
        for (Precursor& precursor : precursors)
            if (precursor.msLevel == level)
                precursor.parentScan = parent;
        if (parent)
            child = *parent;
    }
}

} // namespace corvane::rawfile
