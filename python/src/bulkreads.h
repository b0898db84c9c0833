#pragma once
// Reads of many scans at once: RawFile.spectra() (every selected scan's mass
// list in two concatenated arrays) and RawFile.scan_table() (a column per
// value). Each is one pass without the GIL, split across threads inside
// for a large selection.

#include "python/src/openfile.h"
#include "python/src/selection.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

namespace corvane::python {

// threads: how many to decode with; None for as many as the machine has
// (a small selection uses one).
pybind11::object readSpectra(const std::shared_ptr<OpenFile>& file, const ScanSelection& selection,
                             const std::optional<int>& threads);

// {column: numpy array}, or a pandas DataFrame of them when `frame` says so
// (None: when pandas can be imported).
pybind11::object readScanTable(const std::shared_ptr<OpenFile>& file,
                               const ScanSelection& selection, const std::optional<int>& threads,
                               const std::optional<bool>& frame);

// The columns as a pandas DataFrame where `frame` is true, or None and
// pandas can be imported; else the dict itself.
pybind11::object tableOf(pybind11::dict columns, const std::optional<bool>& frame);

// Adds corvane.Spectra to the module.
void bindBulkReads(pybind11::module_& module);

} // namespace corvane::python
