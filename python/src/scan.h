#pragma once
// corvane.Scan: one scan of an open file. Its event and scan-index values
// are read when the Scan is made; the mass list, trailer values, precursors
// and filter text when first asked for, and kept.

#include "python/src/openfile.h"
#include "rawfile/scanvalues.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane::python {

// What a Scan holds from the start.
struct ScanHeader {
    std::int32_t number = 0;
    rawfile::ScanEvent event;
    rawfile::ScanStatistics statistics;
    // Whether decoding its packet pays for releasing the GIL (OpenFile::readSmall).
    bool largePacket = false;
    std::uint64_t packetBytes = 0; // its size in bytes, where the index gives one (else 0)
};

// corvane.Centroids: the instrument's centroids of a scan and each one's
// values, as numpy arrays (None where the scan stores no such values).
struct Centroids {
    pybind11::object mz;
    pybind11::object intensity;
    pybind11::object noise;
    pybind11::object baseline;
    pybind11::object charge;
    pybind11::object resolution;
    pybind11::object flags;

    Centroids copy() const;
    pybind11::tuple state() const;
    static Centroids fromState(const pybind11::tuple& values);
};

// Reads the header of scan `number` (inside OpenFile::read).
ScanHeader readScanHeader(const rawfile::RawFile& reader, std::int32_t number);

class Scan {
public:
    Scan(std::shared_ptr<OpenFile> file, ScanHeader header)
        : file_(std::move(file)), header_(std::move(header))
    {
    }

    const ScanHeader& header() const { return header_; }
    // The file it reads; null for a Scan made from a pickle.
    const std::shared_ptr<OpenFile>& file() const { return file_; }
    // Every value of a Scan made from a pickle, by attribute name; null for
    // one of an open file.
    const pybind11::object& detached() const { return detached_; }

    // Every value of the scan, read now (pickle's state), and a Scan that
    // holds them without a file.
    pybind11::dict state();
    static Scan fromState(const pybind11::dict& values);

    std::int32_t msLevel() const;

    pybind11::object filterText();
    pybind11::object precursors();
    pybind11::object trailer();
    pybind11::object mz();
    pybind11::object intensity();
    pybind11::object centroids(bool includeReference) const;
    pybind11::object peaks(bool includeReference) const;
    pybind11::tuple massList(bool includeReference) const;
    // What a Scan made from a pickle holds under `name`: the default
    // reading's; ValueError for include_reference, which it did not read.
    pybind11::object detachedValue(bool includeReference, const char* name) const;
    std::string repr();

private:
    void readMassList();

    std::shared_ptr<OpenFile> file_;
    ScanHeader header_;
    // Read on first use (None until then).
    pybind11::object mz_;
    pybind11::object intensity_;
    pybind11::object trailer_;
    pybind11::object precursors_;
    std::optional<pybind11::object> filterText_; // may be None itself
    pybind11::object detached_;
};

// Adds Scan and Precursor to the module.
void bindScan(pybind11::module_& module);

} // namespace corvane::python
