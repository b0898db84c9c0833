#pragma once
// RawFile.chromatogram(), tic() and xic(): one point per selected scan, its
// retention time and a value of the scan (the instrument's TIC or base peak
// intensity, or the sum of its points in an m/z window), computed in one
// pass without the GIL.

#include "python/src/openfile.h"
#include "python/src/selection.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace corvane::python {

// kind "tic", "bpc" or "xic" (which needs mz; ppm its window's half width),
// over the scans `selection` takes.
pybind11::tuple chromatogramOf(const OpenFile& file, const std::string& kind,
                               const std::optional<double>& mz, double ppm,
                               const ScanSelection& selection);

// Every SRM transition of the run, in the order first met: [{"precursor_mz",
// "product": (low, high), "polarity", "times", "intensities"}].
pybind11::list srmTracesOf(const OpenFile& file);

} // namespace corvane::python
