/*
 * Turns reader failures into Python exceptions and issues the module's layout warnings.
 * registerErrors creates corvane.FormatError and corvane.UnknownLayoutWarning on the module and
 * installs a translator that sends every escaping ReadFailure through raise(). A ReadFailure
 * copies its file name, errno, scan and offset when it is built, so it can be raised later, away
 * from the reader's exception. raise() and warnUnknownLayout look their classes up on
 * corvane._corvane by name at each call, so registerErrors must have run during module import
 * before either is used.
 */
#include "python/src/errors.h"

#include "python/src/values.h"

#include <Python.h>

#include <cstring>
#include <exception>

namespace py = pybind11;

namespace corvane::python {
namespace {

constexpr char kFormatErrorDoc[] =
    "A .RAW file that the reader cannot read: damaged, truncated, of a layout it does\n"
    "not know, or not a .RAW file at all. A ValueError.\n\n"
    "Attributes: filename (the file, as given to corvane.open), scan (the scan being\n"
    "read, or None), offset (the file offset of the structure that did not fit, or\n"
    "None). The message says in words what failed.";

constexpr char kWarningDoc[] =
    "A value of the file whose layout the reader does not know, left out (for example\n"
    "the filter text of a scan whose event holds a flag the reader cannot format).\n\n"
    "Attributes: filename, scan (the scan it concerns), reason (the reader's words\n"
    "for what it does not know). The message names neither scan nor reason, so that\n"
    "Python's warning filters show it once per place in the calling code.";

// Importing a module that is already in sys.modules returns it without running it again, so this
// lookup is cheap after the first call.
py::object moduleAttribute(const char* name)
{
    return py::module_::import("corvane._corvane").attr(name);
}

int errorNumberOf(const rawfile::FormatError& error)
{
    // Only a FileAccessError carries an errno. Every other FormatError, and a FileAccessError
    // whose number is 0, is raised as FormatError.
    const auto* access = dynamic_cast<const rawfile::FileAccessError*>(&error);
    return access ? access->errorNumber() : 0;
}

// Adds an exception class to the module: a subclass of `base` with `doc`
// and, as class attributes, `attributes` set to None.
void addExceptionClass(py::module_& module, const char* name, PyObject* base, const char* doc,
                       std::initializer_list<const char*> attributes)
{
    // Each listed attribute is a class attribute set to None, so an instance whose attribute was
    // never set still reads as None.
    py::dict classAttributes;
    for (const char* attribute : attributes)
        classAttributes[attribute] = py::none();
    const std::string qualified = std::string("corvane.") + name;
    // The exception type gets the qualified name corvane.<name>. The call returns a new reference,
    // which reinterpret_steal takes over; null means Python has set an error, and that error is
    // rethrown.
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, classAttributes.ptr());
    if (!type)
        throw py::error_already_set();
    module.add_object(name, py::reinterpret_steal<py::object>(type));
}

} // namespace

// error.what() is copied into the runtime_error, so the message outlives the reader's exception.
ReadFailure::ReadFailure(py::object filename, const rawfile::FormatError& error)
    : std::runtime_error(error.what()),
      filename_(std::move(filename)),
      errorNumber_(errorNumberOf(error)),
      scan_(error.scan()),
      offset_(error.offset())
{
}

void ReadFailure::raise() const
{
    if (errorNumber_ != 0) {
        // OSError(errno, strerror, filename) makes the subclass the number
        // stands for: FileNotFoundError, PermissionError, IsADirectoryError...
        const py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
            errorNumber_, std::strerror(errorNumber_), filename_);
        // The instance's own type is raised rather than OSError, so an except FileNotFoundError
        // clause catches it.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        return;
    }
    // FormatError is built from its message only; filename, scan and offset are set afterwards as
    // instance attributes.
    const py::object type = moduleAttribute("FormatError");
    const py::str name = py::str(filename_);
    const py::object error = type(name + py::str(": ") + textOf(what()));
    error.attr("filename") = filename_;
    error.attr("scan") = optionalValue(scan_);
    error.attr("offset") = optionalValue(offset_);
    PyErr_SetObject(type.ptr(), error.ptr());
}

void registerErrors(py::module_& module)
{
    addExceptionClass(module, "FormatError", PyExc_ValueError, kFormatErrorDoc,
                      {"filename", "scan", "offset"});
    addExceptionClass(module, "UnknownLayoutWarning", PyExc_UserWarning, kWarningDoc,
                      {"filename", "scan", "reason"});
    // The translator handles only ReadFailure. Any other exception leaves this function and goes
    // on to the other registered translators; a null pointer does nothing.
    py::register_exception_translator([](std::exception_ptr pending) {
        try {
            if (pending)
                std::rethrow_exception(pending);
        } catch (const ReadFailure& failure) {
            failure.raise();
        }
    });
}

void warnUnknownLayout(const py::str& filename, const std::string& message, std::int32_t scan,
                       const std::string& reason)
{
    // The message is fixed per kind of warning, prefixed with the file name; scan and reason go
    // only into attributes.
    const py::object warning =
        moduleAttribute("UnknownLayoutWarning")(filename + py::str(": " + message));
    warning.attr("filename") = filename;
    warning.attr("scan") = scan;
    warning.attr("reason") = textOf(reason);
    // Raises where the warning filters make the warning an error.
    py::module_::import("warnings").attr("warn")(warning, py::arg("stacklevel") = 1);
}

// One fixed message for every scan, so the warning filters see the same text no matter which
// scan's filter text is unknown.
void warnFilterTextUnknown(const py::str& filename, std::int32_t scan, const std::string& reason)
{
    warnUnknownLayout(filename,
                      "the reader does not know the filter text of some scans (their scan event "
                      "holds a value whose text it does not know); their filter_text is None",
                      scan, reason);
}

} // namespace corvane::python
