// corvane._corvane: Thermo .RAW files read natively, as Python objects and
// numpy arrays. A thin layer over the reader's plain C++ API
// (corvane::rawfile::RawFile); the package corvane (python/corvane) puts its
// names in front of users.

#include "python/src/errors.h"
#include "python/src/rawfilebinding.h"
#include "python/src/scan.h"

#include <pybind11/pybind11.h>

PYBIND11_MODULE(_corvane, module)
{
    module.doc() = "Thermo .RAW files read natively (the compiled part of the corvane package).";
    module.attr("__version__") = CORVANE_VERSION;
    corvane::python::registerErrors(module);
    corvane::python::bindScan(module);
    corvane::python::bindRawFile(module);
}
