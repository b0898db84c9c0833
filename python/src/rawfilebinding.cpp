/*
 * Defines the Python classes corvane.RawFile, corvane.Instrument and corvane.ScanIterator over a
 * shared OpenFile. Nearly every binding first checks that the file is open, raising ValueError
 * once it is closed. It then does all its file reading in one OpenFile::read or readSmall call and
 * builds Scan objects or Python values after that call returns. Scan selections go through
 * ScanSelection: outsideScanNumbers rejects scan numbers before any header is read, and selects()
 * judges the header. RawFile is held by shared_ptr, so iterators and Scans keep the OpenFile alive
 * after Python drops the RawFile; a close() still makes their later reads raise.
 */
#include "python/src/rawfilebinding.h"

#include "python/src/arrays.h"
#include "python/src/bulkreads.h"
#include "python/src/chromatograms.h"
#include "python/src/openfile.h"
#include "python/src/runlogs.h"
#include "python/src/scan.h"
#include "python/src/selection.h"
#include "python/src/values.h"
#include "rawfile/mslevel.h"
#include "rawfile/ticks.h"

#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

using FilePtr = std::shared_ptr<OpenFile>;

// Iterates over the scans of a selection, from `first` by `step` (1 or -1)
// while the scan number lies in the run.
class ScanIterator {
public:
    // Stores its own copy of the selection and the next scan number to try. A step of -1 walks
    // down from `first`, as __reversed__ uses it.
    ScanIterator(FilePtr file, ScanSelection selection, std::int64_t first, int step = 1)
        : file_(std::move(file)), selection_(selection), next_(first), step_(step)
    {
    }

    // A number outside first_scan..last_scan ends the iteration; with step -1, passing below the
    // first scan ends it too.
    Scan next()
    {
        if (!file_->contains(next_))
            throw py::stop_iteration();
        // A plain pass reads the next scan under the GIL; the scans a
        // selection passes over are read without going back to Python.
        if (selection_.takesEveryScan()) {
            // An unfiltered pass reads one header per call and keeps the GIL (readSmall), since
            // each call returns exactly one scan.
            ScanHeader header = file_->readSmall([&](const rawfile::RawFile& reader) {
                return readScanHeader(reader, static_cast<std::int32_t>(next_));
            });
            // next_ moves only after the header was read, so a read that raises leaves the
            // iterator on the same scan.
            next_ += step_;
            return Scan(file_, std::move(header));
        }
        // A local copy is advanced inside the GIL-released read and written back afterwards. When
        // nothing is found, it ends past the run, so the next call stops at once.
        std::int64_t next = next_;
        std::optional<ScanHeader> found =
            file_->read([&](const rawfile::RawFile& reader) -> std::optional<ScanHeader> {
                // One released read walks past every rejected scan, so a sparse selection costs
                // one GIL round trip per returned scan rather than per scanned number.
                for (; file_->contains(next); next += step_) {
                    const auto number = static_cast<std::int32_t>(next);
                    if (outsideScanNumbers(selection_, number))
                        continue; // a number outside the ranges: no event read
                    ScanHeader candidate = readScanHeader(reader, number);
                    if (selects(reader, candidate, selection_)) {
                        // Stepping past the found scan before returning makes the next call start
                        // after it.
                        next += step_;
                        return candidate;
                    }
                }
                return std::nullopt;
            });
        next_ = next;
        if (!found)
            throw py::stop_iteration();
        return Scan(file_, std::move(*found));
    }

private:
    FilePtr file_;
    ScanSelection selection_;
    std::int64_t next_;
    int step_;
};

// A property of the run that the reader reads: read(reader), with the GIL
// released.
template <typename Read>
auto readerValue(Read read)
{
    // The read callable is captured by copy; file.read raises ValueError on a closed file and runs
    // read without the GIL.
    return [read](const OpenFile& file) { return file.read(read); };
}

