#include "python/src/rawfilebinding.h"

#include "python/src/arrays.h"
#include "python/src/openfile.h"
#include "python/src/scan.h"
#include "python/src/values.h"
#include "rawfile/mslevel.h"
#include "rawfile/scanselection.h"
#include "rawfile/ticks.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

using FilePtr = std::shared_ptr<OpenFile>;

using rawfile::ScanSelection;

// The text of a str argument, else nullopt.
std::optional<std::string> textArgument(const py::object& value)
{
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    return std::nullopt;
}

// A real of whatever float() takes but text: ints, numpy's scalars.
double realArgument(const py::object& value)
{
    const double real = PyFloat_AsDouble(value.ptr());
    if (real == -1.0 && PyErr_Occurred())
        throw py::error_already_set();
    return real;
}

// The reader's parse of a text form, its failure a ValueError naming the argument.
template <typename Parse>
auto parsedArgument(const std::string& text, const char* name, Parse parse)
{
    try {
        return parse(text, name);
    } catch (const std::invalid_argument& error) {
        throw py::value_error(error.what());
    }
}

// An (first, last) pair, either end None for an open one.
template <typename Value, typename Convert>
rawfile::ClosedRange<Value> rangeArgument(const py::object& value, const char* name,
                                          Convert convert)
{
    const auto wrong = [name] {
        return py::type_error(std::string(name)
                              + " must be a (start, end) pair, either of them "
                                "None, or text such as \"10-20,30\"");
    };
    if (!py::isinstance<py::tuple>(value) && !py::isinstance<py::list>(value))
        throw wrong();
    const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
    if (pair.size() != 2)
        throw wrong();
    rawfile::ClosedRange<Value> range;
    if (!pair[0].is_none())
        range.first = convert(pair[0]);
    if (!pair[1].is_none())
        range.last = convert(pair[1]);
    return range;
}

std::vector<rawfile::ClosedRange<std::int32_t>> integerRanges(const py::object& value,
                                                              const char* name)
{
    if (const auto text = textArgument(value))
        return parsedArgument(*text, name, rawfile::parseIntegerRanges);
    if (py::isinstance<py::int_>(value)) {
        const auto number = value.cast<std::int32_t>();
        return {{number, number}};
    }
    return {rangeArgument<std::int32_t>(
        value, name, [](const py::handle& end) { return end.cast<std::int32_t>(); })};
}

// The texts of a str or of an iterable of them.
std::vector<std::string> textsArgument(const py::object& value)
{
    if (const auto text = textArgument(value))
        return {*text};
    std::vector<std::string> texts;
    for (const py::handle item : value)
        texts.push_back(py::cast<std::string>(item));
    return texts;
}

// RawFile.scans' criteria as the reader's selection (rawfile/scanselection.h),
// the rule corvane-convert's selection options follow; None leaves a kind unset.
ScanSelection selectionOf(const py::object& msLevel, const py::object& rt = py::none(),
                          const py::object& scans = py::none(),
                          const py::object& filter = py::none(),
                          const py::object& polarity = py::none(),
                          const py::object& activation = py::none())
{
    ScanSelection selection;
    if (!msLevel.is_none())
        selection.msLevels = integerRanges(msLevel, "ms_level");
    if (!scans.is_none())
        selection.scans = integerRanges(scans, "scans");
    if (const auto text = textArgument(rt))
        selection.minutes = parsedArgument(*text, "rt", rawfile::parseRealRanges);
    else if (!rt.is_none())
        selection.minutes = {rangeArgument<double>(rt, "rt", realArgument)};
    if (!filter.is_none())
        selection.filterTexts = textsArgument(filter);
    if (!polarity.is_none())
        selection.polarity =
            parsedArgument(py::cast<std::string>(polarity), "polarity", rawfile::parsePolarity);
    if (!activation.is_none()) {
        std::string names;
        for (const std::string& name : textsArgument(activation))
            names += (names.empty() ? "" : ",") + name;
        selection.activations = parsedArgument(names, "activation", rawfile::parseActivations);
    }
    return selection;
}

// Iterates over the scans of a selection, in scan order.
class ScanIterator {
public:
    ScanIterator(FilePtr file, ScanSelection selection)
        : file_(std::move(file)), selection_(selection), next_(file_->firstScan())
    {
    }

