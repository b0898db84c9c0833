#include "rawfile/rawfile.h"

#include "rawfile/cursor.h"
#include "rawfile/fileheader.h"
#include "rawfile/filtertext.h"
#include "rawfile/rawerrors.h"
#include "rawfile/runlogs.h"
#include "rawfile/scanerrors.h"
#include "rawfile/sharedcalibration.h"
#include "rawfile/trailerlabels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane::rawfile {
namespace {

// Scan index entry fields.
constexpr std::uint64_t kEntryPacketOffset32 = 0;
constexpr std::uint64_t kEntryEventNumber = 8;
constexpr std::uint64_t kEntrySegmentNumber = 10;
constexpr std::uint64_t kEntryScanNumber = 12;
constexpr std::uint64_t kEntryPacketType = 16;
constexpr std::uint64_t kEntryPacketSize = 20;
constexpr std::uint64_t kEntryStartTime = 24;
constexpr std::uint64_t kEntryTic = 32;
constexpr std::uint64_t kEntryBasePeakIntensity = 40;
constexpr std::uint64_t kEntryBasePeakMass = 48;
constexpr std::uint64_t kEntryLowMass = 56;
constexpr std::uint64_t kEntryHighMass = 64;
constexpr std::uint64_t kEntryPacketOffset64 = 72;

// Scan event preamble bytes.
constexpr std::uint64_t kPreambleScanData = 5;
constexpr std::uint64_t kPreambleMsOrder = 6;
constexpr std::uint8_t kProfileData = 1;
// Larger packets (a damaged size, in practice: real ones are far smaller)
// are read through the mapping, which touches only what the decoder reads;
// a copy would be kept by its thread for the thread's life.
constexpr std::uint64_t kLargestCopiedPacket = 16u << 20;

// The integer types' display precision is reported as 0, whatever the file
// stores; strings report their size and reals their precision as stored.
std::uint32_t reportedLength(const GenericField& field)
{
    switch (field.type) {
    case GenericType::Float:
    case GenericType::Double:
    case GenericType::CharString:
    case GenericType::WCharString: return field.length;
    default: return 0;
    }
}

// True when every byte is zero: what a structure looks like where a copy
// that is still running (or preallocated) has not written it yet.
bool isBlank(ByteView bytes)
{
    static constexpr std::uint8_t kZeros[4096] = {};
    for (std::uint64_t at = 0; at < bytes.size();) {
        const std::uint64_t length = std::min<std::uint64_t>(sizeof kZeros, bytes.size() - at);
        if (std::memcmp(bytes.data() + at, kZeros, static_cast<std::size_t>(length)) != 0)
            return false;
        at += length;
    }
    return true;
}

// What a charge state can be: 0 (not determined) to the highest charge any
// instrument assigns; past it a value is not a charge but damage.
constexpr double kHighestCharge = 100;
// A precursor m/z is 0 or -1 (not determined) or an ion's: at least a
// proton's (about 1.007) and within what any instrument measures.
constexpr double kLowestMz = 1;
constexpr double kHighestMz = 1e6;

// Why a trailer value cannot be what its field says, in words; empty when
// it can. A real of the record that is not a normal number (a NaN, an
// infinity, a value so small that its exponent bits are all zero) is never
// an instrument's reading: it is bytes of something else, or a record cut
// inside the value.
std::string shortText(double number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    // The shortest of the forms that read back as the number.
    for (int digits = 1; digits < 17; ++digits) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, number);
        if (std::strtod(shorter, nullptr) == number)
            return shorter;
    }
    return text;
}

