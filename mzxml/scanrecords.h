#pragma once
// The values of one converted scan as they travel from the scan header
// reader to the mzXML writer. Plain value types, kept only for one scan step.

#include <cstdint>
#include <string>

namespace corvane {

// The values of a scan element's start line.
struct ScanHeader {
    std::int32_t scanNumber = 0;
    double retentionTimeSeconds = 0.0;
    std::int32_t msLevel = 0;
};

// The values of the precursor line of an MS2 scan.
struct PrecursorInfo {
    std::string activationMethod; // ASCII, possibly empty
    std::int32_t precursorCharge = 0;
    double precursorMz = 0.0;
};

} // namespace corvane