// A property of the open file's own (kept after close), which still raises
// ValueError once the file is closed.
template <typename Value>
auto openFileValue(Value (OpenFile::*value)() const)
{
    // These values are kept after close, so the explicit check is what makes them raise like every
    // other property.
    return [value](const OpenFile& file) {
        file.checkOpen();
        return (file.*value)();
    };
}

// The open check runs once, when scans(...) is called; later reads through the iterator check
// again through OpenFile::read and readSmall.
ScanIterator selectedScans(const FilePtr& file, const ScanSelection& selection)
{
    file->checkOpen();
    return ScanIterator(file, selection, file->firstScan());
}

template <typename Visit>
void forEachScan(const rawfile::RawFile& reader, Visit&& visit)
{
    // The 64-bit counter cannot overflow past the last 32-bit scan number, and a run without scans
    // visits none.
    for (std::int64_t scan = reader.firstScan(); scan <= reader.lastScan(); ++scan)
        visit(static_cast<std::int32_t>(scan));
}

py::tuple tic(const OpenFile& file, const std::optional<std::int32_t>& msLevel)
{
    // ms_level goes to selectionOf as a Python object, None where it was not given; the ppm of 0
    // is ignored for a tic.
    return chromatogramOf(file, "tic", std::nullopt, 0.0, selectionOf(py::cast(msLevel)));
}

py::tuple xic(const OpenFile& file, double mz, double ppm,
              const std::optional<std::int32_t>& msLevel)
{
    // mz and ppm are validated by chromatogramOf, which raises ValueError for a non-positive mz or
    // a negative ppm.
    return chromatogramOf(file, "xic", mz, ppm, selectionOf(py::cast(msLevel)));
}

py::object createdOf(const OpenFile& file)
{
    // A count of 0 or below means the file records no date, and created reads as None.
    const std::int64_t ticks =
        file.read([](const rawfile::RawFile& reader) { return reader.creationTicks(); });
    if (ticks <= 0)
        return py::none(); // not recorded
    const rawfile::UtcTime t = rawfile::utcTimeOfTicks(ticks);
    const py::module_ datetime = py::module_::import("datetime");
    // datetime itself rejects out-of-range fields with ValueError or OverflowError; both turn into
    // None, and any other Python error propagates.
    try {
        return datetime.attr("datetime")(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                         t.ticks / 10,
                                         py::arg("tzinfo") = datetime.attr("timezone").attr("utc"));
    } catch (const py::error_already_set& error) {
        if (error.matches(PyExc_ValueError) || error.matches(PyExc_OverflowError))
            return py::none(); // beyond the years a datetime holds
        throw;
    }
}

Scan scanAt(const FilePtr& file, std::int64_t number)
{
    // The open check comes first, so a closed file raises ValueError rather than IndexError. The
    // message names the range, e.g. "scan 0 is not in the file (scans 1 to 100)".
    file->checkOpen();
    if (!file->contains(number))
        throw py::index_error("scan " + std::to_string(number) + " is not in the file (scans "
                              + std::to_string(file->firstScan()) + " to "
                              + std::to_string(file->lastScan()) + ")");
    const auto scan = static_cast<std::int32_t>(number);
    // A single header is read with the GIL released. Any later decoding of the scan's data happens
    // when the Scan asks for it.
    return Scan(file, file->read([&](const rawfile::RawFile& reader) {
        return readScanHeader(reader, scan);
    }));
}

