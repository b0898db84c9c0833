/*
 * Decodes the mass spectrometer controller's run header from fixed byte offsets and finds the
 * instrument data block that follows it. The layout's addresses64 flag picks one of two forms. The
 * 32-bit form stores u32 addresses and ends at 7408; the other form adds 64-bit addresses from
 * 7408 to 7464. runHeaderSize gives that extent, and readRunHeader reads exactly that view.
 * readRunHeader rejects negative counts, negative 64-bit addresses and a backward scan range, but
 * keeps the log counts and status-log address as stored. Both instrument-data readers share one
 * cursor routine, so the block's end is found by parsing the same eight strings.
 */
#include "rawfile/runheader.h"

#include "rawfile/cursor.h"

#include <string>

namespace corvane::rawfile {
namespace {

// Offsets from the run header's start; fields from 7408 on exist only in the 64-bit-address form,
// which begins exactly where the 32-bit form ends.
constexpr std::uint64_t kFirstScan = 8;
constexpr std::uint64_t kLastScan = 12;
constexpr std::uint64_t kStatusLogCount = 16;
constexpr std::uint64_t kErrorLogCount = 20;
constexpr std::uint64_t kScanIndex32 = 28;
constexpr std::uint64_t kData32 = 32;
constexpr std::uint64_t kStatusLog32 = 36;
constexpr std::uint64_t kErrorLog32 = 40;
constexpr std::uint64_t kScanEvents32 = 7368;
constexpr std::uint64_t kTrailer32 = 7372;
constexpr std::uint64_t kScanEventCount = 7376;
constexpr std::uint64_t kTrailerCount = 7380;
constexpr std::uint64_t kTuneRecordCount = 7384;
constexpr std::uint64_t kEndOf32BitForm = 7408;
constexpr std::uint64_t kScanIndex64 = 7408;
constexpr std::uint64_t kData64 = 7416;
constexpr std::uint64_t kStatusLog64 = 7424;
constexpr std::uint64_t kErrorLog64 = 7432;
constexpr std::uint64_t kScanEvents64 = 7448;
constexpr std::uint64_t kTrailer64 = 7456;
constexpr std::uint64_t kEndOf64BitBlock = 7464;
constexpr std::uint64_t kOwnAddress32 = 7396;
constexpr std::uint64_t kControllerCopyAddress64 = 7472; // in the entry copy at 7464

constexpr std::uint64_t kMaxIntegratedIntensity = 48;
constexpr std::uint64_t kLowMass = 56;
constexpr std::uint64_t kHighMass = 64;
constexpr std::uint64_t kStartTime = 72;
constexpr std::uint64_t kEndTime = 80;
constexpr std::uint64_t kMassResolution = 3712;
constexpr std::uint64_t kExpectedRunTime = 3720;
constexpr std::uint64_t kFilterMassPrecision = 7404;

// The run header's full size, after which the instrument data block begins
// (7576 checked on versions 64 and 66; 65 is taken to match them).
constexpr std::uint64_t kFullSize32BitForm = 7408;
constexpr std::uint64_t kFullSize64BitForm = 7576;

// A word (1 in every file seen) and eight zero bytes.
constexpr std::uint64_t kInstrumentDataFixedSize = 12;

// Reads a signed 32-bit count and refuses a negative one, so callers only receive counts of 0 or
// more.
std::int32_t nonNegativeCount(ByteView header, std::uint64_t offset, const char* what)
{
    const std::int32_t count = header.i32(offset);
    if (count < 0)
        throw FormatError(std::string("the run header's ") + what + " is negative ("
                          + std::to_string(count) + ")");
    return count;
}

// Addresses are stored signed; a negative one is refused before the cast, which would otherwise
// turn it into a huge unsigned offset.
std::uint64_t address64(ByteView header, std::uint64_t offset, const char* what)
{
    const std::int64_t address = header.i64(offset);
    if (address < 0)
        throw FormatError(std::string("the run header's ") + what + " address is negative ("
                          + std::to_string(address) + ")");
    return static_cast<std::uint64_t>(address);
}

} // namespace

std::uint64_t runHeaderSize(const FormatLayout& layout)
{
    return layout.addresses64 ? kEndOf64BitBlock : kEndOf32BitForm;
}

RunHeader readRunHeader(ByteView file, std::uint64_t address, const FormatLayout& layout)
{
    const ByteView header = file.sub(address, runHeaderSize(layout), "run header");
    RunHeader run;
    run.firstScan = header.i32(kFirstScan);
    // The range check below widens to 64 bits so that first - 1 cannot overflow when firstScan is
    // INT32_MIN; first 1 with last 0 passes as an empty run, while last -1 throws.
    run.lastScan = header.i32(kLastScan);
    // An empty run is stored as last = first - 1; anything below is damage.
    if (static_cast<std::int64_t>(run.lastScan) < static_cast<std::int64_t>(run.firstScan) - 1)
        throw FormatError("the run header's scan range is invalid (first "
                          + std::to_string(run.firstScan) + ", last " + std::to_string(run.lastScan)
                          + ")");
    run.errorLogCount = nonNegativeCount(header, kErrorLogCount, "error-log count");
    run.scanEventCount = nonNegativeCount(header, kScanEventCount, "scan event count");
    run.trailerCount = nonNegativeCount(header, kTrailerCount, "trailer-extra count");
    // The 64-bit form reads its addresses from the appended block and checks them for sign; the
    // 32-bit fields are unsigned and need no check.
    if (layout.addresses64) {
        run.scanIndexAddress = address64(header, kScanIndex64, "scan index");
        run.dataAddress = address64(header, kData64, "data packets");
        run.errorLogAddress = address64(header, kErrorLog64, "error log");
        run.scanEventsAddress = address64(header, kScanEvents64, "scan events");
        run.trailerAddress = address64(header, kTrailer64, "trailer-extra");
    } else {
        run.scanIndexAddress = header.u32(kScanIndex32);
        run.dataAddress = header.u32(kData32);
        run.errorLogAddress = header.u32(kErrorLog32);
        run.scanEventsAddress = header.u32(kScanEvents32);
        run.trailerAddress = header.u32(kTrailer32);
    }
    run.maxIntegratedIntensity = header.f64(kMaxIntegratedIntensity);
    run.lowMass = header.f64(kLowMass);
    run.highMass = header.f64(kHighMass);
    run.startTime = header.f64(kStartTime);
    run.endTime = header.f64(kEndTime);
    run.massResolution = header.f64(kMassResolution);
    run.expectedRunTime = header.f64(kExpectedRunTime);
    run.filterMassPrecision = header.i32(kFilterMassPrecision);
    run.statusLogCount = header.i32(kStatusLogCount);
    run.tuneRecordCount = header.i32(kTuneRecordCount);
    // A u32 is widened into the signed field so both forms share it; only the 64-bit value can
    // come out negative.
    run.statusLogAddress =
        layout.addresses64 ? header.i64(kStatusLog64) : std::int64_t{header.u32(kStatusLog32)};
    // The block starts after the full run header, 7576 bytes in the 64-bit form, more than the
    // 7464 bytes this reader takes.
    run.instrumentDataAddress =
        address + (layout.addresses64 ? kFullSize64BitForm : kFullSize32BitForm);
    // In the 64-bit form the recorded address lies at 7472, past the view of runHeaderSize bytes,
    // so it is read from the whole file at address + 7472.
    run.recordedAddress = layout.addresses64
        ? static_cast<std::uint64_t>(file.i64(address + kControllerCopyAddress64))
        : header.u32(kOwnAddress32);
    return run;
}

namespace {

InstrumentData readInstrumentData(ByteCursor& cursor)
{
    // Skips the fixed 12 bytes, then reads eight PStrings in order, each moving the cursor past
    // its string.
    cursor.skip(kInstrumentDataFixedSize, "instrument data");
    InstrumentData data;
    data.name = cursor.pstring("instrument name");
    data.model = cursor.pstring("instrument model");
    data.serialNumber = cursor.pstring("instrument serial number");
    data.softwareVersion = cursor.pstring("instrument software version");
    data.hardwareVersion = cursor.pstring("instrument hardware version");
    data.flags = cursor.pstring("instrument flags");
    data.axisLabelX = cursor.pstring("instrument x axis label");
    data.axisLabelY = cursor.pstring("instrument y axis label");
    return data;
}

} // namespace

InstrumentData readInstrumentData(ByteView file, std::uint64_t address)
{
    ByteCursor cursor(file, address);
    return readInstrumentData(cursor);
}

// Parses and discards the block so that the cursor's position afterward marks where it ends.
std::uint64_t instrumentDataEnd(ByteView file, std::uint64_t address)
{
    ByteCursor cursor(file, address);
    readInstrumentData(cursor);
    return cursor.position();
}

} // namespace corvane::rawfile