std::string implausibleTrailerValue(const GenericField& field, const TypedValue& value)
{
    double number = 0;
    switch (field.type) {
    case GenericType::TrueFalse:
    case GenericType::YesNo:
    case GenericType::OnOff: return {}; // checked on the byte: decode() makes it a bool
    case GenericType::Float: number = std::get<float>(value.value); break;
    case GenericType::Double: number = std::get<double>(value.value); break;
    case GenericType::Char: number = std::get<std::int8_t>(value.value); break;
    case GenericType::UChar: number = std::get<std::uint8_t>(value.value); break;
    case GenericType::Short: number = std::get<std::int16_t>(value.value); break;
    case GenericType::UShort: number = std::get<std::uint16_t>(value.value); break;
    case GenericType::Long: number = std::get<std::int32_t>(value.value); break;
    case GenericType::ULong: number = std::get<std::uint32_t>(value.value); break;
    default: return {};
    }
    const bool real = field.type == GenericType::Float || field.type == GenericType::Double;
    if (real && number != 0 && !std::isnormal(number))
        return "holds " + shortText(number) + ", not a number an instrument records";
    if (field.label == trailer::kChargeStateLabel && (number < 0 || number > kHighestCharge))
        return "holds " + shortText(number) + ", not a charge state";
    if (field.label == trailer::kMonoisotopicMzLabel && number != 0 && number != -1
        && (number < kLowestMz || number > kHighestMz))
        return "holds " + shortText(number) + ", not an m/z";
    return {};
}

bool productFits(std::uint64_t count, std::uint64_t size, std::uint64_t& product)
{
    if (size != 0 && count > UINT64_MAX / size)
        return false;
    product = count * size;
    return true;
}

} // namespace

RawFile RawFile::open(const std::string& utf8Path)
{
    auto mapping = std::make_unique<MappedFile>(utf8Path);
    const ByteView bytes = mapping->bytes();
    return RawFile(bytes, std::move(mapping));
}

RawFile RawFile::fromBytes(ByteView bytes)
{
    return RawFile(bytes, nullptr);
}

RawFile::RawFile(ByteView bytes, std::unique_ptr<MappedFile> mapping)
    : mapping_(std::move(mapping)), file_(bytes)
{
    guarded([this] { readStructures(); });
}

template <typename Read>
auto RawFile::guarded(Read&& read) const -> decltype(read())
{
    if (!mapping_)
        return read();
    // Whatever read() made of bytes that were not the file's (zeros after a
    // fault, another file's after a rewrite), a result or a failure, the
    // change is the failure to report.
    const auto readChecked = [&]() -> decltype(read()) {
        try {
            return read();
        } catch (...) {
            mapping_->checkIntact();
            throw;
        }
    };
    if constexpr (std::is_void_v<decltype(read())>) {
        readChecked();
        mapping_->checkIntact();
    } else {
        auto result = readChecked();
        mapping_->checkIntact();
        return result;
    }
}

void RawFile::checkUnchanged() const
{
    if (mapping_)
        mapping_->checkUnchanged();
}

void RawFile::forEachBlock(const std::function<void(ByteView)>& consume) const
{
    guarded([&] {
        for (std::uint64_t at = 0; at < file_.size(); at += kBlockSize) {
            const std::uint64_t length = std::min(kBlockSize, file_.size() - at);
            consume(file_.sub(at, length, "the file"));
            if (mapping_)
                mapping_->noteRead(length);
        }
    });
}

void RawFile::readStructures()
{
    layout_ = readFileHeader(file_);
    runHeaderAddress_ = msRunHeaderAddress(file_, rawFileInfoAddress(file_, layout_), layout_);
    run_ = readRunHeader(file_, runHeaderAddress_, layout_);
    checkRunHeaderWritten();
    scanCount_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(run_.lastScan)
                                            - static_cast<std::int64_t>(run_.firstScan) + 1);
    // A run without scans has nothing to read per scan, but its trailer-extra
    // header still declares the fields, as the vendor's library lists them.
    if (scanCount_ == 0) {
        readEventHierarchyAndTrailerHeader();
        return;
    }
    readScanIndex();
    checkScanCounts();
    readEventHierarchyAndTrailerHeader();
    const std::uint64_t eventsEnd = readPerScanEvents();
    checkTrailerRecords();
    checkLastTrailerRecordWritten();
    // After the checks for a copy still being written, whose zeros would
    // otherwise end the events early and show here as damage.
    checkEventStreamEnd(eventsEnd);
    checkTrailerValues();
}

void RawFile::checkRunHeaderWritten() const
{
    // Every run header records its own address (the controller table
    // leads there, so it cannot be 0, the file header's address).
    if (run_.recordedAddress == 0)
        throw IncompleteFile("the MS controller's run header is blank");
}

