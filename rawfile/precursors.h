#pragma once
// The precursors of a scan: what each isolation stage of an MSn scan
// selected, how the selected ions were activated, and what the instrument
// determined of the ion it finally selected (charge, monoisotopic m/z).
//
// This is the one rule that turns a scan's reactions and trailer values into
// precursors, and that names the scan each precursor was selected from. The
// standard conversion maps its result to the documents' precursor
// descriptions (the last stage first); the Python module hands it out in
// the same order.

#include "rawfile/rawfile.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace corvane::rawfile {

// The m/z window an isolation let through: [targetMz - lowerOffset,
// targetMz + upperOffset].
struct IsolationWindow {
    double targetMz = 0; // the reaction's precursor mass, the target the instrument selected
    double lowerOffset = 0;
    double upperOffset = 0;
};

// One activation of the selected ions.
struct ActivationStep {
    ActivationType type = ActivationType::Cid;
    std::optional<double> energy; // absent where the event marks its energy not valid
};

// One isolation stage of a scan.
struct Precursor {
    // The MS level of the spectrum the ions were selected from: 1 for the
    // precursor of an MS2 scan, 1 and 2 for the two stages of an MS3 scan.
    std::int32_t msLevel = 1;
    double mz = 0; // the precursor mass the scan event stores
    // As the event stores them; a width of 0 means none was recorded.
    double isolationWidth = 0;
    double isolationWidthOffset = 0;
    std::optional<IsolationWindow> isolation; // absent without a width
    // In the order the instrument applied them: the stage's own activation,
    // then any supplemental one (see isolationStagesOf).
    std::vector<ActivationStep> activations;
    // Of the last stored stage only, from the scan's trailer values; absent where
    // the file has no such field or the instrument stored its "not
    // determined" value (0 or -1).
    std::optional<std::int32_t> charge;
    std::optional<double> monoisotopicMz;
    // The scan of level msLevel the ions were selected from, where the run
    // tells it (see addParentScans); absent until then, and where it does
    // not.
    std::optional<std::int32_t> parentScan;
    // The selected ion's intensity in the parent scan, where a reader of
    // intensities (rawfile/precursorintensity.h) has filled it in.
    std::optional<double> intensity;
};

// The reaction's isolation window: its width centred on the precursor mass
// shifted by the instrument's isolation-width offset. Absent unless the
// width is positive.
std::optional<IsolationWindow> isolationWindowOf(const Reaction& reaction);

// The event's isolation stages in stored order, without the trailer's
// values. A reaction is no stage of its own but a further activation of the
// stage before it when it is marked as multiple activation, or when the
// event's supplemental activation is on and it acts on the same mass (ETD
// with supplemental CID or HCD, which older files store as two reactions
// of one mass, newer ones as one marked as multiple). Stage k selects from
// the spectrum of MS level k; reactions beyond the scan's MS order minus
// one are further masses isolated together with the last stage (the
// several precursors of a multiplexed scan, the notches of a multi-notch
// one), of the same level. Empty for the scans readPrecursors names.
std::vector<Precursor> isolationStagesOf(const ScanEvent& event);

// The scan's precursors, one per isolation stage in order; empty for scans
// below MS2 (some instruments store a reaction with a precursor range on
// their MS1 scans, which selects nothing) and for the triple quadrupole's
// parent, neutral-loss and neutral-gain scans, which scan their precursors
// instead of selecting one. Throws like RawFile::scanEvent and
// RawFile::trailerValue.
std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan);

// The same for a scan whose event the caller has decoded already.
std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan,
                                      const ScanEvent& event);

// The scans of each MS level (rawfile/mslevel.h) from the run's first scan
// on, as far as they are known: recorded by a pass over the run in scan
// order, or read from the file up to the scan a reader asks about. The
// negative orders, which no stage selects from, are not recorded.
class ScanLevelHistory {
public:
    // The MS order of the scan after the last one recorded, from a pass in
    // scan order that has decoded its event anyway; a scan recorded already
    // is not recorded again.
    void record(std::int32_t scan, std::int32_t msOrder);
    // Reads the MS order of every scan from the run's first, or after the
    // last one recorded, up to `scan` exclusive, each once (a pass over
    // those scans' events; nothing when they are known). Throws like
    // RawFile::msOrder.
    void readUpTo(const RawFile& raw, std::int32_t scan);

    // The last recorded scan of the level before `scan`.
    std::optional<std::int32_t> lastBefore(std::int32_t msLevel, std::int32_t scan) const;
    // Whether `scan` was recorded as a scan of the level.
    bool isOfLevel(std::int32_t scan, std::int32_t msLevel) const;

private:
    std::map<std::int32_t, std::vector<std::int32_t>> scansOfLevel_;
    std::optional<std::int32_t> lastRecorded_;
};

// The scan each stage was selected from, along the chain of the scans the
// ions passed through. The last level's stages came from the scan's master
// scan (the trailer's "Master Scan Number:"); the stages of the level below
// from that scan's master, and so on. Where a scan of the chain records no
// master, or one that is not a scan of the stage's level before it, the
// stage came from the last scan of its level before that scan. `history`
// must know the scans before `scan`. Fills Precursor::parentScan of
// `precursors` (the stages of `scan` in stored order, as readPrecursors
// gives them). Throws like RawFile::trailerValue.
void addParentScans(const RawFile& raw, std::int32_t scan, std::vector<Precursor>& precursors,
                    const ScanLevelHistory& history);

} // namespace corvane::rawfile
