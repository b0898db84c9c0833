#pragma once
// corvane.RawFile: one .RAW file opened by the reader, shared by the Python
// objects that read it (the RawFile itself and its Scans).
//
// Each request takes the reader under the GIL and decodes with the GIL
// released, so that separate files, and separate requests on one file, run
// in parallel in separate threads (the reader's const accessors are
// thread-safe). close() drops the file's reader; a request already decoding
// keeps it alive until it is done, later requests raise ValueError.

#include "python/src/errors.h"
#include "rawfile/precursors.h"
#include "rawfile/rawfile.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace corvane::python {

class OpenFile {
public:
    // Opens the file at `path` (str, bytes or os.PathLike). Raises OSError
    // or FormatError (through ReadFailure).
    explicit OpenFile(const pybind11::object& path);

    // The path as given, as str.
    const pybind11::str& path() const { return path_; }
    bool closed() const { return !reader_; }
    // Raises ValueError when the file is closed, as every read does.
    void checkOpen() const { reader(); }
    void close() { reader_.reset(); }

    // Scan numbers and count, kept after close for the range checks of
    // objects made before it (Python's accessors call checkOpen() first).
    std::int32_t firstScan() const { return firstScan_; }
    std::int32_t lastScan() const { return lastScan_; }
    std::uint64_t scanCount() const { return scanCount_; }
    bool contains(std::int64_t scan) const { return scan >= firstScan_ && scan <= lastScan_; }

    // Runs read(reader) with the GIL released and returns its result; a
    // reader failure leaves as ReadFailure naming this file. ValueError
    // when the file is closed. Call with the GIL held.
    template <typename Read>
    auto read(Read&& read) const -> decltype(read(std::declval<const rawfile::RawFile&>()))
    {
        return readReleasing(true, std::forward<Read>(read));
    }

    // The same for a read too small to pay for giving the GIL away and
    // taking it back (a scan's header, a few points): it keeps the GIL, so
    // that threads making many small reads do not queue for it after each.
    template <typename Read>
    auto readSmall(Read&& read) const -> decltype(read(std::declval<const rawfile::RawFile&>()))
    {
        return readReleasing(false, std::forward<Read>(read));
    }

    // read() where `large`, readSmall() where not.
    template <typename Read>
    auto readReleasing(bool large, Read&& read) const
        -> decltype(read(std::declval<const rawfile::RawFile&>()))
    {
        const std::shared_ptr<const rawfile::RawFile> reader = this->reader();
        try {
            if (!large)
                return read(*reader);
            const pybind11::gil_scoped_release released;
            return read(*reader);
        } catch (const rawfile::FormatError& error) {
            throw ReadFailure(path_, error);
        }
    }

    // Runs use(levels) with the MS levels of the scans before `scan` known
    // (each read from the file once, as far as a request asked), one request
    // at a time. Call inside read(), with the GIL released.
    template <typename Use>
    auto withScanLevels(const rawfile::RawFile& reader, std::int32_t scan, Use&& use) const
        -> decltype(use(std::declval<const rawfile::ScanLevelHistory&>()))
    {
        const std::lock_guard<std::mutex> lock(levels_->mutex);
        levels_->history.readUpTo(reader, scan);
        return use(static_cast<const rawfile::ScanLevelHistory&>(levels_->history));
    }

private:
    std::shared_ptr<const rawfile::RawFile> reader() const;

    struct ScanLevels {
        std::mutex mutex;
        rawfile::ScanLevelHistory history;
    };

    pybind11::str path_;
    std::shared_ptr<const rawfile::RawFile> reader_;
    std::int32_t firstScan_ = 1;
    std::int32_t lastScan_ = 0;
    std::uint64_t scanCount_ = 0;
    std::shared_ptr<ScanLevels> levels_ = std::make_shared<ScanLevels>();
};

} // namespace corvane::python