    Scan next()
    {
        const std::int64_t last = file_->lastScan();
        std::int64_t next = next_;
        if (next > last)
            throw py::stop_iteration();
        // The scans passed over are read without going back to Python.
        std::optional<ScanHeader> found =
            file_->read([&](const rawfile::RawFile& reader) -> std::optional<ScanHeader> {
                for (; next <= last; ++next) {
                    const auto number = static_cast<std::int32_t>(next);
                    if (!selection_.scans.empty()
                        && std::none_of(selection_.scans.begin(), selection_.scans.end(),
                                        [&](const auto& range) { return range.contains(number); }))
                        continue; // a number outside the ranges: no event read
                    ScanHeader header = readScanHeader(reader, number);
                    if (rawfile::isSelected(reader, number, header.event, selection_)) {
                        ++next;
                        return header;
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
};

// Times and intensities of a chromatogram.
struct Trace {
    std::vector<double> times;
    std::vector<double> intensities;

    py::tuple arrays() &&
    {
        return py::make_tuple(arrayOwning(std::move(times)), arrayOwning(std::move(intensities)));
    }
};

template <typename Visit>
void forEachScan(const rawfile::RawFile& reader, Visit&& visit)
{
    for (std::int64_t scan = reader.firstScan(); scan <= reader.lastScan(); ++scan)
        visit(static_cast<std::int32_t>(scan));
}

py::tuple tic(const OpenFile& file, const std::optional<std::int32_t>& msLevel)
{
    const ScanSelection selection = selectionOf(py::cast(msLevel));
    return file
        .read([&](const rawfile::RawFile& reader) {
            Trace trace;
            forEachScan(reader, [&](std::int32_t scan) {
                if (!rawfile::isSelected(reader, scan, selection))
                    return;
                const rawfile::ScanStatistics statistics = reader.scanStatistics(scan);
                trace.times.push_back(statistics.startTime);
                trace.intensities.push_back(statistics.tic);
            });
            return trace;
        })
        .arrays();
}

py::tuple xic(const OpenFile& file, double mz, double ppm,
              const std::optional<std::int32_t>& msLevel)
{
    if (!std::isfinite(mz) || !(mz > 0))
        throw py::value_error("mz must be a positive m/z");
    if (!std::isfinite(ppm) || !(ppm >= 0))
        throw py::value_error("ppm must be zero or positive");
    const double tolerance = mz * ppm * 1e-6;
    const double low = mz - tolerance;
    const double high = mz + tolerance;
    const ScanSelection selection = selectionOf(py::cast(msLevel));
    return file
        .read([&](const rawfile::RawFile& reader) {
            Trace trace;
            std::vector<double> points;
            forEachScan(reader, [&](std::int32_t scan) {
                if (!rawfile::isSelected(reader, scan, selection))
                    return;
                reader.massList(scan, points);
                // Every point: a segmented scan's list need not be sorted.
                double sum = 0;
                for (std::size_t k = 0; k + 1 < points.size(); k += 2)
                    if (points[k] >= low && points[k] <= high)
                        sum += points[k + 1];
                trace.times.push_back(reader.retentionTime(scan));
                trace.intensities.push_back(sum);
            });
            return trace;
        })
        .arrays();
}

py::object createdOf(const OpenFile& file)
{
    const std::int64_t ticks =
        file.read([](const rawfile::RawFile& reader) { return reader.creationTicks(); });
    if (ticks <= 0)
        return py::none(); // not recorded
    const rawfile::UtcTime t = rawfile::utcTimeOfTicks(ticks);
    const py::module_ datetime = py::module_::import("datetime");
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
    if (!file->contains(number))
        throw py::index_error("scan " + std::to_string(number) + " is not in the file (scans "
                              + std::to_string(file->firstScan()) + " to "
                              + std::to_string(file->lastScan()) + ")");
    const auto scan = static_cast<std::int32_t>(number);
    return Scan(file, file->read([&](const rawfile::RawFile& reader) {
        return readScanHeader(reader, scan);
    }));
}

py::str rawFileRepr(const OpenFile& file)
{
    const std::string state =
        file.closed() ? std::string("closed") : std::to_string(file.scanCount()) + " scans";
    return py::str("<corvane.RawFile {!r}, {}>").format(file.path(), state);
}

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
            return py::str("<corvane.Instrument {!r} {!r}>")
                .format(textOf(instrument.model), textOf(instrument.serialNumber));
        });
}

} // namespace

void bindRawFile(py::module_& module)
{
    bindInstrument(module);
    py::class_<ScanIterator>(module, "ScanIterator", "Scans of a RawFile, in scan order.")
        .def("__iter__", [](ScanIterator& it) -> ScanIterator& { return it; })
        .def("__next__", &ScanIterator::next);

    py::class_<OpenFile, FilePtr>(module, "RawFile", R"(A Thermo .RAW file opened for reading.

    with corvane.open("run.raw") as raw:
        for scan in raw.scans(ms_level=2):
            print(scan.number, scan.precursors[0].mz, scan.mz.size)

raw[n] is the scan with the number n (scan numbers run from first_scan to
last_scan, usually 1 to len(raw)). The file is mapped, not read: opening
checks its structure, each scan is decoded when it is asked for.

Threads: the reader decodes with the GIL released. Separate RawFile objects
work in separate threads in parallel; one RawFile may be shared by threads
too (every read is independent). close() lets reads already under way
finish; any read after it raises ValueError.)")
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
            [](const OpenFile& f) {
                return f.read([](const rawfile::RawFile& r) { return r.formatVersion(); });
            },
            "The file's format version (57 to 66 for the files the reader knows).")
        .def_property_readonly("created", &createdOf,
                               "When the file was created: a timezone-aware datetime in UTC (to "
                               "the microsecond), or None where the file records no date.")
        .def_property_readonly(
            "instrument",
            [](const OpenFile& f) {
                return f.read([](const rawfile::RawFile& r) { return r.instrumentData(); });
            },
            "The mass spectrometer: a corvane.Instrument.")
        .def_property_readonly("first_scan", &OpenFile::firstScan, "The first scan number.")
        .def_property_readonly("last_scan", &OpenFile::lastScan,
                               "The last scan number (first_scan - 1 in a run without scans).")
        .def("__len__", &OpenFile::scanCount, "The number of scans.")
        .def_property_readonly(
            "start_time",
            [](const OpenFile& f) {
                return f.read([](const rawfile::RawFile& r) { return r.runInfo().startTime; });
            },
            "The run's start time in minutes, as its header records it.")
        .def_property_readonly(
            "end_time",
            [](const OpenFile& f) {
                return f.read([](const rawfile::RawFile& r) { return r.runInfo().endTime; });
            },
            "The run's end time in minutes, as its header records it.")
        .def_property_readonly(
            "scan_counts",
            [](const OpenFile& f) {
                return f.read([](const rawfile::RawFile& r) { return r.scanCountsByMsOrder(); });
            },
            R"({ms_order: count}: the number of scans of each MS order, as the file stores
the orders (1 to 10, 0, and -1 parent, -2 neutral loss, -3 neutral gain).
Reads every scan's event.)")
        .def_property_readonly(
            "trailer_labels",
            [](const OpenFile& f) {
                py::list labels;
                for (const rawfile::TrailerField& field :
                     f.read([](const rawfile::RawFile& r) { return r.trailerHeader(); }))
                    labels.append(textOf(field.label));
                return labels;
            },
            "The labels of the trailer-extra fields, in file order, exactly as stored.")
        .def("__getitem__", &scanAt, py::arg("number"),
             "The scan with this number; IndexError outside first_scan..last_scan.")
        .def(
            "__iter__", [](const FilePtr& self) { return ScanIterator(self, ScanSelection{}); },
            "Every scan, in scan order.")
        .def(
            "scans",
            [](const FilePtr& self, const py::object& msLevel, const py::object& rt,
               const py::object& scans, const py::object& filter, const py::object& polarity,
               const py::object& activation) {
                return ScanIterator(self,
                                    selectionOf(msLevel, rt, scans, filter, polarity, activation));
            },
            py::arg("ms_level") = py::none(), py::arg("rt") = py::none(), py::kw_only(),
            py::arg("scans") = py::none(), py::arg("filter") = py::none(),
            py::arg("polarity") = py::none(), py::arg("activation") = py::none(),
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
A bad value raises ValueError or TypeError.)")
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
