#pragma once
// The run header of the mass spectrometer's controller: the scan range, the
// record counts and the addresses of every per-scan structure.

#include "rawfile/byteview.h"
#include "rawfile/layout.h"
#include "rawfile/scanvalues.h"

#include <cstdint>

namespace corvane::rawfile {

struct RunHeader {
    std::int32_t firstScan = 0;
    std::int32_t lastScan = 0;
    std::int32_t errorLogCount = 0;
    std::int32_t scanEventCount = 0; // per-scan events; 0 when templates serve instead
    std::int32_t trailerCount = 0;   // per-scan trailer-extra records
    std::uint64_t scanIndexAddress = 0;
    std::uint64_t dataAddress = 0; // base of the packet offsets in the scan index
    std::uint64_t errorLogAddress = 0;
    std::uint64_t scanEventsAddress = 0;
    std::uint64_t trailerAddress = 0;
    // Where the instrument data block follows the run header.
    std::uint64_t instrumentDataAddress = 0;
    // The run header's own address as it records it (the 32-bit field at
    // 7396 before version 64, the address in the copy of its controller
    // entry at 7464 from 64 on). Written with the run header, so 0 means a
    // run header whose bytes are not there yet.
    std::uint64_t recordedAddress = 0;

    // The logs' counts and the status log's address as stored: nothing at
    // open needs them, so they are checked where the logs are read
    // (runlogs.h), and a damaged value fails only that read. The tune-data
    // record count is the field the format notes call the scan segment count.
    std::int64_t statusLogCount = 0;
    std::int64_t statusLogAddress = 0;
    std::int64_t tuneRecordCount = 0;
    double maxIntegratedIntensity = 0;
    double lowMass = 0;
    double highMass = 0;
    double startTime = 0; // minutes
    double endTime = 0;
    double massResolution = 0;
    double expectedRunTime = 0;
    std::int32_t filterMassPrecision = 0;
};

// The bytes of the run header a reader uses, from its start.
std::uint64_t runHeaderSize(const FormatLayout& layout);

// Reads the run header at `address`; the whole of runHeaderSize() must lie in
// the file. Throws FormatError for negative counts or addresses and for a
// scan range that is neither empty nor ascending.
RunHeader readRunHeader(ByteView file, std::uint64_t address, const FormatLayout& layout);

// Reads the instrument data block at `address` (RunHeader::instrumentDataAddress):
// 12 bytes of unknown meaning, then eight PStrings. Throws FormatError when a
// string does not fit the file.
InstrumentData readInstrumentData(ByteView file, std::uint64_t address);

// Where the instrument data block at `address` ends: the status log's
// header follows it.
std::uint64_t instrumentDataEnd(ByteView file, std::uint64_t address);

} // namespace corvane::rawfile
