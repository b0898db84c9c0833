#pragma once
// Which scans a pass over a file visits: the one rule that RawFile.scans(),
// spectra() and scan_table() select by.

#include "python/src/scan.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace corvane::python {

// An MS level, a retention time range (minutes, both ends included, either
// open), or all.
struct ScanSelection {
    std::optional<std::int32_t> msLevel;
    double earliest = -std::numeric_limits<double>::infinity();
    double latest = std::numeric_limits<double>::infinity();

    bool admitsLevel(std::int32_t level) const { return !msLevel || *msLevel == level; }
    bool admitsTime(double minutes) const { return minutes >= earliest && minutes <= latest; }
};

// The selection of the Python arguments ms_level and rt=(start, end).
// Raises TypeError for an rt that is no such pair.
ScanSelection selectionOf(const std::optional<std::int32_t>& msLevel, const pybind11::object& rt);

// Whether the scan of this header is selected.
bool selects(const ScanSelection& selection, const ScanHeader& header);

} // namespace corvane::python