void RawFile::readScanIndex()
{
    std::uint64_t bytes = 0;
    if (!productFits(scanCount_, layout_.scanIndexEntrySize, bytes)
        || !file_.contains(run_.scanIndexAddress, bytes))
        throw FormatError("the scan index (" + std::to_string(scanCount_) + " entries at offset "
                              + std::to_string(run_.scanIndexAddress) + ") lies outside the file",
                          run_.scanIndexAddress);
    // An entry holds the scan's number, time and packet: never all zeros.
    if (isBlank(indexEntry(scanCount_ - 1)))
        throw IncompleteFile("the scan index's last entry is blank");
    if (layout_.verified)
        return;
    // With an inferred entry size, a wrong size shows as scan numbers that do
    // not count up from the first scan.
    for (std::uint64_t i = 0; i < scanCount_; ++i) {
        const std::int64_t expected =
            static_cast<std::int64_t>(run_.firstScan) + static_cast<std::int64_t>(i);
        const std::int32_t stored = indexEntry(i).i32(kEntryScanNumber);
        if (stored != expected)
            throw FormatError("scan index entry " + std::to_string(i) + " holds scan "
                              + std::to_string(stored) + " instead of " + std::to_string(expected)
                              + " (format version " + std::to_string(layout_.version) + ")");
    }
}

void RawFile::checkScanCounts() const
{
    // The run header gives the run's scans three times over besides its
    // first and last scan numbers: the per-scan events (0 where templates
    // serve), the trailer-extra records (0 where there are none) and the
    // scan numbers in the index's first and last entries. A damaged number
    // would otherwise make a run of 62 scans out of one of 574, silently.
    // Fewer events or records than scans is no such loss: each scan without
    // one fails when it is read, naming what it lacks.
    const std::string run = "the run header's scans " + std::to_string(run_.firstScan) + " to "
        + std::to_string(run_.lastScan) + " (" + std::to_string(scanCount_) + ")";
    const auto checkCount = [&](std::int32_t count, const char* what) {
        if (static_cast<std::uint64_t>(count) > scanCount_)
            throw FormatError(run + " are fewer than its " + std::to_string(count) + " " + what);
    };
    checkCount(run_.scanEventCount, "per-scan scan events");
    checkCount(run_.trailerCount, "trailer-extra records");
    const std::int32_t first = indexEntry(0).i32(kEntryScanNumber);
    const std::int32_t last = indexEntry(scanCount_ - 1).i32(kEntryScanNumber);
    if (first != run_.firstScan || last != run_.lastScan)
        throw FormatError(run + " disagree with the scan index, whose entries hold scans "
                          + std::to_string(first) + " to " + std::to_string(last));
}

void RawFile::readEventHierarchyAndTrailerHeader()
{
    // No address leads to the trailer-extra header: it follows the error log
    // and the scan-event hierarchy. The error log's leading word is not a
    // reliable count; the run header's count is.
    ByteCursor cursor(file_, run_.errorLogAddress);
    readErrorLog(cursor, run_.errorLogCount);
    templates_ = readEventHierarchy(cursor, layout_);
    trailerHeader_ = GenericDataHeader::read(cursor);
    tuneHeaderAddress_ = cursor.position(); // the tune data's header follows
}

std::uint64_t RawFile::readPerScanEvents()
{
    // Every scan takes a template of the hierarchy: the stream holds only
    // its leading word.
    if (run_.scanEventCount == 0)
        return run_.scanEventsAddress + 4;
    const auto stored = static_cast<std::uint64_t>(run_.scanEventCount);
    // Only the scans' own events are needed; with an inferred layout every
    // stored event is read, so that the stream's end can be checked.
    const std::uint64_t needed = stored < scanCount_ ? stored : scanCount_;
    const std::uint64_t toRead = layout_.verified ? needed : stored;
    // The leading word is a count in some versions and 0 in others.
    ByteCursor cursor(file_, run_.scanEventsAddress);
    cursor.skip(4, "per-scan scan events");
    eventStarts_.reserve(static_cast<std::size_t>(needed)); // bounded by the checked scan index
    CalibrationSharing sharing;
    std::uint64_t lastStart = cursor.position();
    for (std::uint64_t i = 0; i < toRead; ++i) {
        ScanEventView event;
        try {
            event = parseScanEvent(file_, cursor.position(), layout_);
        } catch (const FormatError& error) {
            const std::int64_t scan =
                static_cast<std::int64_t>(run_.firstScan) + static_cast<std::int64_t>(i);
            throw FormatError("scan event " + std::to_string(i) + " (of scan "
                                  + std::to_string(scan) + "): " + error.what(),
                              error.offset(), static_cast<std::int32_t>(scan));
        }
        if (i < needed) {
            eventStarts_.push_back(event.start);
            sharing.add(file_, event);
        }
        lastStart = event.start;
        cursor.skip(event.end - event.start, "per-scan scan events");
        if (mapping_) // a run of a million scans touches tens of MB here
            mapping_->noteRead(event.end - event.start);
    }
    // A written event's preamble starts with its valid byte, 1.
    if (toRead > 0
        && isBlank(file_.sub(lastStart, layout_.scanEventPreambleSize, "scan event preamble")))
        throw IncompleteFile("the last per-scan scan event is blank");
    calibrationSources_ = sharing.take();
    return cursor.position();
}

