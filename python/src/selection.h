#pragma once
// Which scans a pass over a file visits: the Python arguments of
// RawFile.scans(), spectra(), scan_table() and chromatogram() as the
// reader's selection (rawfile/scanselection.h), the one rule that
// corvane-convert's selection options follow too.

#include "python/src/scan.h"
#include "rawfile/scanselection.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>

namespace corvane::python {

using rawfile::ScanSelection;

// ms_level, rt, scans, filter, polarity, activation, cv as RawFile.scans()
// takes them; None leaves a kind unset. Raises ValueError or TypeError for
// a bad value.
ScanSelection selectionOf(const pybind11::object& msLevel,
                          const pybind11::object& rt = pybind11::none(),
                          const pybind11::object& scans = pybind11::none(),
                          const pybind11::object& filter = pybind11::none(),
                          const pybind11::object& polarity = pybind11::none(),
                          const pybind11::object& activation = pybind11::none(),
                          const pybind11::object& cv = pybind11::none());

// Whether scan `number` lies outside the selection's scan numbers, told
// before its event is read.
bool outsideScanNumbers(const ScanSelection& selection, std::int32_t number);

// Whether the scan of this header is selected (reads what the criteria need
// beyond the header: the filter text where a filter is given).
bool selects(const rawfile::RawFile& reader, const ScanHeader& header,
             const ScanSelection& selection);

// Defines the method `name` of a pass over the scans of a selection:
// ms_level and rt by position or keyword, scans, filter, polarity,
// activation and cv by keyword only, each None by default (every scan), then the
// pass's own arguments `ownArguments`, by keyword only (py::arg("threads") =
// py::none(), ...). `pass` receives the file, the selection and its own
// arguments. One list of the selection's keywords, so that the passes take
// the same ones with the same defaults (chromatogram() declares its own:
// filter, rt and ms_level by position after its kind, mz and ppm).
template <typename Class, typename Result, typename File, typename... Own, typename... OwnArguments>
Class& defSelecting(Class& type, const char* name,
                    Result (*pass)(const File&, const ScanSelection&, Own...), const char* doc,
                    OwnArguments... ownArguments)
{
    namespace py = pybind11;
    return type.def(
        name,
        [pass](const File& file, const py::object& msLevel, const py::object& rt,
               const py::object& scans, const py::object& filter, const py::object& polarity,
               const py::object& activation, const py::object& cv, Own... own) {
            return pass(file, selectionOf(msLevel, rt, scans, filter, polarity, activation, cv),
                        std::forward<Own>(own)...);
        },
        py::arg("ms_level") = py::none(), py::arg("rt") = py::none(), py::kw_only(),
        py::arg("scans") = py::none(), py::arg("filter") = py::none(),
        py::arg("polarity") = py::none(), py::arg("activation") = py::none(),
        py::arg("cv") = py::none(), ownArguments..., doc);
}

} // namespace corvane::python
