/*
 * Turns the reader's values into Python objects: text is decoded as UTF-8, enums become the
 * reader's names or their numbers, polarity becomes "+" or "-", and a generic trailer value is
 * converted by the alternative it holds. nameOrCode serves both analyzerName and activationName.
 */
#include "python/src/values.h"

#include "rawfile/scannames.h"
#include "rawfile/trailervalues.h"

#include <Python.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace py = pybind11;

namespace corvane::python {
namespace {

// The reader's name of the value, or its number where it has none.
template <typename Enum>
py::object nameOrCode(Enum value)
{
    // Where nameOf gives no name, the enum's integer is returned instead, so an unnamed code still
    // reaches Python.
    if (const auto name = rawfile::nameOf(value))
        return py::str(name->data(), name->size());
    return py::int_(static_cast<int>(value));
}

} // namespace

py::str textOf(const std::string& text)
{
    // "replace" puts U+FFFD in place of invalid bytes, so malformed file text does not raise; a
    // null result means Python has set an error.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!decoded)
        throw py::error_already_set();
    // PyUnicode_DecodeUTF8 returns a new reference, so it is stolen, not borrowed.
    return py::reinterpret_steal<py::str>(decoded);
}

py::object analyzerName(rawfile::MassAnalyzer analyzer)
{
    // Any is returned as None rather than as a name.
    if (analyzer == rawfile::MassAnalyzer::Any)
        return py::none();
    return nameOrCode(analyzer);
}

py::object activationName(rawfile::ActivationType activation)
{
    return nameOrCode(activation);
}

py::object polarityName(rawfile::Polarity polarity)
{
    switch (polarity) {
    case rawfile::Polarity::Positive: return py::str("+");
    case rawfile::Polarity::Negative: return py::str("-");
    default: return py::none();
    }
}

py::object pythonValue(const rawfile::GenericValue& value)
{
    return std::visit(
        [](const auto& held) -> py::object {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, std::monostate>)
                return py::none();
            else if constexpr (std::is_same_v<Held, bool>)
                return py::bool_(held);
            else if constexpr (std::is_same_v<Held, float>)
                return py::float_(rawfile::decimalWidening(held));
            else if constexpr (std::is_same_v<Held, double>)
                return py::float_(held);
            else if constexpr (std::is_same_v<Held, std::string>)
                return textOf(held);
            else
                return py::int_(held);
        },
        value);
}

} // namespace corvane::python