void RawFile::checkEventStreamEnd(std::uint64_t end) const
{
    // The trailer-extra records follow the per-scan events in every layout:
    // a trailer address elsewhere would read other bytes as the scans'
    // values. With an inferred layout a mismatch may also be the layout's.
    // Where the file holds fewer events than scans (the rest have none),
    // the stream ends short of them, as its count says.
    const auto events = static_cast<std::uint64_t>(run_.scanEventCount);
    const bool allEvents = events == 0 || events == scanCount_;
    if ((allEvents || !layout_.verified) && run_.trailerCount > 0 && end != run_.trailerAddress)
        throw FormatError("the per-scan scan events end at offset " + std::to_string(end)
                              + ", not where the trailer-extra records begin ("
                              + std::to_string(run_.trailerAddress) + "), in format version "
                              + std::to_string(layout_.version),
                          end);
}

void RawFile::checkTrailerRecords() const
{
    std::uint64_t bytes = 0;
    if (!productFits(static_cast<std::uint64_t>(run_.trailerCount), trailerHeader_.recordSize(),
                     bytes)
        || !file_.contains(run_.trailerAddress, bytes))
        throw FormatError("the trailer-extra records (" + std::to_string(run_.trailerCount) + " of "
                              + std::to_string(trailerHeader_.recordSize()) + " bytes at offset "
                              + std::to_string(run_.trailerAddress) + ") lie outside the file",
                          run_.trailerAddress);
}

void RawFile::checkLastTrailerRecordWritten() const
{
    // Each record holds the instrument's values for its scan; no scan of any
    // file seen has them all zero. A blank last record is taken as not yet
    // written only when everything after it is blank too, as it is in a copy
    // that has not got that far: a blank record followed by another
    // controller's data is left to be read as it is.
    const std::uint64_t size = trailerHeader_.recordSize();
    if (run_.trailerCount == 0 || size == 0)
        return;
    const std::uint64_t last =
        run_.trailerAddress + static_cast<std::uint64_t>(run_.trailerCount - 1) * size;
    if (isBlank(file_.sub(last, size, "trailer-extra record"))
        && isBlank(file_.from(last + size, "the end of the file")))
        throw IncompleteFile(
            "the last trailer-extra record is blank, and so is the rest of the file");
}

bool RawFile::cutInside(ByteView field, std::uint64_t fieldStart) const
{
    std::uint64_t written = field.size();
    while (written > 0 && field.u8(written - 1) == 0)
        --written;
    return written < field.size()
        && isBlank(file_.from(fieldStart + written, "the end of the file"));
}