// raw[start:stop:step] by scan number: the scans numbered start,
// start + step, ... before stop, as a list (start and stop default to the
// run's ends, in the step's direction; numbers outside the run are left out).
py::list scansOfSlice(const FilePtr& file, const py::slice& slice)
{
    // Slice bounds are scan numbers, not positions: a negative start or stop is a scan number
    // below the run, not a count from the end.
    file->checkOpen();
    const auto number = [](const py::handle& value, std::int64_t otherwise) {
        return value.is_none() ? otherwise : value.cast<std::int64_t>();
    };
    // An omitted step is 1. An omitted start or stop takes the run's end in the step's direction;
    // for step > 0 the stop is last + 1, so the last scan is included.
    const std::int64_t step = number(slice.attr("step"), 1);
    if (step == 0)
        throw py::value_error("slice step cannot be zero");
    const std::int64_t first = file->firstScan();
    const std::int64_t last = file->lastScan();
    std::int64_t start = number(slice.attr("start"), step > 0 ? first : last);
    const std::int64_t stop = number(slice.attr("stop"), step > 0 ? last + 1 : first - 1);
    // Into the run, on the slice's own grid of numbers.
    if (step > 0 && start < first)
        start += (first - start + step - 1) / step * step;
    // The mirror for a descending slice: last 100, start 105, step -2 gives (105 - 100 + 2 - 1) /
    // 2 = 3 steps, so start becomes 99.
    if (step < 0 && start > last)
        start -= (start - last - step - 1) / -step * -step;
    std::vector<std::int32_t> numbers;
    // The loop stops at the slice's stop or at the run's edge, whichever comes first, so a stop
    // far outside the run is harmless.
    for (std::int64_t n = start; step > 0 ? n < stop && n <= last : n > stop && n >= first;
         n += step)
        numbers.push_back(static_cast<std::int32_t>(n));
    // Every header is read in one GIL-released pass; the Scan objects are made afterwards, under
    // the GIL.
    std::vector<ScanHeader> headers = file->read([&](const rawfile::RawFile& reader) {
        std::vector<ScanHeader> read;
        read.reserve(numbers.size());
        for (const std::int32_t n : numbers)
            read.push_back(readScanHeader(reader, n));
        return read;
    });
    py::list scans;
    for (ScanHeader& header : headers)
        scans.append(py::cast(Scan(file, std::move(header))));
    return scans;
}

py::object item(const FilePtr& file, const py::object& key)
{
    // Slices are handled before the integer check, because a slice has no __index__.
    if (py::isinstance<py::slice>(key))
        return scansOfSlice(file, py::reinterpret_borrow<py::slice>(key));
    // An int, or what stands for one (numpy's integers), but not a bool or
    // a float.
    if (py::isinstance<py::bool_>(key) || !PyIndex_Check(key.ptr()))
        throw py::type_error("a scan number must be an int (or a slice of scan numbers), not "
                             + std::string(py::str(key.get_type().attr("__name__"))));
    // PyNumber_Index returns a new reference, which the int_ takes over; null means Python has set
    // an error, and that error is rethrown.
    const py::int_ index = py::reinterpret_steal<py::int_>(PyNumber_Index(key.ptr()));
    if (!index)
        throw py::error_already_set();
    const long long value = PyLong_AsLongLong(index.ptr());
    // A value too large for long long cannot be a scan number. The overflow error is cleared and
    // replaced by IndexError, after the open check so that a closed file still raises ValueError.
    if (value == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        file->checkOpen();
        throw py::index_error("scan " + py::repr(index).cast<std::string>()
                              + " is not in the file");
    }
    // scanAt does the range check and the read.
    return py::cast(scanAt(file, value));
}

// `number in raw`: a scan number of the run, or a Scan of this file.
bool containsScan(const FilePtr& file, const py::object& value)
{
    // A closed file raises even for values that could never be contained.
    file->checkOpen();
    if (py::isinstance<Scan>(value)) {
        const Scan& scan = value.cast<const Scan&>();
        // Membership of a Scan is identity of the shared OpenFile, so a Scan from another RawFile
        // on the same path is not in this one.
        return scan.file() == file;
    }
    // Only int objects and their subclasses, bool excepted, are looked up; any other value is
    // simply not contained, without raising.
    if (py::isinstance<py::bool_>(value) || !py::isinstance<py::int_>(value))
        return false;
    const long long number = PyLong_AsLongLong(value.ptr());
    // An int beyond long long clears its overflow error and counts as absent.
    if (number == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false; // beyond any scan number
    }
    return file->contains(number);
}

