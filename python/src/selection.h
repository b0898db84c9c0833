#pragma once
// Which scans a pass over a file visits: the Python arguments of
// RawFile.scans(), spectra(), scan_table() and chromatogram() as the
// reader's selection (rawfile/scanselection.h), the one rule that
// corvane-convert's selection options follow too.

#include "python/src/scan.h"
#include "rawfile/scanselection.h"

#include <pybind11/pybind11.h>

#include <cstdint>

namespace corvane::python {

using rawfile::ScanSelection;

// ms_level, rt, scans, filter, polarity, activation as RawFile.scans()
// takes them; None leaves a kind unset. Raises ValueError or TypeError for
// a bad value.
ScanSelection selectionOf(const pybind11::object& msLevel,
                          const pybind11::object& rt = pybind11::none(),
                          const pybind11::object& scans = pybind11::none(),
                          const pybind11::object& filter = pybind11::none(),
                          const pybind11::object& polarity = pybind11::none(),
                          const pybind11::object& activation = pybind11::none());

// Whether scan `number` lies outside the selection's scan numbers, told
// before its event is read.
bool outsideScanNumbers(const ScanSelection& selection, std::int32_t number);

// Whether the scan of this header is selected (reads what the criteria need
// beyond the header: the filter text where a filter is given).
bool selects(const rawfile::RawFile& reader, const ScanHeader& header,
             const ScanSelection& selection);

} // namespace corvane::python