void RawFile::checkTrailerValues() const
{
    const std::uint64_t size = trailerHeader_.recordSize();
    if (size == 0)
        return;
    const auto records = static_cast<std::uint64_t>(run_.trailerCount);
    for (std::uint64_t i = 0; i < records; ++i) {
        const std::uint64_t start = run_.trailerAddress + i * size;
        const ByteView record = file_.sub(start, size, "trailer-extra record");
        if (mapping_) // as every scan's record is read: bounds the resident pages
            mapping_->noteRead(size);
        for (const GenericField& field : trailerHeader_.fields()) {
            const ByteView bytes = record.sub(field.offset, field.size, "trailer-extra field");
            std::string problem;
            const bool flag = field.type == GenericType::TrueFalse
                || field.type == GenericType::YesNo || field.type == GenericType::OnOff;
            if (flag && bytes.u8(0) > 1)
                problem = "holds " + std::to_string(bytes.u8(0)) + ", not a yes or no";
            else
                problem = implausibleTrailerValue(field, GenericDataHeader::decode(record, field));
            if (problem.empty())
                continue;
            const std::int64_t scan =
                static_cast<std::int64_t>(run_.firstScan) + static_cast<std::int64_t>(i);
            const std::string where = "the trailer-extra record of scan " + std::to_string(scan)
                + ": \"" + field.label + "\" " + problem;
            // The last record cut inside a value by a copy that has not got
            // further: the rest of the file is still zeros.
            if (i + 1 == records && cutInside(bytes, start + field.offset))
                throw IncompleteFile(where);
            throw FormatError(where, start + field.offset, static_cast<std::int32_t>(scan));
        }
    }
}

std::uint64_t RawFile::entryIndex(std::int32_t scan) const
{
    const std::int64_t i =
        static_cast<std::int64_t>(scan) - static_cast<std::int64_t>(run_.firstScan);
    if (i < 0 || static_cast<std::uint64_t>(i) >= scanCount_) {
        const std::string name = "scan " + std::to_string(scan);
        if (scanCount_ == 0)
            throw InvalidRequest(name + " is outside the run, which has no scans");
        throw InvalidRequest(name + " is outside the run (scans " + std::to_string(run_.firstScan)
                             + " to " + std::to_string(run_.lastScan) + ")");
    }
    return static_cast<std::uint64_t>(i);
}

template <typename Read>
auto RawFile::perScan(std::int32_t scan, Read&& read) const -> decltype(read(std::uint64_t{}))
{
    const std::uint64_t i = entryIndex(scan);
    // Index entries, events and trailer records count too: a pass over a
    // run that reads no packets (a survey of its scans) touches them all.
    if (mapping_)
        mapping_->noteRead(0);
    // The scan named outside the guard, so that a change of the file found
    // after the read is this scan's failure too.
    return detail::namingScan(scan, [&] { return guarded([&] { return read(i); }); });
}

PacketBytes RawFile::packetBytes() const
{
    if (!mapping_)
        return {};

    return [this](ByteView inFile) {
        if (inFile.size() > kLargestCopiedPacket)
            return inFile;
        // One buffer per thread: several threads may read one RawFile at
        // once, and each decodes its packet before it reads the next.
        thread_local std::vector<std::uint8_t> buffer;
        return mapping_->copyOut(inFile, buffer);
    };
}

std::uint64_t RawFile::mappedBytes(std::uint64_t packetSize) const noexcept
{
    return packetSize > kLargestCopiedPacket ? packetSize : 0;
}

ByteView RawFile::indexEntry(std::uint64_t i) const
{
    return file_.sub(run_.scanIndexAddress + i * layout_.scanIndexEntrySize,
                     layout_.scanIndexEntrySize, "scan index entry");
}

ScanEventView RawFile::scanEventAt(std::uint64_t i) const
{
    std::uint64_t start = 0;
    if (run_.scanEventCount > 0) {
        if (i >= eventStarts_.size())
            throw FormatError("no scan event (the file has " + std::to_string(run_.scanEventCount)
                              + " per-scan events)");
        start = eventStarts_[i];
    } else {
        // Without per-scan events the index entry names the scan's template.
        const ByteView entry = indexEntry(i);
        const std::uint16_t segment = entry.u16(kEntrySegmentNumber);
        const std::uint16_t event = entry.u16(kEntryEventNumber);
        if (segment >= templates_.size() || event >= templates_[segment].size())
            throw FormatError("no scan event (segment " + std::to_string(segment) + ", event "
                              + std::to_string(event) + " is not in the scan-event hierarchy)");
        start = templates_[segment][event];
    }
    return parseScanEvent(file_, start, layout_);
}

std::int32_t RawFile::msOrder(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) {
        return static_cast<std::int32_t>(
            static_cast<std::int8_t>(preambleByte(file_, scanEventAt(i), kPreambleMsOrder)));
    });
}

double RawFile::retentionTime(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) { return indexEntry(i).f64(kEntryStartTime); });
}

