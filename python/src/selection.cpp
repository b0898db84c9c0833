#include "python/src/selection.h"

#include "rawfile/mslevel.h"

namespace py = pybind11;

namespace corvane::python {

ScanSelection selectionOf(const std::optional<std::int32_t>& msLevel, const py::object& rt)
{
    ScanSelection selection;
    selection.msLevel = msLevel;
    if (rt.is_none())
        return selection;
    const auto wrong = [] {
        return py::type_error("rt must be a (start, end) pair of minutes, either of them None");
    };
    if (!py::isinstance<py::tuple>(rt) && !py::isinstance<py::list>(rt))
        throw wrong();
    const py::sequence range = py::reinterpret_borrow<py::sequence>(rt);
    if (range.size() != 2)
        throw wrong();
    const auto minutes = [&](const py::object& end, double open) {
        if (end.is_none())
            return open;
        // Whatever float() takes but text: ints, numpy's scalars.
        const double value = PyFloat_AsDouble(end.ptr());
        if (value == -1.0 && PyErr_Occurred())
            throw py::error_already_set();
        return value;
    };
    selection.earliest = minutes(range[0], selection.earliest);
    selection.latest = minutes(range[1], selection.latest);
    return selection;
}

bool selects(const ScanSelection& selection, const ScanHeader& header)
{
    return selection.admitsLevel(rawfile::msLevelOf(header.event.msOrderNumber()))
        && selection.admitsTime(header.statistics.startTime);
}

} // namespace corvane::python
