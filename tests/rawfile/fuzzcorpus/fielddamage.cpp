/*
 * Writes single-field damage into a .RAW image in place. Each position comes from opening the
 * image with the reader and asking it where the run header, the trailer-extra records and the data
 * packets lie. Every function reopens the bytes as they stand, so earlier damage moves where later
 * damage lands, and an image the reader refuses makes the call throw. openTimeFieldDamages
 * packages five of these as named lambdas for the corpus writer and the tests.
 */
#include "tests/rawfile/fuzzcorpus/fielddamage.h"

#include "rawfile/layout.h"
#include "rawfile/rawfile.h"
#include "rawfile/trailerlabels.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvane::test {
namespace {

using rawfile::GenericType;
using rawfile::RawFile;

// Run header fields (docs/raw-format-notes.md).
constexpr std::uint64_t kLastScan = 12;
// Offsets inside the run header of the trailer-extra address: a u32 in the 32-bit layout, an i64
// in the 64-bit one, the same places the synthetic writer fills.
constexpr std::uint64_t kTrailer32 = 7372;
constexpr std::uint64_t kTrailer64 = 7456;

RawFile opened(const Bytes& bytes)
{
    // The view points into `bytes`, so the RawFile is used only while the vector is alive and
    // unchanged.
    return RawFile::fromBytes(rawfile::ByteView(bytes.data(), bytes.size()));
}

template <typename T>
void store(Bytes& bytes, std::uint64_t offset, T value)
{
    // Testing offset first keeps bytes.size() - offset from wrapping, so an offset past the end
    // throws instead of writing.
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("damage outside the file");
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

const rawfile::GenericField& fieldOf(const RawFile& file, const std::string& label)
{
    for (const rawfile::GenericField& field : file.trailerFields())
        if (field.label == label)
            return field;
    throw std::runtime_error("no trailer-extra field \"" + label + "\"");
}

void storeAs(Bytes& bytes, std::uint64_t at, GenericType type, double value)
{
    switch (type) {
    case GenericType::Char:
    // The double is narrowed to the field's stored width; signed and unsigned variants share one
    // case because only the bytes matter.
    case GenericType::UChar: store(bytes, at, static_cast<std::uint8_t>(value)); break;
    case GenericType::Short:
    case GenericType::UShort: store(bytes, at, static_cast<std::uint16_t>(value)); break;
    case GenericType::Long:
    case GenericType::ULong: store(bytes, at, static_cast<std::uint32_t>(value)); break;
    case GenericType::Float: store(bytes, at, static_cast<float>(value)); break;
    case GenericType::Double: store(bytes, at, value); break;
    default: throw std::runtime_error("not a numeric trailer-extra field");
    }
}

} // namespace

std::uint64_t trailerFieldOffset(const Bytes& bytes, std::int32_t scan, const std::string& label)
{
    const RawFile file = opened(bytes);
    // Records are taken to be packed back to back from the first scan, with a record size equal to
    // the end of the furthest field. Example: trailer address A, first scan 1, record size 49 and
    // a field at offset 2 put scan 3's value at A + 98 + 2.
    std::uint64_t recordSize = 0;
    for (const rawfile::GenericField& field : file.trailerFields())
        recordSize = std::max(recordSize, field.offset + field.size);
    return file.runHeader().trailerAddress
        + static_cast<std::uint64_t>(scan - file.firstScan()) * recordSize
        + fieldOf(file, label).offset;
}

void setLastScan(Bytes& bytes, std::int32_t lastScan)
{
    store(bytes, opened(bytes).runHeaderAddress() + kLastScan, lastScan);
}

void moveTrailerAddress(Bytes& bytes, std::int64_t by)
{
    const RawFile file = opened(bytes);
    // The shift is done in signed 64-bit arithmetic and only then stored at the layout's width.
    const auto moved = static_cast<std::int64_t>(file.runHeader().trailerAddress) + by;
    if (rawfile::layoutForVersion(file.formatVersion()).addresses64)
        store(bytes, file.runHeaderAddress() + kTrailer64, moved);
    else
        store(bytes, file.runHeaderAddress() + kTrailer32, static_cast<std::uint32_t>(moved));
}

void setTrailerValue(Bytes& bytes, std::int32_t scan, const std::string& label, double value)
{
    // The field type comes from the reader's field list; trailerFieldOffset then reopens the image
    // to place the value.
    const GenericType type = fieldOf(opened(bytes), label).type;
    storeAs(bytes, trailerFieldOffset(bytes, scan, label), type, value);
}

void cutInsideLastTrailerValue(Bytes& bytes, const std::string& label, double value)
{
    const RawFile file = opened(bytes);
    const rawfile::GenericField& field = fieldOf(file, label);
    const std::uint64_t at = trailerFieldOffset(bytes, file.lastScan(), label);
    storeAs(bytes, at, field.type, value);
    // Zeros begin halfway into the field. For an 8-byte double written at `at`, bytes at+4 to the
    // end of the image (every later record and whatever follows) become 0, while the low four
    // bytes keep the new value.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + field.size / 2), bytes.end(), 0);
}

void overwritePacket(Bytes& bytes, std::int32_t scan)
{
    const RawFile file = opened(bytes);
    const std::uint64_t start =
        file.runHeader().dataAddress + file.packetLocation(scan).packetOffset;
    // A packet starting beyond the image throws. Otherwise at most 64 bytes are overwritten, fewer
    // when the packet lies near the end.
    if (start >= bytes.size())
        throw std::out_of_range("the packet lies outside the file");
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                std::min<std::uint64_t>(64, bytes.size() - start), 0xFF);
}

std::vector<FieldDamage> openTimeFieldDamages(std::int32_t firstScan, std::int32_t lastScan)
{
    using namespace rawfile::trailer;
    // For scans 1 to 9 the middle is 5. It is captured by value, so the lambdas stay usable after
    // this function returns.
    const std::int32_t middle = firstScan + (lastScan - firstScan) / 2;
    return {
        {"last-scan-cut-short", [=](Bytes& b) { setLastScan(b, middle); }, false},
        {"trailer-address-moved", [](Bytes& b) { moveTrailerAddress(b, -3); }, false},
        {"charge-8192", [=](Bytes& b) { setTrailerValue(b, middle, kChargeStateLabel, 8192); },
         false},
        {"precursor-mz-tiny",
         [=](Bytes& b) { setTrailerValue(b, middle, kMonoisotopicMzLabel, 1.5e-154); }, false},
        {"cut-inside-last-mz",
         [](Bytes& b) { cutInsideLastTrailerValue(b, kMonoisotopicMzLabel, 445.12); }, true},
    };
}

} // namespace corvane::test
