#include "python/src/values.h"

#include "rawfile/trailervalues.h"

#include <Python.h>

#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace py = pybind11;

namespace corvane::python {
namespace {

// The name at the enumeration's number, or the number itself.
template <typename Enum, std::size_t Count>
py::object nameOrCode(Enum value, const std::string_view (&names)[Count])
{
    const auto code = static_cast<std::size_t>(value);
    if (code < Count && !names[code].empty())
        return py::str(names[code].data(), names[code].size());
    return py::int_(code);
}

} // namespace

py::str textOf(const std::string& text)
{
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (!decoded)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

py::object analyzerName(rawfile::MassAnalyzer analyzer)
{
    if (analyzer == rawfile::MassAnalyzer::Any)
        return py::none();
    // By MassAnalyzer's numbers; Any (6) is answered above.
    static constexpr std::string_view names[] = {"ITMS", "TQMS",   "SQMS", "TOFMS",
                                                 "FTMS", "Sector", "",     "ASTMS"};
    return nameOrCode(analyzer, names);
}

py::object activationName(rawfile::ActivationType activation)
{
    // By ActivationType's numbers.
    static constexpr std::string_view names[] = {
        "CID", "MPD", "ECD",  "PQD",  "ETD",  "HCD", "Any",
        "SA",  "PTR", "NETD", "NPTR", "UVPD", "EID", "ElectronEnergy",
    };
    return nameOrCode(activation, names);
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
