#include "python/src/openfile.h"

namespace py = pybind11;

namespace corvane::python {

OpenFile::OpenFile(const py::object& path)
{
    const py::module_ os = py::module_::import("os");
    // File names are bytes on POSIX; fsencode gives back the bytes of a name
    // that is not UTF-8, which decoding with surrogateescape turned into str.
    path_ = py::str(os.attr("fsdecode")(path));
    const std::string bytes = py::bytes(os.attr("fsencode")(path));
    try {
        const py::gil_scoped_release released;
        reader_ = std::make_shared<const rawfile::RawFile>(rawfile::RawFile::open(bytes));
    } catch (const rawfile::FormatError& error) {
        throw ReadFailure(path_, error);
    }
    firstScan_ = reader_->firstScan();
    lastScan_ = reader_->lastScan();
    scanCount_ = reader_->scanCount();
}

std::shared_ptr<const rawfile::RawFile> OpenFile::reader() const
{
    if (!reader_) {
        // Formatted by Python: a file name need not be UTF-8.
        const py::str message = py::str("I/O operation on a closed .RAW file: {!r}").format(path_);
        PyErr_SetObject(PyExc_ValueError, message.ptr());
        throw py::error_already_set();
    }
    return reader_;
}

} // namespace corvane::python
