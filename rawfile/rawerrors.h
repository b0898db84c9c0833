#pragma once
// The kinds of failure the .RAW reader reports. Every one is a FormatError,
// so a caller that only needs "it could not be read" catches that; the
// component adapter tells the kinds apart to pick its result codes.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::rawfile {

// A structure of the file does not fit the file or the format; also the base
// of every other failure below. Where the failure knows them it carries the
// file offset of the read that did not fit and the scan being read, besides
// naming them in its message.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message,
                         std::optional<std::uint64_t> offset = std::nullopt,
                         std::optional<std::int32_t> scan = std::nullopt)
        : std::runtime_error(message), offset_(offset), scan_(scan)
    {
    }

    std::optional<std::uint64_t> offset() const noexcept { return offset_; }
    std::optional<std::int32_t> scan() const noexcept { return scan_; }

private:
    std::optional<std::uint64_t> offset_;
    std::optional<std::int32_t> scan_;
};

// The file could not be opened, mapped or read at all (missing, a directory,
// no permission, empty). errorNumber() is the system's error number (errno)
// where a system call refused the file, and 0 where the reader refused it
// itself (an empty file, one that is not a regular file).
class FileAccessError : public FormatError {
public:
    explicit FileAccessError(const std::string& message, int errorNumber = 0)
        : FormatError(message), errorNumber_(errorNumber)
    {
    }

    int errorNumber() const noexcept { return errorNumber_; }

private:
    int errorNumber_ = 0;
};

// The bytes are not a Thermo .RAW file (magic or signature differ).
class NotRawFile : public FormatError {
public:
    using FormatError::FormatError;
};

// A .RAW file of a format version whose layout this reader does not know.
class UnsupportedVersion : public FormatError {
public:
    using FormatError::FormatError;
};

// A .RAW file without a mass-spectrometer controller (for example one still
// being acquired, which has no controllers yet).
class NoMsController : public FormatError {
public:
    using FormatError::FormatError;
};

// The file looks like one still being written or copied: its own structure
// says that data it must hold is not there yet (the in-acquisition flag is
// set, or the run header, the scan index's last entry, the last scan's event
// or its trailer-extra record is blank). Refused at open; the message says
// so in the words every front end shows, with the evidence in brackets.
class IncompleteFile : public FormatError {
public:
    explicit IncompleteFile(const std::string& evidence)
        : FormatError("the file looks incomplete: still being written or copied? (" + evidence
                      + ")")
    {
    }
};

// The file changed while it was read: it shrank under the mapping (a read
// past its new end found zeros instead of its bytes) or was modified since it
// was opened. Whatever was read from it may be wrong, so the operation fails.
class FileChanged : public FormatError {
public:
    explicit FileChanged(const std::string& detail)
        : FormatError("the file changed while it was read (" + detail + ")")
    {
    }

    // The failure as one scan's: `message` whole (naming the scan), the
    // offset kept.
    FileChanged(const std::string& message, std::optional<std::uint64_t> offset, std::int32_t scan)
        : FormatError(message, offset, scan)
    {
    }
};

// The request itself cannot be answered for this file: a scan number outside
// the run, or a reaction the scan does not have.
class InvalidRequest : public FormatError {
public:
    using FormatError::FormatError;
};

// The file holds a value whose layout or meaning the reader does not know
// (for example a scan event flag that the filter text would show, set to a
// value no verified file holds). Only that value fails; the rest of the scan
// and of the file stays readable.
class UnknownLayout : public FormatError {
public:
    using FormatError::FormatError;
};

} // namespace corvane::rawfile
