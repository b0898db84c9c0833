#pragma once
// Which scans of a run a pass over it takes: the one rule by which
// corvane-convert's --ms-level, --scans, --rt, --filter, --polarity and
// --activation and the Python module's RawFile.scans(...) select, and
// their text forms.
//
// A selection holds criteria of six kinds; a scan is selected when it meets
// every kind that is set, and a kind with several values (levels, ranges,
// texts, activations) is met by any one of them. An empty selection takes
// every scan.
//
//   ScanSelection selection;
//   selection.msLevels = parseIntegerRanges("2-", "MS level");
//   for (std::int32_t scan = raw.firstScan(); scan <= raw.lastScan(); ++scan)
//       if (isSelected(raw, scan, selection)) ...

#include "rawfile/rawfile.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::rawfile {

// first..last, both included.
template <typename Value>
struct ClosedRange {
    Value first = std::numeric_limits<Value>::lowest();
    Value last = std::numeric_limits<Value>::max();

    bool contains(Value value) const { return value >= first && value <= last; }
};

struct ScanSelection {
    // MS levels as the standard formats count them (rawfile/mslevel.h).
    std::vector<ClosedRange<std::int32_t>> msLevels;
    std::vector<ClosedRange<std::int32_t>> scans;
    std::vector<ClosedRange<double>> minutes; // retention time
    // Texts of which the scan's filter text contains one, case and all as
    // given ("ms2", "@hcd", "cv=-45"). A scan whose filter text the reader
    // cannot know (UnknownLayout) meets none.
    std::vector<std::string> filterTexts;
    std::optional<Polarity> polarity;
    // Activation types of which one activates one of the scan's isolation
    // stages, a supplemental activation included (ETD with supplemental CID
    // is selected by both "etd" and "cid"). MS1 scans have none.
    std::vector<ActivationType> activations;
    // Where set, the FAIMS compensation voltage ("cv=") the scan applied,
    // exactly (ScanEvent::compensationVoltageValue); set to nullopt, the
    // scans that applied none. The part of a run that --split-by cv writes
    // to one output, and what RawFile.scans(cv=...) takes.
    std::optional<std::optional<double>> compensationVoltage;

    bool takesEveryScan() const
    {
        return msLevels.empty() && scans.empty() && minutes.empty() && filterTexts.empty()
            && !polarity && activations.empty() && !compensationVoltage;
    }
};

// The compensation voltages the run's scans applied, ascending, each once;
// nullopt first where some scans applied none. A pass over every scan event.
std::vector<std::optional<double>> compensationVoltagesOf(const RawFile& raw);

// Whether the scan meets the selection; reads only what its criteria need
// (the scan event, the scan index's time, the filter text). Throws as the
// RawFile accessors do.
bool isSelected(const RawFile& raw, std::int32_t scan, const ScanSelection& selection);

// The same for a scan whose event the caller has decoded already.
bool isSelected(const RawFile& raw, std::int32_t scan, const ScanEvent& event,
                const ScanSelection& selection);

// Whether isSelected(raw, scan, event, selection) reads more of the event
// than its preamble (RawFile::scanEventPreamble): the reactions for the
// activations, the source values for the compensation voltage.
bool needsWholeEvent(const ScanSelection& selection);

// The text forms, each throwing std::invalid_argument with a message that
// names `what` (left out where empty) and the part it cannot read:
// "2", "1,2", "2-", "-3", "100-200,305": integers and ranges of them, either
// end of a range open.
std::vector<ClosedRange<std::int32_t>> parseIntegerRanges(std::string_view text,
                                                          std::string_view what);
// "10.5-20", "10-", "-20", "1-2,5.5-6": real ranges.
std::vector<ClosedRange<double>> parseRealRanges(std::string_view text, std::string_view what);
// "positive" or "negative" ("+" and "-" too).
Polarity parsePolarity(std::string_view text, std::string_view what);
// "cid,hcd,etd": the activation names of the filter text (rawfile/scannames.h),
// any case.
std::vector<ActivationType> parseActivations(std::string_view text, std::string_view what);

// The lower-case names of the activation types parseActivations reads.
std::vector<std::string> activationNames();

} // namespace corvane::rawfile