bool RawFile::isProfile(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) {
        return preambleByte(file_, scanEventAt(i), kPreambleScanData) == kProfileData;
    });
}

std::uint32_t RawFile::reactionCount(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) { return scanEventAt(i).reactionCount; });
}

Reaction RawFile::reaction(std::int32_t scan, std::int32_t reactionIndex) const
{
    return perScan(scan, [&](std::uint64_t i) {
        const ScanEventView event = scanEventAt(i);
        if (reactionIndex < 0 || static_cast<std::uint32_t>(reactionIndex) >= event.reactionCount)
            throw InvalidRequest("no reaction " + std::to_string(reactionIndex) + " (the scan has "
                                 + std::to_string(event.reactionCount) + ")");
        return readReaction(file_, event, static_cast<std::uint32_t>(reactionIndex), layout_);
    });
}

std::int32_t RawFile::activationType(std::int32_t scan, std::int32_t reactionIndex) const
{
    return reaction(scan, reactionIndex).activationCode();
}

double RawFile::precursorMass(std::int32_t scan, std::int32_t reactionIndex) const
{
    return reaction(scan, reactionIndex).precursorMass;
}

std::optional<TypedValue> RawFile::trailerValue(std::int32_t scan, std::string_view label) const
{
    return perScan(scan, [&](std::uint64_t i) -> std::optional<TypedValue> {
        const GenericField* field = trailerHeader_.find(label);
        if (!field)
            return std::nullopt;
        if (i >= static_cast<std::uint64_t>(run_.trailerCount))
            throw FormatError("no trailer-extra record (the file has "
                              + std::to_string(run_.trailerCount) + ")");
        const ByteView record = file_.sub(run_.trailerAddress + i * trailerHeader_.recordSize(),
                                          trailerHeader_.recordSize(), "trailer-extra record");
        return GenericDataHeader::decode(record, *field);
    });
}

std::vector<double> RawFile::calibration(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) { return readCalibration(file_, scanEventAt(i)); });
}

PacketLocation RawFile::packetLocationAt(std::uint64_t i) const
{
    const ByteView entry = indexEntry(i);
    PacketLocation where;
    where.packetType = entry.u32(kEntryPacketType);
    where.packetSize = entry.u32(kEntryPacketSize);
    if (layout_.addresses64) {
        const std::int64_t offset = entry.i64(kEntryPacketOffset64);
        if (offset < 0)
            throw FormatError("the packet offset is negative (" + std::to_string(offset) + ")",
                              entry.fileOffset() + kEntryPacketOffset64);
        where.packetOffset = static_cast<std::uint64_t>(offset);
    } else {
        where.packetOffset = entry.u32(kEntryPacketOffset32);
    }
    return where;
}

PacketLocation RawFile::packetLocation(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) { return packetLocationAt(i); });
}

void RawFile::massList(std::int32_t scan, std::vector<double>& out,
                       const PointRequest& request) const
{
    out.clear();
    if (request.flags)
        request.flags->clear();
    try {
        perScan(scan, [&](std::uint64_t i) {
            const PacketLocation where = packetLocationAt(i);
            const std::uint64_t source = calibrationSources_.empty() ? i : calibrationSources_[i];
            const std::vector<double> coefficients = readCalibration(file_, scanEventAt(source));
            if (run_.dataAddress > file_.size())
                throw FormatError("the data packets address lies outside the file");
            // A packet that does not add up is told at its start.
            detail::locatingAt(run_.dataAddress + where.packetOffset, [&] {
                decodeMassList(file_, run_.dataAddress, where, coefficients, out, request,
                               packetBytes());
            });
            if (mapping_) // bounds the resident pages of a long pass
                mapping_->noteRead(mappedBytes(where.packetSize));
        });
    } catch (...) {
        out.clear(); // no partial list
        if (request.flags)
            request.flags->clear();
        throw;
    }
}

StatusLog RawFile::statusLog() const
{
    return guarded([&] { return readStatusLog(file_, run_); });
}

TuneData RawFile::tuneData() const
{
    return guarded([&] { return readTuneData(file_, run_, tuneHeaderAddress_); });
}

std::vector<ErrorLogEntry> RawFile::errorLog() const
{
    return guarded([&] { return readErrorLog(file_, run_); });
}

