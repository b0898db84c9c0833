#pragma once
// The values of a run that a conversion could not write as the file holds
// them, counted per kind: what the reader could not decode (a filter text
// of unknown layout, a code beyond the format's known values) or what the
// document's vocabulary has no term for. The document stays valid without
// them; the front ends tell each kind in words, and may refuse the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

enum class MissingValue {
    FilterText,     // the filter string term is left out
    IonSource,      // no ion source term from the scan's ionization mode
    Activation,     // an activation written as collision-induced dissociation
    MassAnalyzer,   // no analyzer term for the scan
    Polarity,       // no scan polarity term
    ScanType,       // the scan written as a full scan
    Peaks,          // the scan's data could not be read: written without peaks
    CentroidArrays, // the centroids' noise, baseline, resolution and charge not decoded
};

constexpr std::size_t kMissingValueKinds = 8;

// The key of the kind in --metadata's JSON, in camel case: "filterText".
const char* keyOf(MissingValue kind);

class MissingValues {
public:
    // How many scans lack one kind of value, and why the first of them does.
    struct Tally {
        std::uint64_t scans = 0;
        std::int32_t firstScan = 0;
        std::string firstReason; // in words: "ionization mode 200 not known"
    };

    // Counts the scan once per kind, however often it is added while it is
    // the scan being described (a conversion adds scan after scan).
    void add(MissingValue kind, std::int32_t scan, const std::string& reason);

    // Adds the scans of another pass over other scans (another part of a
    // run written as several documents).
    void addAll(const MissingValues& other);

    const Tally& of(MissingValue kind) const { return tallies_[index(kind)]; }
    bool empty() const;

    // One line per kind that any scan lacks, for the user:
    // "12 scans without a filter text (scan event layout not known: ...)".
    std::vector<std::string> descriptions() const;

private:
    static std::size_t index(MissingValue kind) { return static_cast<std::size_t>(kind); }

    std::array<Tally, kMissingValueKinds> tallies_{};
    std::array<std::int32_t, kMissingValueKinds> lastScan_{};
};

// Every kind, in the order of the enumeration.
constexpr std::array<MissingValue, kMissingValueKinds> kAllMissingValues = {
    MissingValue::FilterText,   MissingValue::IonSource,      MissingValue::Activation,
    MissingValue::MassAnalyzer, MissingValue::Polarity,       MissingValue::ScanType,
    MissingValue::Peaks,        MissingValue::CentroidArrays,
};

} // namespace corvane
