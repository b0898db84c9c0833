#pragma once
// The MS controller's logs: the status log (the instrument's readings over
// the run, a generic-data record with a time each), the tune data (the
// tune file's settings, generic-data records) and the error log (messages
// with a time). Each is decoded when asked for, over the bounds-checked
// view: a damaged log fails its own read with FormatError, nothing else.

#include "rawfile/byteview.h"
#include "rawfile/cursor.h"
#include "rawfile/genericdata.h"
#include "rawfile/runheader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::rawfile {

// One status-log record: when (minutes, as the file stores it) and a value
// per field of the log's header, in header order.
struct StatusLogEntry {
    float time = 0;
    std::vector<TypedValue> values;
};

struct StatusLog {
    std::vector<GenericField> fields;
    std::vector<StatusLogEntry> entries;
};

// The tune data: its fields and one record of values per tune file (a
// value per field, in header order).
struct TuneData {
    std::vector<GenericField> fields;
    std::vector<std::vector<TypedValue>> records;
};

struct ErrorLogEntry {
    float time = 0; // minutes
    std::string message;
};

// The status log: its header follows the instrument data block, its
// records lie at the run header's status-log address (the run header
// counts them), each a f32 time followed by the header's fields. The
// entries are those the vendor's library lists: the first records, as many
// as the records have distinct times.
StatusLog readStatusLog(ByteView file, const RunHeader& run);

// The tune data: its header follows the trailer-extra header (at
// `tuneHeaderAddress`) and its records follow the header, as many as the
// run header counts.
TuneData readTuneData(ByteView file, const RunHeader& run, std::uint64_t tuneHeaderAddress);

// The error log at the run header's error-log address: a word to skip, then
// as many records as the run header counts, each a f32 time and a message.
std::vector<ErrorLogEntry> readErrorLog(ByteView file, const RunHeader& run);

// The same from the cursor at the log's start, `count` records, leaving the
// cursor behind the log (the scan-event hierarchy follows it).
std::vector<ErrorLogEntry> readErrorLog(ByteCursor& cursor, std::int32_t count);

} // namespace corvane::rawfile