std::int64_t RawFile::creationTicks() const
{
    return guarded([&] { return readFileCreation(file_).ticks; });
}

std::string RawFile::creatorId() const
{
    return guarded([&] { return readFileCreation(file_).creatorId; });
}

InstrumentData RawFile::instrumentData() const
{
    return guarded([&] { return readInstrumentData(file_, run_.instrumentDataAddress); });
}

RunInfo RawFile::runInfo() const
{
    RunInfo info;
    info.firstScan = run_.firstScan;
    info.lastScan = run_.lastScan;
    info.startTime = run_.startTime;
    info.endTime = run_.endTime;
    info.lowMass = run_.lowMass;
    info.highMass = run_.highMass;
    info.massResolution = run_.massResolution;
    info.maxIntegratedIntensity = run_.maxIntegratedIntensity;
    info.expectedRunTime = run_.expectedRunTime;
    info.filterMassPrecision = run_.filterMassPrecision;
    return info;
}

std::map<std::int32_t, std::uint64_t> RawFile::scanCountsByMsOrder() const
{
    std::map<std::int32_t, std::uint64_t> counts;
    for (std::uint64_t i = 0; i < scanCount_; ++i) {
        const auto scan = static_cast<std::int32_t>(static_cast<std::int64_t>(run_.firstScan)
                                                    + static_cast<std::int64_t>(i));
        ++counts[msOrder(scan)];
    }
    return counts;
}

std::vector<TrailerField> RawFile::trailerHeader() const
{
    std::vector<TrailerField> header;
    header.reserve(trailerHeader_.fields().size());
    for (const GenericField& field : trailerHeader_.fields()) {
        TrailerField out;
        out.label = field.label;
        out.type = static_cast<std::uint32_t>(field.type);
        out.lengthOrPrecision = reportedLength(field);
        header.push_back(std::move(out));
    }
    return header;
}

ScanEvent RawFile::scanEvent(std::int32_t scan) const
{
    return perScan(
        scan, [&](std::uint64_t i) { return decodeScanEvent(file_, scanEventAt(i), layout_); });
}

ScanEvent RawFile::scanEventPreamble(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) {
        return decodeScanEventPreamble(file_, scanEventAt(i), layout_);
    });
}

ScanEventView RawFile::scanEventLocation(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) { return scanEventAt(i); });
}

ScanStatistics RawFile::scanStatistics(std::int32_t scan) const
{
    return perScan(scan, [&](std::uint64_t i) {
        const ByteView entry = indexEntry(i);
        ScanStatistics stats;
        stats.startTime = entry.f64(kEntryStartTime);
        stats.tic = entry.f64(kEntryTic);
        stats.basePeakIntensity = entry.f64(kEntryBasePeakIntensity);
        stats.basePeakMass = entry.f64(kEntryBasePeakMass);
        stats.lowMass = entry.f64(kEntryLowMass);
        stats.highMass = entry.f64(kEntryHighMass);
        stats.packetType = entry.u32(kEntryPacketType);
        return stats;
    });
}

std::string RawFile::filterText(std::int32_t scan) const
{
    return filterText(scan, scanEvent(scan));
}

std::string RawFile::filterText(std::int32_t scan, const ScanEvent& event) const
{
    return detail::namingScan(scan,
                              [&] { return formatFilterText(event, run_.filterMassPrecision); });
}

bool RawFile::centroidStream(std::int32_t scan, std::vector<double>& out,
                             const PointRequest& request) const
{
    const auto clearAll = [&] {
        out.clear();
        if (request.flags)
            request.flags->clear();
        if (request.details)
            request.details->clear();
    };
    clearAll();
    try {
        return perScan(scan, [&](std::uint64_t i) {
            if (run_.dataAddress > file_.size())
                throw FormatError("the data packets address lies outside the file");
            const PacketLocation where = packetLocationAt(i);
            const bool found = detail::locatingAt(run_.dataAddress + where.packetOffset, [&] {
                return decodeCentroidStream(file_, run_.dataAddress, where, out, request,
                                            packetBytes());
            });
            if (mapping_) // bounds the resident pages of a long pass
                mapping_->noteRead(mappedBytes(where.packetSize));
            return found;
        });
    } catch (...) {
        clearAll();
        throw;
    }
}

} // namespace corvane::rawfile
