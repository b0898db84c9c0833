#pragma once
// corvane.RawFile and corvane.Instrument in the module.

#include <pybind11/pybind11.h>

namespace corvane::python {

void bindRawFile(pybind11::module_& module);

} // namespace corvane::python
