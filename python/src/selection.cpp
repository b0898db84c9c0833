#include "python/src/selection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

// The text of a str argument, else nullopt.
std::optional<std::string> textArgument(const py::object& value)
{
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    return std::nullopt;
}

// A real of whatever float() takes but text: ints, numpy's scalars.
double realArgument(const py::object& value)
{
    const double real = PyFloat_AsDouble(value.ptr());
    if (real == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return real;
}

// The reader's parse of a text form, its failure a ValueError naming the argument.
template <typename Parse>
auto parsedArgument(const std::string& text, const char* name, Parse parse)
{
    try {
        return parse(text, name);
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
}

// An (first, last) pair, either end None for an open one.
template <typename Value, typename Convert>
rawfile::ClosedRange<Value> rangeArgument(const py::object& value, const char* name,
                                          Convert convert)
{
    const auto wrong = [name] {
        return py::type_error(std::string(name)
                              + " must be a (start, end) pair, either of them "
                                "None, or text such as \"10-20,30\"");
    };
    if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value))
        throw wrong();
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    if (pair.size() != 2)
        throw wrong();
    rawfile::ClosedRange<Value> range;
    if (!pair[0].is_none())
        range.first = convert(pair[0]);
    if (!pair[1].is_none())
        range.last = convert(pair[1]);
    return range;
}

std::vector<rawfile::ClosedRange<std::int32_t>> integerRanges(const py::object& value,
                                                              const char* name)
{
    if (const auto text = textArgument(value))
        return parsedArgument(*text, name, rawfile::parseIntegerRanges);
    if (py::isinstance<py::int_>(value)) {
        const auto number = value.cast<std::int32_t>();
        return {{number, number}};
    }
    return {rangeArgument<std::int32_t>(
        value, name, [](const py::handle& end) { return end.cast<std::int32_t>(); })};
}

// A compensation voltage, as float() takes it (the filter text's "cv=-45.00"
// is -45): the scans that applied exactly it. The command selects by one
// voltage per output (--split-by cv), and so does the reader's selection.
double voltageArgument(const py::object& value)
{
    const double voltage = realArgument(value);
    if (!std::isfinite(voltage))
        throw py::value_error("cv: " + py::repr(value).cast<std::string>()
                              + " is not a compensation voltage");
    return voltage;
}

// The texts of a str or of an iterable of them.
std::vector<std::string> textsArgument(const py::object& value)
{
    if (const auto text = textArgument(value))
        return {*text};
    std::vector<std::string> texts;
    for (const py::handle item : value)
        texts.push_back(py::cast<std::string>(item));
    return texts;
}

} // namespace

// RawFile.scans' criteria as the reader's selection (rawfile/scanselection.h),
// the rule corvane-convert's selection options follow; None leaves a kind unset.
ScanSelection selectionOf(const py::object& msLevel, const py::object& rt, const py::object& scans,
                          const py::object& filter, const py::object& polarity,
                          const py::object& activation, const py::object& cv)
{
    ScanSelection selection;
    if (!msLevel.is_none())
        selection.msLevels = integerRanges(msLevel, "ms_level");
    if (!scans.is_none())
        selection.scans = integerRanges(scans, "scans");
    if (const auto text = textArgument(rt))
        selection.minutes = parsedArgument(*text, "rt", rawfile::parseRealRanges);
    else if (!rt.is_none())
        selection.minutes = {rangeArgument<double>(rt, "rt", realArgument)};
    if (!filter.is_none())
        selection.filterTexts = textsArgument(filter);
    if (!polarity.is_none())
        selection.polarity =
            parsedArgument(py::cast<std::string>(polarity), "polarity", rawfile::parsePolarity);
    if (!activation.is_none()) {
        std::string names;
        for (const std::string& name : textsArgument(activation))
            names += (names.empty() ? "" : ",") + name;
        selection.activations = parsedArgument(names, "activation", rawfile::parseActivations);
    }
    if (!cv.is_none())
        selection.compensationVoltage = std::optional<double>(voltageArgument(cv));
    return selection;
}

bool outsideScanNumbers(const ScanSelection& selection, std::int32_t number)
{
    return !selection.scans.empty()
        && std::none_of(selection.scans.begin(), selection.scans.end(),
                        [&](const auto& range) { return range.contains(number); });
}

bool selects(const rawfile::RawFile& reader, const ScanHeader& header,
             const ScanSelection& selection)
{
    return rawfile::isSelected(reader, header.number, header.event, selection);
}

} // namespace corvane::python
