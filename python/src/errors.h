#pragma once
// The reader's failures as Python exceptions: a file that cannot be opened
// is an OSError with its errno and file name; every other failure is a
// corvane.FormatError (a ValueError) that names the file and, where the
// reader knows them, the scan and the file offset.

#include "rawfile/rawerrors.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::python {

// A reader failure on its way to Python, with the file it concerns. Thrown
// by the module's C++ code, turned into the Python exception by the
// translator that registerErrors installs.
class ReadFailure : public std::runtime_error {
public:
    ReadFailure(pybind11::object filename, const rawfile::FormatError& error);

    // Raises the Python exception (sets the interpreter's error indicator).
    void raise() const;

private:
    pybind11::object filename_;
    int errorNumber_ = 0; // of a file that cannot be opened; 0 for any other failure
    std::optional<std::int32_t> scan_;
    std::optional<std::uint64_t> offset_;
};

// Adds FormatError and UnknownLayoutWarning to the module and installs the
// translator of ReadFailure.
void registerErrors(pybind11::module_& module);

// Issues a corvane.UnknownLayoutWarning: `message` says what was left out of
// the file at `filename`; the warning also carries the scan and the reader's
// reason as attributes. The message names neither, so that Python's warning
// filters tell it once per place in the caller's code, not once per scan.
void warnUnknownLayout(const pybind11::str& filename, const std::string& message, std::int32_t scan,
                       const std::string& reason);

// The warning of a scan whose filter text the reader does not know (the
// reader's `reason`), which reads as None.
void warnFilterTextUnknown(const pybind11::str& filename, std::int32_t scan,
                           const std::string& reason);

} // namespace corvane::python
