/*
 * Turns the MS controller's status log, tune data and error log into Python lists, dicts and numpy
 * columns. Each entry point reads its whole log in one OpenFile::read call and then builds the
 * Python objects from the returned copy. Times go through minutesOf, so they print like the
 * module's other FLOAT values. Label-keyed dicts come from valuesByLabel, which status_log and
 * tune_data share with the rule Scan.trailer also follows.
 */
#include "python/src/runlogs.h"

#include "python/src/bulkreads.h"
#include "python/src/values.h"
#include "rawfile/trailervalues.h"

#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

// A log's time as every FLOAT value of the module reads.
py::float_ minutesOf(float time)
{
    return py::float_(rawfile::decimalWidening(time));
}

// {label: value} in field order; a repeated label reads as its first field,
// as Scan.trailer reads one.
py::dict valuesByLabel(const std::vector<rawfile::GenericField>& fields,
                       const std::vector<rawfile::TypedValue>& values)
{
    py::dict byLabel;
    // Both sizes bound the loop: a record with fewer values than fields keys only the labels it
    // has values for, and values beyond the last field are dropped.
    for (std::size_t k = 0; k < fields.size() && k < values.size(); ++k) {
        const py::str label = textOf(fields[k].label);
        if (!byLabel.contains(label))
            byLabel[label] = pythonValue(values[k].value);
    }
    return byLabel;
}

} // namespace

py::list statusLogOf(const OpenFile& file)
{
    const rawfile::StatusLog log =
        file.read([](const rawfile::RawFile& reader) { return reader.statusLog(); });
    py::list entries;
    for (const rawfile::StatusLogEntry& entry : log.entries)
        entries.append(
            py::make_tuple(minutesOf(entry.time), valuesByLabel(log.fields, entry.values)));
    return entries;
}

py::object statusLogTableOf(const OpenFile& file, const std::optional<bool>& frame)
{
    const rawfile::StatusLog log =
        file.read([](const rawfile::RawFile& reader) { return reader.statusLog(); });
    const py::object array = py::module_::import("numpy").attr("array");
    py::list times;
    for (const rawfile::StatusLogEntry& entry : log.entries)
        times.append(minutesOf(entry.time));
    py::dict columns;
    // Only the time column is forced to float64; every other column lets numpy pick its dtype from
    // the Python values it is given.
    columns["time"] = array(times, py::arg("dtype") = "float64");
    for (std::size_t k = 0; k < log.fields.size(); ++k) {
        const rawfile::GenericField& field = log.fields[k];
        const py::str label = textOf(field.label);
        // Fields of type Empty get no column. A repeated label keeps the column of its first
        // field, the same choice valuesByLabel makes for status_log.
        if (field.type == rawfile::GenericType::Empty || columns.contains(label))
            continue;
        py::list values;
        for (const rawfile::StatusLogEntry& entry : log.entries)
            values.append(pythonValue(entry.values[k].value));
        columns[label] = array(values);
    }
    return tableOf(std::move(columns), frame);
}

py::list tuneDataOf(const OpenFile& file)
{
    const rawfile::TuneData tune =
        file.read([](const rawfile::RawFile& reader) { return reader.tuneData(); });
    py::list records;
    for (const std::vector<rawfile::TypedValue>& record : tune.records)
        records.append(valuesByLabel(tune.fields, record));
    return records;
}

py::list errorLogOf(const OpenFile& file)
{
    const std::vector<rawfile::ErrorLogEntry> log =
        file.read([](const rawfile::RawFile& reader) { return reader.errorLog(); });
    py::list entries;
    for (const rawfile::ErrorLogEntry& entry : log)
        entries.append(py::make_tuple(minutesOf(entry.time), textOf(entry.message)));
    return entries;
}

} // namespace corvane::python