// The scan whose retention time lies nearest to `minutes` (the earlier of
// two as near), of `msLevel` where given; None where no scan is.
py::object scanNearest(const FilePtr& file, double minutes,
                       const std::optional<std::int32_t>& msLevel)
{
    // NaN is rejected because every distance to it would be NaN, and no comparison could choose a
    // scan.
    if (std::isnan(minutes))
        throw py::value_error("rt must be a number of minutes");
    // Only ms_level narrows this search; the selection is consulted only when it was given.
    const ScanSelection selection = selectionOf(py::cast(msLevel));
    std::optional<ScanHeader> nearest =
        file->read([&](const rawfile::RawFile& reader) -> std::optional<ScanHeader> {
            std::optional<std::int32_t> best;
            double bestDistance = std::numeric_limits<double>::infinity();
            forEachScan(reader, [&](std::int32_t scan) {
                const double distance = std::fabs(reader.retentionTime(scan) - minutes);
                // The distance test comes first, so isSelected, which may read the scan's event,
                // runs only for scans that would improve on the best. ">=" keeps the earlier of
                // two scans as near, since scans are visited in ascending order.
                if (distance >= bestDistance && best)
                    return;
                if (msLevel && !rawfile::isSelected(reader, scan, selection))
                    return;
                best = scan;
                bestDistance = distance;
            });
            if (!best)
                return std::nullopt;
            // The winner's header is read in the same released pass, so the search and the read
            // need one GIL round trip.
            return readScanHeader(reader, *best);
        });
    if (!nearest)
        return py::none();
    return py::cast(Scan(file, std::move(*nearest)));
}

// The scan count is stored on OpenFile, so the repr still works after close, where it shows
// "closed"; the path is formatted by Python's repr.
py::str rawFileRepr(const OpenFile& file)
{
    const std::string state =
        file.closed() ? std::string("closed") : std::to_string(file.scanCount()) + " scans";
    return py::str("<corvane.RawFile {!r}, {}>").format(file.path(), state);
}

// Every text field is passed through textOf before it reaches Python.
void bindInstrument(py::module_& module)
{
    using rawfile::InstrumentData;
    py::class_<InstrumentData>(module, "Instrument",
                               "The mass spectrometer's description, as the file stores it.")
        .def_property_readonly(
            "name", [](const InstrumentData& i) { return textOf(i.name); },
            "The instrument's name.")
        .def_property_readonly(
            "model", [](const InstrumentData& i) { return textOf(i.model); },
            "The model (may be empty).")
        .def_property_readonly(
            "serial_number", [](const InstrumentData& i) { return textOf(i.serialNumber); },
            "The serial number.")
        .def_property_readonly(
            "software_version", [](const InstrumentData& i) { return textOf(i.softwareVersion); },
            "The acquisition software's version.")
        .def_property_readonly(
            "hardware_version", [](const InstrumentData& i) { return textOf(i.hardwareVersion); },
            "The hardware version (often empty).")
        .def_property_readonly(
            "flags", [](const InstrumentData& i) { return textOf(i.flags); },
            "The instrument's flags, e.g. \"NODP\".")
        .def("__repr__", [](const InstrumentData& instrument) {
            // The repr shows only model and serial number, each formatted by Python's repr.
            return py::str("<corvane.Instrument {!r} {!r}>")
                .format(textOf(instrument.model), textOf(instrument.serialNumber));
        });
}

} // namespace

