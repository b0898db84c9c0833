#pragma once
// The reader's values as Python values: the names the module gives the
// scan events' enumerations, and trailer values typed by their fields.

#include "rawfile/genericdata.h"
#include "rawfile/scanvalues.h"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace corvane::python {

// "FTMS", "ITMS", ...; None where the event names no analyzer (Any, as
// triple quadrupoles store); the code as an int where it has no name here.
pybind11::object analyzerName(rawfile::MassAnalyzer analyzer);

// "CID", "HCD", "ETD", ...; the code as an int where it has no name here.
pybind11::object activationName(rawfile::ActivationType activation);

// "+" or "-"; None for Any.
pybind11::object polarityName(rawfile::Polarity polarity);

// The value as Python's int or float, None where there is none.
template <typename Value>
pybind11::object optionalValue(const std::optional<Value>& value)
{
    return value ? pybind11::cast(*value) : pybind11::none();
}

// A text of the reader (UTF-8) as str; a byte that is not UTF-8 (a file
// name's, in a message) becomes U+FFFD instead of failing.
pybind11::str textOf(const std::string& text);

// int for the integer types, bool for the three boolean kinds, float for
// FLOAT (by rawfile::decimalWidening, so 18.93f reads 18.93) and DOUBLE,
// str for the texts, None for a field without a value.
pybind11::object pythonValue(const rawfile::GenericValue& value);

} // namespace corvane::python
