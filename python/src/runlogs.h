#pragma once
// RawFile.status_log, status_log_table(), tune_data and error_log: the MS
// controller's logs (rawfile/runlogs.h) as Python values.

#include "python/src/openfile.h"

#include <pybind11/pybind11.h>

#include <optional>

namespace corvane::python {

// [(time, {label: value})], a repeated label keeping its first field.
pybind11::list statusLogOf(const OpenFile& file);

// {"time": array, label: array, ...}: a column per field with a value (not
// the section titles), typed by numpy from the values; a DataFrame as
// tableOf() decides.
pybind11::object statusLogTableOf(const OpenFile& file, const std::optional<bool>& frame);

// [{label: value}], one per tune record.
pybind11::list tuneDataOf(const OpenFile& file);

// [(time, message)].
pybind11::list errorLogOf(const OpenFile& file);

} // namespace corvane::python
