#include "rawfile/runlogs.h"

#include "rawfile/rawerrors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

constexpr std::uint64_t kStatusTimeSize = 4; // f32 before each status-log record

// A count read as stored, checked: not negative, and `count` records of
// `recordSize` bytes from `address` must lie in the file (so that a damaged
// count cannot make the reader reserve or walk beyond it).
std::uint64_t checkedRecords(ByteView file, std::int64_t count, std::uint64_t address,
                             std::uint64_t recordSize, const char* what)
{
    if (count < 0)
        throw FormatError(std::string("the run header's ") + what + " count is negative ("
                          + std::to_string(count) + ")");
    const auto records = static_cast<std::uint64_t>(count);
    // Records of no fields hold no bytes, so no size bounds their count: a
    // file that claims any is damaged.
    if (recordSize == 0 && records > 0)
        throw FormatError(std::string("the ") + what + " claims " + std::to_string(records)
                              + " records of no fields, at offset " + std::to_string(address),
                          address);
    if (address > file.size() || (recordSize > 0 && records > (file.size() - address) / recordSize))
        throw FormatError(std::string("the ") + what + " (" + std::to_string(records) + " of "
                              + std::to_string(recordSize) + " bytes at offset "
                              + std::to_string(address) + ") lies outside the file",
                          address);
    return records;
}

// How many of `count` status-log records the vendor's library lists: as
// many as there are distinct times among them, taken in stored order from
// the first. Two triple-quadrupole runs hold three records of time 0 (two
// first, one last) and the library lists two fewer than stored, dropping
// the last two, not the repeats: a count of distinct times with entries
// read by position. Times compare as values: 0 and -0 alike, every NaN alike.
std::uint64_t listedStatusRecords(ByteView file, std::uint64_t address, std::uint64_t recordSize,
                                  std::uint64_t count)
{
    std::vector<std::uint32_t> times;
    times.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        const float time = file.f32(address + k * recordSize);
        std::uint32_t bits = 0;
        if (std::isnan(time))
            bits = 0x7FC00000u;
        else if (time != 0.0f)
            std::memcpy(&bits, &time, sizeof bits);
        times.push_back(bits);
    }
    std::sort(times.begin(), times.end());
    return static_cast<std::uint64_t>(std::unique(times.begin(), times.end()) - times.begin());
}

std::vector<TypedValue> valuesOf(ByteView record, const GenericDataHeader& header)
{
    std::vector<TypedValue> values;
    values.reserve(header.fields().size());
    for (const GenericField& field : header.fields())
        values.push_back(GenericDataHeader::decode(record, field));
    return values;
}

} // namespace

StatusLog readStatusLog(ByteView file, const RunHeader& run)
{
    ByteCursor cursor(file, instrumentDataEnd(file, run.instrumentDataAddress));
    const GenericDataHeader header = GenericDataHeader::read(cursor);
    StatusLog log;
    log.fields = header.fields();
    if (run.statusLogAddress < 0)
        throw FormatError("the run header's status-log address is negative ("
                          + std::to_string(run.statusLogAddress) + ")");
    const auto address = static_cast<std::uint64_t>(run.statusLogAddress);
    const std::uint64_t recordSize = kStatusTimeSize + header.recordSize();
    const std::uint64_t count = listedStatusRecords(
        file, address, recordSize,
        checkedRecords(file, run.statusLogCount, address, recordSize, "status log"));
    log.entries.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t at = address + k * recordSize;
        StatusLogEntry entry;
        entry.time = file.f32(at);
        entry.values = valuesOf(
            file.sub(at + kStatusTimeSize, header.recordSize(), "status-log record"), header);
        log.entries.push_back(std::move(entry));
    }
    return log;
}

TuneData readTuneData(ByteView file, const RunHeader& run, std::uint64_t tuneHeaderAddress)
{
    ByteCursor cursor(file, tuneHeaderAddress);
    const GenericDataHeader header = GenericDataHeader::read(cursor);
    TuneData tune;
    tune.fields = header.fields();
    const std::uint64_t address = cursor.position();
    const std::uint64_t count =
        checkedRecords(file, run.tuneRecordCount, address, header.recordSize(), "tune data");
    tune.records.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t k = 0; k < count; ++k)
        tune.records.push_back(valuesOf(
            file.sub(address + k * header.recordSize(), header.recordSize(), "tune-data record"),
            header));
    return tune;
}

std::vector<ErrorLogEntry> readErrorLog(ByteCursor& cursor, std::int32_t count)
{
    // The leading word is a count in some versions and 0 in others; the run
    // header's count is the one to take.
    cursor.skip(4, "error log");
    std::vector<ErrorLogEntry> log;
    for (std::int32_t k = 0; k < count; ++k) {
        ErrorLogEntry entry;
        const std::uint64_t at = cursor.position();
        cursor.skip(4, "error log record");
        entry.time = cursor.file().f32(at);
        entry.message = cursor.pstring("error log message");
        log.push_back(std::move(entry));
    }
    return log;
}

std::vector<ErrorLogEntry> readErrorLog(ByteView file, const RunHeader& run)
{
    ByteCursor cursor(file, run.errorLogAddress);
    return readErrorLog(cursor, run.errorLogCount);
}

} // namespace corvane::rawfile