void bindRawFile(py::module_& module)
{
    bindInstrument(module);
    // __iter__ returns the iterator itself, so a ScanIterator can be used in a for loop and read
    // only once.
    py::class_<ScanIterator>(module, "ScanIterator", "Scans of a RawFile, in scan order.")
        .def("__iter__", [](ScanIterator& it) -> ScanIterator& { return it; })
        .def("__next__", &ScanIterator::next);

    // Held by FilePtr, so every Scan and ScanIterator made from the RawFile shares the same
    // OpenFile.
    py::class_<OpenFile, FilePtr> rawFile(module, "RawFile",
                                          R"(A Thermo .RAW file opened for reading.

    with corvane.open("run.raw") as raw:
        for scan in raw.scans(ms_level=2):
            print(scan.number, scan.precursors[0].mz, scan.mz.size)

raw[n] is the scan with the number n (scan numbers run from first_scan to
last_scan, usually 1 to len(raw)). The file is mapped, not read: opening
checks its structure, each scan is decoded when it is asked for.

Threads: the reader decodes with the GIL released. Separate RawFile objects
work in separate threads in parallel; one RawFile may be shared by threads
too (every read is independent). close() lets reads already under way
finish; any read after it raises ValueError.)");
    // Construction opens the file immediately; OpenFile's constructor raises OSError or
    // FormatError through ReadFailure.
    rawFile
        .def(py::init<const py::object&>(), py::arg("path"),
             R"(Opens the .RAW file at path (str, bytes or os.PathLike).

Raises OSError (with errno and filename) when the file cannot be opened,
corvane.FormatError when it is not a .RAW file the reader can read.)")
        .def_property_readonly("path", &OpenFile::path, "The path, as given, as str.")
        .def_property_readonly("closed", &OpenFile::closed, "True once close() was called.")
        .def("close", &OpenFile::close,
             R"(Closes the file: its mapping goes once reads under way in other threads
are done, and any read after it raises ValueError. Scans keep what they have
read. Closing again does nothing.)")
        .def("__enter__", [](const FilePtr& self) { return self; })
        .def(
            "__exit__", [](OpenFile& self, const py::args&) { self.close(); }, "Closes the file.")
        .def_property_readonly(
            "format_version",
            readerValue([](const rawfile::RawFile& r) { return r.formatVersion(); }),
            "The file's format version (57 to 66 for the files the reader knows).")
        .def_property_readonly("created", &createdOf,
                               "When the file was created: a timezone-aware datetime in UTC (to "
                               "the microsecond), or None where the file records no date.")
        .def_property_readonly(
            "instrument", readerValue([](const rawfile::RawFile& r) { return r.instrumentData(); }),
            "The mass spectrometer: a corvane.Instrument.")
        .def_property_readonly("first_scan", openFileValue(&OpenFile::firstScan),
                               "The first scan number.")
        .def_property_readonly("last_scan", openFileValue(&OpenFile::lastScan),
                               "The last scan number (first_scan - 1 in a run without scans).")
        .def("__len__", openFileValue(&OpenFile::scanCount), "The number of scans.")
        .def_property_readonly("start_time", readerValue([](const rawfile::RawFile& r) {
                                   // Runtime info is read from the file on each access, with the
                                   // GIL released.
                                   return r.runInfo().startTime;
                               }),
                               "The run's start time in minutes, as its header records it.")
        .def_property_readonly(
            "end_time", readerValue([](const rawfile::RawFile& r) { return r.runInfo().endTime; }),
            "The run's end time in minutes, as its header records it.")
        .def_property_readonly(
            "scan_counts",
            readerValue([](const rawfile::RawFile& r) { return r.scanCountsByMsOrder(); }),
            R"({ms_order: count}: the number of scans of each MS order, as the file stores
the orders (1 to 10, 0, and -1 parent, -2 neutral loss, -3 neutral gain).
Reads every scan's event.)")
        .def_property_readonly(
            "trailer_labels",
            [](const OpenFile& f) {
                // The trailer header is read with the GIL released; the Python list is built after
                // that read returns.
                py::list labels;
                for (const rawfile::TrailerField& field :
                     f.read([](const rawfile::RawFile& r) { return r.trailerHeader(); }))
                    labels.append(textOf(field.label));
                return labels;
            },
            "The labels of the trailer-extra fields, in file order, exactly as stored.")
        .def("__getitem__", &item, py::arg("number"),
             R"(raw[n]: the scan numbered n; IndexError outside first_scan..last_scan.
raw[start:stop:step]: the scans numbered start, start + step, ... before
stop, as a list (by scan number, not by position: raw[1:3] is scans 1 and
2; the ends default to the run's own, numbers outside it are left out).)")
        .def("__contains__", &containsScan, py::arg("value"),
             "n in raw: whether the run has a scan numbered n; scan in raw: whether the "
             "Scan is one of this file's.")
        .def(
            "__reversed__",
            [](const FilePtr& self) {
                // The empty ScanSelection is used for every scan; the walk starts at last_scan and
                // steps down by one.
                self->checkOpen();
                return ScanIterator(self, ScanSelection{}, self->lastScan(), -1);
            },
            "Every scan, last first.")
        .def("scan_at", &scanNearest, py::arg("rt"), py::arg("ms_level") = py::none(),
             R"(The scan whose retention time lies nearest to rt (minutes), of ms_level
where given; the earlier of two as near. None where the run has no such
scan.)")
        .def(py::pickle(
            [](const OpenFile& self) {
                // A RawFile pickles as its path alone, and a closed file cannot be pickled.
                // Unpickling opens the file again and can raise as construction does.
                self.checkOpen();
                return py::make_tuple(self.path());
            },
            [](const py::tuple& state) {
                // Any state other than a 1-tuple is rejected before a file is opened.
                if (state.size() != 1)
                    throw std::runtime_error("a RawFile is pickled as its path");
                return std::make_shared<OpenFile>(state[0]);
            }))
        .def(
            "__iter__",
            [](const FilePtr& self) {
                self->checkOpen();
                // Plain iteration takes the readSmall path of ScanIterator::next, one header per
                // call.
                return ScanIterator(self, ScanSelection{}, self->firstScan());
            },
            "Every scan, in scan order.");
    // scans, spectra and scan_table share one set of selection keyword arguments through
    // defSelecting; spectra and scan_table add their own arguments after it.
    defSelecting(rawFile, "scans", &selectedScans,
                 R"(The scans that meet every criterion given, in scan order, by the rule
corvane-convert's selection options follow; scans() is every scan.

ms_level: an MS level (as Scan.ms_level counts) or text: "2", "1,2", "2-".
rt: a retention time range (start, end) in minutes, both ends included,
None for an open end, or text: "10.5-20".
scans: a scan number, a (first, last) pair or text: "100-200,305".
filter: a text (or a list of texts, any of which) that the scan's filter
text contains: "ms2", "@hcd", "cv=-45".
polarity: "positive" or "negative".
activation: a name or a list of names ("cid", "hcd", "etd", ...) of which
one activates an isolation stage of the scan, supplemental ones included.
cv: a FAIMS compensation voltage (-45): the scans that applied exactly it,
as corvane-convert --split-by cv writes them to NAME.cv-45.mzML.
A bad value raises ValueError or TypeError.)");
    // readSpectra gets the selection built from these arguments, plus threads.
    defSelecting(
        rawFile, "spectra", &readSpectra,
        R"(The mass lists of the scans scans(...) selects (the same arguments), decoded in one
pass: a corvane.Spectra with the scan numbers, per-spectrum offsets and
every point in two float64 arrays, the same values as each Scan's mz and
intensity. threads: how many threads decode (None: as many as the machine
has; a selection of a few dozen scans takes one).)",
        py::arg("threads") = py::none());
    // readScanTable gets the selection plus threads and frame; frame decides between a DataFrame
    // and a dict.
    defSelecting(
        rawFile, "scan_table", &readScanTable,
        R"(One row per scan that scans(...) selects (the same arguments), a column per value:
scan, ms_level (int32), retention_time, tic, base_peak_mz,
base_peak_intensity (float64), precursor_mz (the last stage's; NaN
without), charge (int32, 0 where not determined), filter_text (str or
None), parent_scan (int32: the last stage's Precursor.parent_scan, 0 without),
injection_time (ms, NaN where the file records none), compensation_voltage
(the FAIMS compensation voltage the scan applied, NaN where none). A pandas DataFrame
where pandas can be imported (frame=None) or frame=True, else (or with
frame=False) a dict of numpy arrays. Read in one pass without the GIL.)",
        py::arg("threads") = py::none(), py::arg("frame") = py::none());
    // The log properties are computed on each access, so each access reads the log from the file
    // again.
    rawFile
        .def_property_readonly("status_log", &statusLogOf,
                               R"([(time, {label: value})]: the instrument's status log, one entry
per reading, its time in minutes and its values by label in the log's order,
typed as Scan.trailer types them (None for a section title; a repeated
label reads as its first field). Read on each access.)")
        .def("status_log_table", &statusLogTableOf, py::arg("frame") = py::none(),
             R"(The status log as columns: "time", then one per field that holds values,
each a numpy array typed by its values. A pandas DataFrame where pandas can
be imported (frame=None) or frame=True, else (or with frame=False) a dict.)")
        .def_property_readonly("tune_data", &tuneDataOf,
                               R"([{label: value}]: the tune data, one record per tune file the run
used (most runs one), values typed as Scan.trailer types them.)")
        .def_property_readonly("error_log", &errorLogOf,
                               "[(time, message)]: the instrument's error log, times in minutes.")
        .def(
            "chromatogram",
            [](const OpenFile& self, const std::string& kind, std::optional<double> mz, double ppm,
               const py::object& filter, const py::object& rt, const py::object& msLevel,
               const py::object& scans, const py::object& polarity, const py::object& activation,
               const py::object& cv) {
                // Every selection criterion goes to the same selectionOf that scans() uses, so a
                // chromatogram covers exactly the scans scans(...) would yield with the same
                // arguments. Arguments after ms_level are keyword-only.
                return chromatogramOf(
                    self, kind, mz, ppm,
                    selectionOf(msLevel, rt, scans, filter, polarity, activation, cv));
            },
            py::arg("kind") = "tic", py::arg("mz") = py::none(), py::arg("ppm") = 10.0,
            py::arg("filter") = py::none(), py::arg("rt") = py::none(),
            py::arg("ms_level") = py::none(), py::kw_only(), py::arg("scans") = py::none(),
            py::arg("polarity") = py::none(), py::arg("activation") = py::none(),
            py::arg("cv") = py::none(),
            R"((times, intensities) as numpy float64 arrays, one point per scan that
scans(...) selects (filter, rt, ms_level and the rest as scans() takes
them: filter="ms2", "@hcd", "Full ms "): kind="tic" the instrument's total
ion current, "bpc" its base peak intensity, "xic" the sum of the
intensities of the mass list's points within mz +- ppm parts per million,
both ends included.)")
        .def("srm_traces", &srmTracesOf,
             R"(Every SRM transition of the run, in the order first met, with its trace:
[{"precursor_mz", "product": (low, high), "polarity", "times",
"intensities"}]: per SRM scan that measures it, the scan's time and the sum
of its points within the product window (the chromatograms the mzML
documents carry). Empty for a run without SRM scans.)")
        .def("tic", &tic, py::arg("ms_level") = py::none(),
             R"(The total ion current chromatogram: (times, intensities) as numpy float64
arrays, the instrument's TIC of every scan (or of the scans of ms_level)
against their retention times in minutes.)")
        .def("xic", &xic, py::arg("mz"), py::arg("ppm") = 10.0, py::arg("ms_level") = 1,
             R"(The extracted ion chromatogram of mz: (times, intensities) as numpy float64
arrays, one point per scan of ms_level (None: every scan): the sum of the
intensities of its mass list's points within mz +- ppm parts per million,
both ends included.)")
        .def("__repr__", &rawFileRepr);
}

} // namespace corvane::python
