// corvane._corvane: Thermo .RAW files read natively, as Python objects and
// numpy arrays. A thin layer over the reader's plain C++ API
// (corvane::rawfile::RawFile); the package corvane (python/corvane) puts its
// names in front of users.

#include "python/src/bulkreads.h"
#include "python/src/errors.h"
#include "python/src/rawfilebinding.h"
#include "python/src/scan.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

PYBIND11_MODULE(_corvane, module)
{
    // numpy's C API, imported now, while the import of this module holds
    // the GIL and no other thread can be inside the module. Imported on the
    // first array instead, pybind11's function-local static would import
    // numpy under its initialisation guard; numpy's import lets the GIL go,
    // and a second thread making an array would then wait on that guard
    // holding the GIL, which the first needs to finish: both hang.
    pybind11::detail::npy_api::get();
    module.doc() = "Thermo .RAW files read natively (the compiled part of the corvane package).";
    module.attr("__version__") = CORVANE_VERSION;
    corvane::python::registerErrors(module);
    corvane::python::bindScan(module);
    corvane::python::bindBulkReads(module);
    corvane::python::bindRawFile(module);
}
