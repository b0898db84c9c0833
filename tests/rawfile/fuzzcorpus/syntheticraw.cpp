/*
 * Builds synthetic .RAW images byte by byte for the reader's tests and the fuzzer's seed corpus,
 * from its own copy of the format's layouts rather than the parser's. An Image grows at its end
 * and is patched where an address becomes known only after later blocks are placed. buildRawFile
 * writes, in order, the file header, sequence row, RawFileInfo, scan packets, run header,
 * instrument data, status and error logs, event templates, generic headers, scan index, per-scan
 * events and trailer records, then patches the controller table and run-header addresses.
 * writeLargeRawFile streams the same version-66 layout to disk, computing the later addresses from
 * the scan count in advance. scans() and eventCases() are static tables of scan content, and
 * corpus() pairs each built file with the outcome the reader should report.
 */
#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>
#include <string_view>

namespace corvane::test::synthetic {
namespace {

// The version-dependent sizes, written down here from the format's tables
// rather than taken from the parser, so that the files test the parser.
struct Layout {
    std::uint32_t version;
    // Sequence rows of version 60 on carry 15 more strings after their fixed part.
    bool seqRowExtraStrings;
    std::size_t rawFileInfoSize;
    // True from version 64: addresses are 64-bit, the run header is kRunHeaderSize64 long and the
    // controller table moves to RawFileInfo + 816.
    bool addresses64;
    std::size_t indexEntrySize;
    std::size_t preambleSize;
    // Bytes per reaction: 32 holds masses, energy and word; 48 adds the precursor range; 56 adds
    // one more f64.
    std::size_t reactionSize;
    // From version 65 each scan event ends with a name string.
    bool eventName;
};

Layout layoutOf(std::uint32_t v)
{
    // Worked through for two versions: 57 gives no extra strings, 804-byte info, 32-bit addresses,
    // 72-byte index entries, an 80-byte preamble and 32-byte reactions. 64 gives extra strings,
    // 1840, 64-bit, 80, 128 and 32. Neither has event names.
    return Layout{v,
                  v >= 60,
                  std::size_t(v < 64        ? 804
                                  : v == 64 ? 1840
                                            : 1856),
                  v >= 64,
                  std::size_t(v < 64        ? 72
                                  : v == 64 ? 80
                                            : 88),
                  std::size_t(v <= 61       ? 80
                                  : v == 62 ? 120
                                  : v <= 64 ? 128
                                            : 136),
                  std::size_t(v <= 64       ? 32
                                  : v == 65 ? 48
                                            : 56),
                  v >= 65};
}

constexpr std::size_t kRunHeaderSize32 = 7408;
// The 64-bit header is the 32-bit one plus the block of 64-bit addresses, which the writer patches
// from run + 7408 on.
constexpr std::size_t kRunHeaderSize64 = 7576;
constexpr std::int32_t kMsDevice = 0;
// Device codes written into controller entries and into the run header's own device field.
constexpr std::int32_t kUvDevice = 4;
// Feature bits of a Segmented header. The fudge bit makes each profile chunk carry an f32 fudge.
// The mass bit makes centroid masses f64. The exception bit is ORed into one peak word.
constexpr std::uint32_t kFudgeBit = 0x80;
constexpr std::uint32_t kF64MassBit = 0x10000;
constexpr std::uint32_t kExceptionBit = 0x100000;
// Index event numbers for a scan that has no event to select.
constexpr std::uint16_t kNoEvent = 0xFFFF;

// Preamble bytes of flags that are not set, with the values real files
// hold there (the rest are 0), and the shortest preamble (80 bytes for
// version 57, 120 for 62, 128 for 63, 136 for 65) that has the byte as a
// field: in shorter ones it is padding, 0.
struct UnsetByte {
    std::size_t byte;
    std::uint8_t value;
    // Preamble length from which the byte exists; with smaller preambles the entry is skipped.
    std::size_t since;
};
// Applied before a scan's own preamble bytes, so any entry here can be overridden per scan.
constexpr UnsetByte kUnsetFlags[] = {
    {2, 2, 80},    {3, 1, 80},    {8, 2, 80},    {9, 2, 80},    {24, 4, 80},   {28, 255, 80},
    {29, 255, 80}, {30, 255, 80}, {31, 255, 80}, {36, 2, 80},   {41, 2, 80},   {42, 2, 80},
    {43, 2, 80},   {44, 2, 80},   {45, 2, 80},   {46, 1, 80},   {56, 1, 80},   {72, 2, 80},
    {73, 2, 120},  {88, 2, 120},  {104, 2, 120}, {120, 2, 128}, {121, 2, 128}, {122, 2, 128},
    {123, 4, 128}, {124, 2, 136}, {125, 2, 136}, {126, 2, 136}, {127, 2, 136}, {128, 2, 136},
    {129, 2, 136}, {130, 2, 136}};

// A little-endian image that grows at its end and can be patched where
// addresses become known later.
class Image {
public:
    std::size_t size() const { return bytes_.size(); }

    // Appends the value's object bytes as memcpy sees them, sizeof(T) at a time.
    template <typename T>
    Image& put(T value)
    {
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        bytes_.insert(bytes_.end(), raw, raw + sizeof(T));
        return *this;
    }
    Image& u8(std::uint8_t v) { return put(v); }
    Image& u16(std::uint16_t v) { return put(v); }
    Image& i16(std::int16_t v) { return put(v); }
    Image& u32(std::uint32_t v) { return put(v); }
    Image& i32(std::int32_t v) { return put(v); }
    Image& i64(std::int64_t v) { return put(v); }
    Image& f32(float v) { return put(v); }
    Image& f64(double v) { return put(v); }
    // Reserves space that patch can fill in later.
    Image& zeros(std::size_t count)
    {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    Image& append(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // An i32 count of UTF-16 units, then the units (ASCII text here).
    Image& pstring(std::string_view text)
    {
        // The count is of characters, each widened to one 16-bit unit through uint8_t, so "tray"
        // takes 4 + 8 bytes.
        i32(static_cast<std::int32_t>(text.size()));
        for (char c : text)
            u16(static_cast<std::uint8_t>(c));
        return *this;
    }
    // UTF-16LE text NUL-padded to `bytes` bytes.
    Image& wchars(std::string_view text, std::size_t bytes)
    {
        const std::size_t start = size();
        for (char c : text)
            u16(static_cast<std::uint8_t>(c));
        // Padding counts only the units written by this call, so the string occupies exactly
        // `bytes` bytes wherever it starts.
        zeros(bytes - (size() - start));
        return *this;
    }

    template <typename T>
    void patch(std::size_t offset, T value)
    {
        // Patching only overwrites and never grows the image, so the span must already have been
        // reserved, usually by zeros.
        if (offset + sizeof(T) > bytes_.size())
            throw std::logic_error("patch outside the image");
        std::memcpy(bytes_.data() + offset, &value, sizeof(T));
    }

    // Moves the bytes out; each Image is taken once, at the end of its building.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Lists the trailer values in the order of trailerFields() and trailerRecord, so the scan tables
// can give each trailer on one line.
TrailerValues trailer(std::int16_t charge, double mono, float injection, std::string description,
                      std::string agc, std::int32_t microScans, std::uint8_t segment,
                      std::uint32_t master, std::int8_t polarity, bool dependent, bool lockMass,
                      bool multiInject, std::uint16_t lockMasses)
{
    return TrailerValues{charge,         mono,       injection, std::move(description),
                         std::move(agc), microScans, segment,   master,
                         polarity,       dependent,  lockMass,  multiInject,
                         lockMasses};
}

// ---------------------------------------------------------------- packets

// The m/z of FT profile bin `bin` with the chunk's fudge, by the format's
// formulas for the coefficients of `version`.
double ftPosition(std::uint32_t version, std::uint32_t bin, float fudge)
{
    // Four coefficients (versions before 63) select the two-term FT-ICR form (c[2] + c[3]/f)/f.
    // Seven select c[2] + c[3]/f^2 + c[4]/f^4. With the FT-ICR coefficients and f = 1000, (1.2e5 +
    // 3.5e6/1000)/1000 gives 123.5 before the fudge is added.
    const std::vector<double> c = calibrationFor(version);
    const double f = content::ftFirst + static_cast<double>(bin) * content::ftStep;
    double mz;
    if (c.size() == 4) {
        mz = (c[2] + c[3] / f) / f;
    } else {
        const double f2 = f * f;
        mz = c[2] + c[3] / f2 + c[4] / (f2 * f2);
    }
    return mz + static_cast<double>(fudge);
}

// Types 18-21: the 32-byte header, one segment range, then the blocks.
struct Segmented {
    std::uint32_t features = 0;
    std::vector<std::uint8_t> profile;
    std::vector<std::uint8_t> centroids;
    std::vector<std::uint32_t> peakWords;
    std::vector<float> expansion; // written as u32 1 then the values, when any
    float low = 0;
    float high = 0;

    // Header words, in order: one segment, profile words, centroid words, features, peak words,
    // expansion words, then two zeros. Word counts divide byte sizes by 4; every block is built
    // from 4- and 8-byte values, so they are whole.
    std::vector<std::uint8_t> build() const
    {
        const std::uint32_t expansionWords =
            expansion.empty() ? 0 : static_cast<std::uint32_t>(expansion.size() + 1);
        Image out;
        out.u32(1)
            .u32(static_cast<std::uint32_t>(profile.size() / 4))
            .u32(static_cast<std::uint32_t>(centroids.size() / 4))
            .u32(features)
            .u32(static_cast<std::uint32_t>(peakWords.size()))
            .u32(expansionWords)
            .u32(0)
            .u32(0);
        // The single segment range, which makes the header plus range 40 bytes.
        out.f32(low).f32(high);
        out.append(profile).append(centroids);
        for (std::uint32_t word : peakWords)
            out.u32(word);
        if (!expansion.empty()) {
            out.u32(1);
            for (float value : expansion)
                out.f32(value);
        }
        return out.take();
    }
};

// A u32 count, then mass and intensity pairs of 12 bytes with f64 masses or 8 without. Two f64
// peaks take 4 + 24 = 28 bytes.
std::vector<std::uint8_t> centroidBlock(const std::vector<content::Peak>& peaks, bool f64Masses)
{
    Image out;
    out.u32(static_cast<std::uint32_t>(peaks.size()));
    for (const content::Peak& peak : peaks) {
        if (f64Masses)
            out.f64(peak.mass);
        else
            out.f32(static_cast<float>(peak.mass));
        out.f32(peak.intensity);
    }
    return out.take();
}

std::vector<std::uint8_t> ftProfilePacket(std::uint32_t version)
{
    // FT-ICR files (before version 63 here) carry no fudge and f32 masses.
    const bool modern = version >= 63;
    Segmented packet;
    packet.features = modern ? (kFudgeBit | kF64MassBit) : 0;
    Image profile;
    // Profile block: first and step as f64, chunk and bin counts, then for each chunk its first
    // bin, value count, fudge when modern, and values.
    profile.f64(content::ftFirst).f64(content::ftStep);
    profile.u32(static_cast<std::uint32_t>(content::ftChunks.size())).u32(content::ftBinCount);
    for (const content::FtChunk& chunk : content::ftChunks) {
        profile.u32(chunk.firstBin).u32(static_cast<std::uint32_t>(chunk.intensities.size()));
        if (modern)
            profile.f32(chunk.fudge);
        for (float value : chunk.intensities)
            profile.f32(value);
    }
    packet.profile = profile.take();

    // The plain centroid uses chunk 0's fudge and the exception centroid chunk 1's. This relies on
    // ftChunks having at least two entries and places each centroid's mass where the profile
    // formula puts its bin.
    const float plainFudge = modern ? content::ftChunks[0].fudge : 0.0f;
    const float exceptionFudge = modern ? content::ftChunks[1].fudge : 0.0f;
    const std::vector<content::Peak> centroids = {
        {ftPosition(version, content::ftPlainCentroidBin, plainFudge), 15.5f},
        {ftPosition(version, content::ftExceptionBin, exceptionFudge),
         content::ftExceptionIntensity}};
    packet.centroids = centroidBlock(centroids, modern);
    // The second peak is the one flagged with the exception bit; the first carries only its index.
    packet.peakWords = {0u, 1u | kExceptionBit};
    packet.expansion = {120000.0f, 95000.0f};
    packet.low = 270.0f;
    packet.high = 340.0f;
    return packet.build();
}

std::vector<std::uint8_t> linearTrapCentroidPacket()
{
    Segmented packet;
    // Features stay 0, so masses are f32 and no fudge or peak words are written.
    packet.centroids = centroidBlock(content::linearTrapCentroids, false);
    packet.low = 200.0f;
    packet.high = 900.0f;
    return packet.build();
}

std::vector<std::uint8_t> linearTrapProfilePacket()
{
    Segmented packet;
    Image profile;
    profile.f64(content::linearTrapFirst).f64(content::linearTrapStep);
    // One chunk starting at bin 0 and covering every bin, with no fudge because features are 0.
    profile.u32(1).u32(static_cast<std::uint32_t>(content::linearTrapBins.size()));
    profile.u32(0).u32(static_cast<std::uint32_t>(content::linearTrapBins.size()));
    for (float value : content::linearTrapBins)
        profile.f32(value);
    packet.profile = profile.take();
    packet.low = 300.0f;
    packet.high = 303.0f;
    return packet.build();
}

std::vector<std::uint8_t> ftCentroidPacket()
{
    Segmented packet;
    packet.features = kF64MassBit;
    packet.centroids = centroidBlock(content::ftCentroids, true);
    for (std::uint32_t k = 0; k < content::ftCentroids.size(); ++k)
        packet.peakWords.push_back(k == content::ftCentroidException ? (k | kExceptionBit) : k);
    // One expansion value per centroid, so expansionWords is the count plus one.
    packet.expansion.assign(content::ftCentroids.size(), 60000.0f);
    packet.low = 100.0f;
    packet.high = 1000.0f;
    return packet.build();
}

// Types 16 and 24 have no header: the data block, then the descriptor the
// index points at (one 28-byte record per segment and a final one).
struct TsqPacket {
    std::vector<std::uint8_t> bytes;
    // Where the index's offset points: the descriptor, not the block start.
    std::size_t descriptorOffset; // within `bytes`
    // The index's size field holds this record count instead of a byte size.
    std::uint32_t records;
};

void descriptorRecord(Image& out, float low, float high, double step, std::uint32_t word)
{
    // 4 + 4 + 4 + 8 + 4 + 4 = 28 bytes per record.
    out.u32(0).f32(low).f32(high).f64(step).u32(word).u32(0);
}

TsqPacket tsqCentroidPacket(std::size_t blockOffsetFromData)
{
    Image out;
    for (const content::Peak& peak : content::tsqCentroids)
        out.f32(static_cast<float>(peak.mass)).f32(peak.intensity);
    for (std::uint8_t flag : content::tsqCentroidFlags)
        out.u8(flag);
    const std::size_t descriptor = out.size();
    // The first record's word locates the block relative to the data address.
    descriptorRecord(out, 100.0f, 210.0f, 0.0714, static_cast<std::uint32_t>(blockOffsetFromData));
    descriptorRecord(out, 0.0f, 0.0f, 0.0,
                     static_cast<std::uint32_t>(8 * content::tsqCentroids.size()));
    return {out.take(), descriptor, 2};
}

TsqPacket tsqProfilePacket(std::size_t blockOffsetFromData)
{
    Image out;
    std::vector<std::uint32_t> starts;
    for (const content::TsqSegment& segment : content::tsqProfile) {
        // Records each segment's byte offset inside the block. Segments of 10 and 20 values start
        // at 0 and 40, the block is 120 bytes long, and there are 3 records.
        starts.push_back(static_cast<std::uint32_t>(out.size()));
        for (float value : segment.intensities)
            out.f32(value);
    }
    const auto length = static_cast<std::uint32_t>(out.size());
    const std::size_t descriptor = out.size();
    for (std::size_t k = 0; k < content::tsqProfile.size(); ++k) {
        const content::TsqSegment& segment = content::tsqProfile[k];
        // Record 0's word is the block's offset from the data address;
        // the others' the segment's offset within the block.
        const std::uint32_t word =
            k == 0 ? static_cast<std::uint32_t>(blockOffsetFromData) : starts[k];
        descriptorRecord(out, segment.low, segment.high, segment.step, word);
    }
    // The final record: no segment, all-ones range, the block length.
    out.u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(length).u32(0);
    return {out.take(), descriptor, static_cast<std::uint32_t>(content::tsqProfile.size() + 1)};
}

// ------------------------------------------------------------ scan events

void scanEvent(Image& out, const Layout& layout, const Scan& scan,
               const std::vector<double>& calibration, bool isTemplate)
{
    // The preamble is zero-filled, then written in a fixed order: valid and template bytes,
    // unset-flag defaults, the scan's own fields, and last scan.preamble. A test case can
    // therefore override any byte. Bytes beyond this layout's preamble are dropped.
    const std::size_t start = out.size();
    out.zeros(layout.preambleSize);
    out.patch<std::uint8_t>(start + 0, 1);                  // valid
    out.patch<std::uint8_t>(start + 1, isTemplate ? 1 : 0); // template flag
    // The flags no scan here sets, as instruments store them when unset.
    for (const UnsetByte& unset : kUnsetFlags)
        if (layout.preambleSize >= unset.since)
            out.patch<std::uint8_t>(start + unset.byte, unset.value);
    out.patch<std::uint8_t>(start + 4, scan.polarity);
    out.patch<std::uint8_t>(start + 5, scan.profile ? 1 : 0);
    out.patch<std::int8_t>(start + 6, scan.msOrder);
    out.patch<std::uint8_t>(start + 7, scan.scanType);
    // Byte 10 is set for any MS order of 2 or more and cleared otherwise, including the negative
    // orders.
    out.patch<std::uint8_t>(start + 10, scan.msOrder >= 2 ? 1 : 0);
    out.patch<std::uint8_t>(start + 11, scan.ionization);
    out.patch<std::uint8_t>(start + 32, scan.wideband);
    out.patch<std::uint8_t>(start + 40, scan.analyzer);
    for (const auto& [byte, value] : scan.preamble)
        if (byte < layout.preambleSize)
            out.patch<std::uint8_t>(start + byte, value);

    out.u32(static_cast<std::uint32_t>(scan.reactions.size()));
    for (const Reaction& r : scan.reactions) {
        const std::size_t at = out.size();
        out.f64(r.precursorMass).f64(r.isolationWidth).f64(r.collisionEnergy).u32(r.energyWord);
        // The range-valid flag is written as 0 in layouts without a range, whatever the reaction
        // asks for.
        out.u32(layout.reactionSize >= 48 && r.precursorRangeValid ? 1 : 0);
        if (layout.reactionSize >= 48)
            out.f64(r.precursorMass - r.isolationWidth / 2)
                .f64(r.precursorMass + r.isolationWidth / 2);
        if (layout.reactionSize >= 56)
            out.f64(0.0);
        // Pads each reaction to reactionSize; the 32-byte layout needs no padding, since 3 f64 and
        // 2 u32 already fill it.
        out.zeros(layout.reactionSize - (out.size() - at));
    }
    out.u32(static_cast<std::uint32_t>(scan.massRanges.size()));
    for (const MassRange& range : scan.massRanges)
        out.f64(range.low).f64(range.high);
    // Templates in the per-scan-events layout are given an empty calibration, so only their count
    // word is written.
    out.u32(static_cast<std::uint32_t>(calibration.size()));
    for (double c : calibration)
        out.f64(c);
    out.u32(static_cast<std::uint32_t>(scan.sourceValues.size()));
    for (double value : scan.sourceValues)
        out.f64(value);
    out.u32(0); // source fragmentation ranges
    if (layout.eventName)
        out.pstring(isTemplate ? "template" : "");
}

// ------------------------------------------------------------ generic data

void trailerRecord(Image& out, const TrailerValues& t)
{
    // In the order of trailerFields().
    out.i16(t.chargeState);
    out.f64(t.monoisotopicMz);
    out.f32(t.injectionTime);
    // The description is 8 bytes of single-byte text, zero-padded, while AGC is 6 UTF-16 units in
    // 12 bytes. These match the lengths 8 and 6 in trailerFields().
    Image description;
    for (char c : t.description)
        description.u8(static_cast<std::uint8_t>(c));
    description.zeros(8 - description.size());
    out.append(description.take());
    out.wchars(t.agc, 12);
    out.i32(t.microScans);
    out.u8(t.segment);
    out.u32(t.masterScan);
    out.put<std::int8_t>(t.polarityCode);
    out.u8(t.dependent ? 1 : 0);
    out.u8(t.lockMassFound ? 1 : 0);
    out.u8(t.multiInject ? 1 : 0);
    // With no padding between fields, each record is 2+8+4+8+12+4+1+4+1+1+1+1+2 = 49 bytes, and n
    // scans give 49n bytes before the closing word.
    out.u16(t.lockMasses);
}

void genericHeader(Image& out, const std::vector<TrailerField>& fields)
{
    // A field count, then each field's type, length and label; the reader lays out the records
    // from this list.
    out.u32(static_cast<std::uint32_t>(fields.size()));
    for (const TrailerField& field : fields)
        out.u32(field.type).u32(field.length).pstring(field.label);
}

// ------------------------------------------------------------ file parts

void fileHeader(Image& out, std::uint32_t version, std::uint16_t magic)
{
    // The magic comes first; corpus passes a different one to make the file unrecognizable. The
    // whole header totals 2+18+16+4+2*112+64+1028 = 1356 bytes.
    out.u16(magic);
    out.wchars("Finnigan", 18);
    out.u32(0).u32(0).u32(0).u32(0x80000);
    out.u32(version);
    for (int tag = 0; tag < 2; ++tag) {
        // Both timestamp blocks carry the same creation time, the one acquisitionDate converts.
        out.put<std::uint64_t>(kCreationFileTime);
        out.wchars("synthetic", 50).wchars(kCreatorId, 50).u32(0);
    }
    out.u32(0).zeros(60);
    out.wchars("synthetic test file", 1028);
}

// The acquisition date of RawFileInfo (+4), a SYSTEMTIME (year, month,
// weekday, day, hour, minute, second, millisecond), of the instant the file
// header records as its creation: in UTC, a time zone like any other.
void acquisitionDate(Image& out, std::size_t info)
{
    constexpr std::uint64_t ticksPerSecond = 10'000'000;
    const std::uint64_t seconds = kCreationFileTime / ticksPerSecond;
    // kCreationFileTime counts 100 ns ticks, so the remainder below a second divided by 10,000
    // gives milliseconds.
    const auto milliseconds =
        static_cast<std::uint16_t>(kCreationFileTime % ticksPerSecond / 10'000);
    // Days since 1601-01-01 (a Monday), then the civil date by the
    // Gregorian calendar's 400-year cycle, counted from 0000-03-01.
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
    const std::uint64_t daySeconds = seconds % 86400;
    const std::int64_t z = days + 584'694; // 1601-01-01 is day 584694 since 0000-03-01
    // Eras are 400-year blocks of 146,097 days. All values here are non-negative, so integer
    // division floors.
    const std::int64_t era = z / 146'097;
    const std::int64_t dayOfEra = z - era * 146'097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // Years run from March, so January and February belong to the next calendar year. Tracing days
    // = 0: z = 584694, era 4, dayOfEra 306, yearOfEra 0, dayOfYear 306, shiftedMonth 10 gives
    // month 1 and day 1, and year 1600 + 1 = 1601.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The k-th SYSTEMTIME member is the u16 at info + 4 + 2k.
    const auto field = [&](int k, std::int64_t value) {
        out.patch<std::uint16_t>(info + 4 + 2 * std::size_t(k), static_cast<std::uint16_t>(value));
    };
    field(0, year);
    field(1, month);
    // Day 0 is a Monday, so adding 1 makes day 0 weekday 1.
    field(2, (days + 1) % 7); // Sunday 0
    field(3, day);
    field(4, static_cast<std::int64_t>(daySeconds / 3600));
    field(5, static_cast<std::int64_t>(daySeconds / 60 % 60));
    field(6, static_cast<std::int64_t>(daySeconds % 60));
    field(7, milliseconds);
}

// The status log, which follows the instrument data directly: its header
// (a GenericDataHeader) and its records, each the retention time (f32,
// minutes) and the header's values; the error log follows the last record.
// Returns where the records start (what the run header's status-log
// address names) and their count, from the start of `out`.
struct StatusLog {
    // Offset from the start of `out`, not from the file, when `out` is not the whole image.
    std::size_t records;
    std::int32_t count;
};
StatusLog statusLog(Image& out, double startMinutes, double endMinutes)
{
    // A label row followed by one value field.
    genericHeader(out, {{0, 0, "API SOURCE"}, {10, 2, "Source Voltage (kV):"}});
    const StatusLog log{out.size(), 2};
    // Two records, each a retention time followed by the voltage value, at the run's first and
    // last retention times.
    out.f32(static_cast<float>(startMinutes)).f32(3.5f);
    out.f32(static_cast<float>(endMinutes)).f32(3.4f);
    return log;
}

void sequenceRowAndAutosampler(Image& out, const Layout& layout)
{
    // Fixed part of the sequence row. Strings 2 and 11 carry the sample and file names and the
    // rest are empty.
    out.zeros(64); // injection data
    for (int k = 0; k < 16; ++k)
        out.pstring(k == 2 ? "sample-1" : k == 11 ? "synthetic.raw" : "");
    out.u32(0);
    if (layout.seqRowExtraStrings)
        for (int k = 0; k < 15; ++k)
            out.pstring("");
    // The autosampler part: 24 zero bytes, then the tray name.
    out.zeros(24).pstring("tray");
}

} // namespace

const InstrumentTexts& instrumentTexts()
{
    // Built once, in the order the instrument block writes them.
    static const InstrumentTexts texts = {"Synthetic Orbitrap",
                                          "Synthetic Orbitrap XL",
                                          "SN-0001",
                                          "1.0 beta",
                                          "rev. 2",
                                          "NODP",
                                          "m/z",
                                          "Relative Abundance"};
    return texts;
}

const std::vector<Scan>& scans()
{
    // Nine scans numbered from kFirstScan in table order. Each exercises one packet kind, and scan
    // 7 uses the type the index marks unselectable. Scan 9's reaction asks for a valid precursor
    // range, which scanEvent stores only where reactions are 48 bytes or more, from version 65.
    static const std::vector<Scan> all = {
        // 1: FT profile MS1, nanospray
        {Packet::ftProfile,
         1,
         true,
         4,
         0.25,
         {},
         trailer(0, 0.0, 12.5f, "full", "On", 1, 1, 0, 1, false, true, false, 2),
         1,
         0,
         5},
        // 2: ion trap centroid MS2, CID, wideband activation
        {Packet::linearTrapCentroid,
         2,
         false,
         0,
         0.5,
         {{445.12, 2.0, 35.0, 0x1}},
         trailer(2, 445.1199951171875, 100.0f, "ms2 cid", "On", 1, 1, 1, 1, true, false, false, 0),
         1,
         0,
         3,
         1},
        // 3: ion trap profile MS1, negative, Q1 scan type
        {Packet::linearTrapProfile,
         1,
         true,
         0,
         0.75,
         {},
         trailer(0, 0.0, 50.0f, "abcdefgh", "Off", 3, 1, 0, 1, false, false, true, 0),
         0,
         6},
        // 4: FT centroid MS2, HCD, with the precursor range stored (not valid)
        {Packet::ftCentroid,
         2,
         false,
         4,
         1.0,
         {{512.3, 1.6, 27.0, 0xB}},
         trailer(3, 512.29, 22.0f, "hcd", "On", 1, 1, 1, 1, true, true, false, 1),
         1,
         0,
         5,
         2},
        // 5: triple-quadrupole centroid, SRM, negative, activation "any",
        // energy not valid, two mass ranges
        {Packet::tsqCentroid,
         2,
         false,
         6,
         1.25,
         {{102.6, 1.0, 25.0, 0xC}},
         trailer(0, 0.0, 0.0f, "", "", 1, 1, 0, 1, false, false, false, 0),
         0,
         3,
         3,
         0,
         {{102.1, 103.1}, {204.0, 205.0}}},
        // 6: triple-quadrupole profile, parent scan (MS order -1), three mass ranges
        {Packet::tsqProfile,
         -1,
         true,
         6,
         1.5,
         {{150.5, 1.0, 20.0, 0xC}},
         trailer(0, 0.0, 0.0f, "parent", "", 1, 2, 0, -1, false, false, false, 0),
         1,
         0,
         3,
         0,
         {{150.0, 151.0}, {300.0, 301.0}, {450.0, 451.25}}},
        // 7: a packet type the reader does not decode; a Q3 neutral-loss scan
        {Packet::unsupported,
         -2,
         false,
         6,
         1.75,
         {{98.0, 1.0, 15.0, 0xC}},
         trailer(0, 0.0, 0.0f, "old", "", 1, 1, 0, 1, false, false, false, 0),
         1,
         7},
        // 8: ion trap centroid MS3: ETD then CID
        {Packet::linearTrapCentroid,
         3,
         false,
         0,
         2.0,
         {{445.12, 2.0, 25.0, 0x9}, {300.7, 1.0, 35.0, 0x1}},
         trailer(1, 300.7, 200.0f, "ms3", "On", 1, 1, 2, 1, true, false, false, 0)},
        // 9: FT profile MS1 whose one reaction is the scanned range
        // (a precursor range, valid from version 65 on)
        {Packet::ftProfile,
         1,
         true,
         4,
         2.25,
         {{1075.0, 1450.0, 0.0, 0xB, true}},
         trailer(0, 0.0, 12.5f, "full", "On", 1, 1, 0, 1, false, true, false, 2),
         1,
         0,
         5},
    };
    return all;
}

namespace {

// Energy words: bit 0 energy valid, activation type in bits 1-11, bit 12
// multiple activation.
constexpr std::uint32_t energyWord(std::uint32_t activation, bool valid = true,
                                   bool continues = false)
{
    // Examples: energyWord(kHcd) = 1 | 10 = 0xB and energyWord(kEtd) = 0x9, as written in the scan
    // table. energyWord(kAnyActivation, false) is 0xC, and energyWord(kCid, true, true) is 0x1001.
    return (valid ? 0x1u : 0u) | (activation << 1) | (continues ? 0x1000u : 0u);
}
constexpr std::uint32_t kCid = 0, kEtd = 4, kHcd = 5, kAnyActivation = 6;

using PreambleBytes = std::vector<std::pair<std::size_t, std::uint8_t>>;

// An ion trap centroid scan of the given kind, ESI, positive.
Scan eventScan(std::uint8_t analyzer, std::int8_t msOrder, std::vector<Reaction> reactions = {},
               PreambleBytes preamble = {}, std::vector<double> sourceValues = {})
{
    // Only these fields are set; all others keep the Scan defaults.
    Scan scan;
    scan.packet = Packet::linearTrapCentroid;
    scan.msOrder = msOrder;
    scan.analyzer = analyzer;
    scan.retentionTime = 0.5;
    scan.reactions = std::move(reactions);
    scan.preamble = std::move(preamble);
    scan.sourceValues = std::move(sourceValues);
    return scan;
}

Scan withScanType(Scan scan, std::uint8_t scanType)
{
    scan.scanType = scanType;
    return scan;
}

Scan withIonization(Scan scan, std::uint8_t ionization)
{
    scan.ionization = ionization;
    return scan;
}

// An MSn scan of `order`: n - 1 CID stages.
Scan msnScan(std::int8_t order)
{
    // Order n gives n - 1 stages at 500.25, 475.25, and so on, each isolated at width 2.0 with CID
    // energy 35.
    std::vector<Reaction> stages;
    for (int k = 0; k + 1 < order; ++k)
        stages.push_back({500.25 - 25.0 * k, 2.0, 35.0, energyWord(kCid)});
    return eventScan(0, order, std::move(stages));
}

std::string msnText(int order)
{
    std::string text = "ITMS + c ESI d Full ms" + std::to_string(order);
    for (int k = 0; k + 1 < order; ++k) {
        char mass[32];
        std::snprintf(mass, sizeof mass, " %.2f@cid35.00", 500.25 - 25.0 * k);
        text += mass;
    }
    return text + " [100.00-2000.00]";
}

// 28.0 as the f64 at preamble byte 112, little-endian.
const PreambleBytes kHcdOnWith28 = {{104, 0}, {118, 0x3C}, {119, 0x40}};

} // namespace

const std::vector<EventCase>& eventCases()
{
    // Kept static because the cases below hold these strings' c_str() pointers; they must live as
    // long as `cases`.
    static const std::vector<std::string> msnTexts = [] {
        std::vector<std::string> texts;
        for (int order = 3; order <= 10; ++order)
            texts.push_back(msnText(order));
        return texts;
    }();
    // The helper lambda and the stage lists are evaluated only once, while the static `cases` is
    // first built.
    const auto ms2 = [](std::uint32_t word, double energy = 10.0) {
        return std::vector<Reaction>{{500.0, 2.0, energy, word}};
    };
    const std::vector<Reaction> tsqStage = {{149.0, 1.0, 25.0, energyWord(kAnyActivation, false)}};
    const std::vector<Reaction> neutralLoss = {
        {213.2, 1.0, 20.0, energyWord(kAnyActivation, false)}};
    // Each case carries either the filter text the reader should give or the error it should
    // report, with nullptr in the other slot.
    static const std::vector<EventCase> cases = {
        // Each analyzer ("any" shows none), MS1.
        {"ITMS", eventScan(0, 1), "ITMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"TQMS", eventScan(1, 1), "TQMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"SQMS", eventScan(2, 1), "SQMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"TOFMS", eventScan(3, 1), "TOFMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"FTMS", eventScan(4, 1), "FTMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"Sector", eventScan(5, 1), "Sector + c ESI Full ms [100.00-2000.00]", nullptr},
        {"analyzer any", eventScan(6, 1), "+ c ESI Full ms [100.00-2000.00]", nullptr},
        {"ASTMS", eventScan(7, 1), "ASTMS + c ESI Full ms [100.00-2000.00]", nullptr},
        // Each ionization ("any" shows none).
        {"EI", withIonization(eventScan(4, 1), 0), "FTMS + c EI Full ms [100.00-2000.00]", nullptr},
        {"CI", withIonization(eventScan(4, 1), 1), "FTMS + c CI Full ms [100.00-2000.00]", nullptr},
        {"FAB", withIonization(eventScan(4, 1), 2), "FTMS + c FAB Full ms [100.00-2000.00]",
         nullptr},
        {"APCI", withIonization(eventScan(4, 1), 4), "FTMS + c APCI Full ms [100.00-2000.00]",
         nullptr},
        {"NSI", withIonization(eventScan(4, 1), 5), "FTMS + c NSI Full ms [100.00-2000.00]",
         nullptr},
        {"TSI", withIonization(eventScan(4, 1), 6), "FTMS + c TSI Full ms [100.00-2000.00]",
         nullptr},
        {"FD", withIonization(eventScan(4, 1), 7), "FTMS + c FD Full ms [100.00-2000.00]", nullptr},
        {"MALDI", withIonization(eventScan(4, 1), 8), "FTMS + c MALDI Full ms [100.00-2000.00]",
         nullptr},
        {"GD", withIonization(eventScan(4, 1), 9), "FTMS + c GD Full ms [100.00-2000.00]", nullptr},
        {"ionization any", withIonization(eventScan(4, 1), 10), "FTMS + c Full ms [100.00-2000.00]",
         nullptr},
        {"PSI", withIonization(eventScan(4, 1), 11), "FTMS + c PSI Full ms [100.00-2000.00]",
         nullptr},
        {"cNSI", withIonization(eventScan(4, 1), 12), "FTMS + c cNSI Full ms [100.00-2000.00]",
         nullptr},
        // Polarity and data type.
        {"negative", eventScan(4, 1, {}, {{4, 0}}), "FTMS - c ESI Full ms [100.00-2000.00]",
         nullptr},
        {"polarity any", eventScan(4, 1, {}, {{4, 2}}), "FTMS c ESI Full ms [100.00-2000.00]",
         nullptr},
        {"profile", eventScan(4, 1, {}, {{5, 1}}), "FTMS + p ESI Full ms [100.00-2000.00]",
         nullptr},
        {"data type any", eventScan(4, 1, {}, {{5, 2}}), "FTMS + ESI Full ms [100.00-2000.00]",
         nullptr},
        // Each scan mode.
        {"zoom", withScanType(eventScan(0, 1), 1), "ITMS + c ESI Z ms [100.00-2000.00]", nullptr},
        {"SIM", withScanType(eventScan(4, 1), 2), "FTMS + c ESI SIM ms [100.00-2000.00]", nullptr},
        {"SRM", withScanType(eventScan(6, 2, tsqStage), 3),
         "+ c ESI d SRM ms2 149.00 [100.00-2000.00]", nullptr},
        {"CRM",
         withScanType(eventScan(6, 3,
                                {tsqStage[0], {102.6, 1.0, 25.0, energyWord(kAnyActivation, false)}}),
                      4),
         "+ c ESI d CRM ms3 149.00 102.60 [100.00-2000.00]", nullptr},
        {"scan mode any", withScanType(eventScan(4, 1), 5), "FTMS + c ESI ms [100.00-2000.00]",
         nullptr},
        {"Q1MS", withScanType(eventScan(6, 1), 6), "+ c ESI Q1MS [100.00-2000.00]", nullptr},
        {"Q3MS", withScanType(eventScan(6, 1), 7), "+ c ESI Q3MS [100.00-2000.00]", nullptr},
        // MS orders 3 to 10, and the triple-quadrupole precursor searches.
        {"ms3", msnScan(3), msnTexts[0].c_str(), nullptr},
        {"ms4", msnScan(4), msnTexts[1].c_str(), nullptr},
        {"ms5", msnScan(5), msnTexts[2].c_str(), nullptr},
        {"ms6", msnScan(6), msnTexts[3].c_str(), nullptr},
        {"ms7", msnScan(7), msnTexts[4].c_str(), nullptr},
        {"ms8", msnScan(8), msnTexts[5].c_str(), nullptr},
        {"ms9", msnScan(9), msnTexts[6].c_str(), nullptr},
        {"ms10", msnScan(10), msnTexts[7].c_str(), nullptr},
        {"parent", eventScan(6, -1, {{79.1, 1.0, 25.0, energyWord(kAnyActivation, false)}}),
         "+ c ESI Full pr 79.10 [100.00-2000.00]", nullptr},
        {"neutral loss", eventScan(6, -2, neutralLoss), "+ c ESI Full cnl 213.20 [100.00-2000.00]",
         nullptr},
        {"neutral gain", eventScan(6, -3, neutralLoss), "+ c ESI Full cng 213.20 [100.00-2000.00]",
         nullptr},
        {"MS order any", eventScan(4, 0), "FTMS + c ESI Full [100.00-2000.00]", nullptr},
        // Supplemental activation: two reactions of their own, or one
        // continuing the other.
        {"ETD then CID",
         eventScan(4, 2, {{325.0, 2.0, 50.0, energyWord(kEtd)}, {325.0, 2.0, 15.0, energyWord(kCid)}},
                   {{120, 1}}),
         "FTMS + c ESI d sa Full ms2 325.00@etd50.00 325.00@cid15.00 [100.00-2000.00]", nullptr},
        {"ETD continued by CID",
         eventScan(4, 2,
                   {{557.28, 2.0, 116.52, energyWord(kEtd)},
                    {557.28, 2.0, 30.0, energyWord(kCid, true, true)}},
                   {{120, 1}}),
         "FTMS + c ESI d sa Full ms2 557.28@etd116.52@cid30.00 [100.00-2000.00]", nullptr},
        {"ETD continued by HCD",
         eventScan(0, 2,
                   {{984.77, 2.0, 95.59, energyWord(kEtd)},
                    {984.77, 2.0, 25.0, energyWord(kHcd, true, true)}},
                   {{120, 1}, {129, 1}}),
         "ITMS + c ESI r d sa Full ms2 984.77@etd95.59@hcd25.00 [100.00-2000.00]", nullptr},
        // The other activations.
        {"MPD", eventScan(4, 2, ms2(energyWord(1))),
         "FTMS + c ESI d Full ms2 500.00@mpd10.00 [100.00-2000.00]", nullptr},
        {"ECD", eventScan(4, 2, ms2(energyWord(2))),
         "FTMS + c ESI d Full ms2 500.00@ecd10.00 [100.00-2000.00]", nullptr},
        {"PQD", eventScan(4, 2, ms2(energyWord(3))),
         "FTMS + c ESI d Full ms2 500.00@pqd10.00 [100.00-2000.00]", nullptr},
        {"SA", eventScan(4, 2, ms2(energyWord(7))),
         "FTMS + c ESI d Full ms2 500.00@sa10.00 [100.00-2000.00]", nullptr},
        {"PTR", eventScan(4, 2, ms2(energyWord(8))),
         "FTMS + c ESI d Full ms2 500.00@ptr10.00 [100.00-2000.00]", nullptr},
        {"NETD", eventScan(4, 2, ms2(energyWord(9))),
         "FTMS + c ESI d Full ms2 500.00@netd10.00 [100.00-2000.00]", nullptr},
        {"NPTR", eventScan(4, 2, ms2(energyWord(10))),
         "FTMS + c ESI d Full ms2 500.00@nptr10.00 [100.00-2000.00]", nullptr},
        {"UVPD", eventScan(4, 2, ms2(energyWord(11))),
         "FTMS + c ESI d Full ms2 500.00@uvpd10.00 [100.00-2000.00]", nullptr},
        {"EID", eventScan(4, 2, ms2(energyWord(12))),
         "FTMS + c ESI d Full ms2 500.00@eid10.00 [100.00-2000.00]", nullptr},
        // Flags and source settings, in the grammar's order.
        {"turbo", eventScan(0, 1, {}, {{9, 0}}), "ITMS + c ESI t Full ms [100.00-2000.00]", nullptr},
        {"corona on", eventScan(0, 1, {}, {{2, 1}}), "ITMS + c ESI corona Full ms [100.00-2000.00]",
         nullptr},
        {"corona off", eventScan(0, 1, {}, {{2, 0}}),
         "ITMS + c ESI !corona Full ms [100.00-2000.00]", nullptr},
        {"wideband", [] {
             // Built in a lambda because eventScan takes no wideband value.
             Scan scan = eventScan(0, 2, {{445.12, 2.0, 35.0, energyWord(kCid)}});
             scan.wideband = 1;
             return scan;
         }(),
         "ITMS + c ESI d w Full ms2 445.12@cid35.00 [100.00-2000.00]", nullptr},
        {"source fragmentation", eventScan(4, 1, {}, {{8, 0}, {24, 1}}, {15.0}),
         "FTMS + c ESI sid=15.00 Full ms [100.00-2000.00]", nullptr},
        {"compensation voltage", eventScan(4, 1, {}, {{122, 0}, {123, 1}}, {-45.0}),
         "FTMS + c ESI cv=-45.00 Full ms [100.00-2000.00]", nullptr},
        {"source fragmentation and compensation voltage",
         eventScan(4, 1, {}, {{8, 0}, {24, 1}, {122, 0}, {123, 1}}, {10.0, -40.0}),
         "FTMS + c ESI sid=10.00 cv=-40.00 Full ms [100.00-2000.00]", nullptr},
        {"compensation voltage after an unused source value",
         eventScan(4, 1, {}, {{8, 1}, {24, 1}, {122, 0}, {123, 1}}, {0.0, -40.0}),
         "FTMS + c ESI cv=-40.00 Full ms [100.00-2000.00]", nullptr},
        {"every verified flag at once",
         withIonization(eventScan(0, 2, {{413.25, 1.0, 30.0, energyWord(kHcd)}},
                                  {{8, 0}, {24, 1}, {9, 0}, {129, 1}, {120, 1}, {32, 1}}, {10.0}),
                        4),
         "ITMS + c APCI sid=10.00 t r d w sa Full ms2 413.25@hcd30.00 [100.00-2000.00]", nullptr},
        {"HCD setting", eventScan(4, 2, {{487.26, 1.4, 28.0, energyWord(kHcd)}}, kHcdOnWith28),
         "FTMS + c ESI d Full ms2 487.26@hcd28.00 [100.00-2000.00]", nullptr},
        {"ETD setting with its value",
         eventScan(4, 2, {{797.17, 2.0, 14.96, energyWord(kEtd)}},
                   {{88, 0}, {96, 0xEC}, {97, 0x51}, {98, 0xB8}, {99, 0x1E}, {100, 0x85},
                    {101, 0xEB}, {102, 0x2D}, {103, 0x40}}), // 14.96 at byte 96
         "FTMS + c ESI d Full ms2 797.17@etd14.96 [100.00-2000.00]", nullptr},
        {"parameter letter off", eventScan(0, 1, {}, {{125, 0}, {130, 0}}),
         "ITMS + c ESI Full ms [100.00-2000.00]", nullptr},
        // Every flag for each value of its type: on writes its token, off and
        // any write none, but photoionization and corona name their off.
        {"enhanced on", eventScan(0, 1, {}, {{44, 0}}), "ITMS + c ESI E Full ms [100.00-2000.00]",
         nullptr},
        {"ultra on", eventScan(0, 1, {}, {{45, 0}}), "ITMS + c ESI u Full ms [100.00-2000.00]",
         nullptr},
        {"enhanced and ultra off", eventScan(0, 1, {}, {{44, 1}, {45, 1}}),
         "ITMS + c ESI Full ms [100.00-2000.00]", nullptr},
        {"every parameter letter on",
         eventScan(0, 1, {}, {{125, 1}, {126, 1}, {127, 1}, {129, 1}, {130, 1}}),
         "ITMS + c ESI a b f r v Full ms [100.00-2000.00]", nullptr},
        {"photoionization on", eventScan(4, 1, {}, {{41, 0}}),
         "FTMS + c ESI pi Full ms [100.00-2000.00]", nullptr},
        {"photoionization off", eventScan(4, 1, {}, {{41, 1}}),
         "FTMS + c ESI !pi Full ms [100.00-2000.00]", nullptr},
        {"lock on", eventScan(4, 1, {}, {{42, 0}}), "FTMS + c ESI Full lock ms [100.00-2000.00]",
         nullptr},
        {"lock off", eventScan(4, 1, {}, {{42, 1}}), "FTMS + c ESI Full ms [100.00-2000.00]",
         nullptr},
        {"multiplex on", eventScan(4, 2, ms2(energyWord(kHcd)), {{124, 1}}),
         "FTMS + c ESI d Full msx ms2 500.00@hcd10.00 [100.00-2000.00]", nullptr},
        {"multi-notch on", eventScan(4, 2, ms2(energyWord(kHcd)), {{128, 1}}),
         "FTMS + c ESI d Full ms2 500.00@hcd10.00 [100.00-2000.00]", nullptr},
        {"turbo and supplemental activation off, compensation voltage off",
         eventScan(0, 1, {}, {{9, 1}, {120, 0}, {122, 1}}), "ITMS + c ESI Full ms [100.00-2000.00]",
         nullptr},
        {"dissociation settings in every state",
         eventScan(4, 2, ms2(energyWord(kCid)), {{46, 0}, {56, 2}, {72, 0}, {88, 1}, {104, 1}}),
         "FTMS + c ESI d Full ms2 500.00@cid10.00 [100.00-2000.00]", nullptr},
        {"several mass ranges",
         [] {
             // Scan type 6 with two narrow ranges instead of the default range.
             Scan scan = withScanType(eventScan(6, 1), 6);
             scan.massRanges = {{181.653, 182.582}, {507.779, 508.708}};
             return scan;
         }(),
         "+ c ESI Q1MS [181.65-182.58, 507.78-508.71]", nullptr},
        // Values beyond a field's type, and settings of unknown text.
        {"a flag beyond its three values", eventScan(0, 1, {}, {{44, 3}}), nullptr,
         "filter text: unknown preamble flag 0x03 at byte 44"},
        {"an inferred flag beyond its three values", eventScan(4, 1, {}, {{124, 7}}), nullptr,
         "filter text: unknown preamble flag 0x07 at byte 124"},
        {"sector scan on", eventScan(4, 1, {}, {{73, 0}}), nullptr,
         "filter text: sector scan on: its text is not known"},
        {"field-free region on", eventScan(4, 1, {}, {{43, 0}}), nullptr,
         "filter text: field-free region on: its text is not known"},
        {"multi-state activation on", eventScan(4, 1, {}, {{121, 0}}), nullptr,
         "filter text: multi-state activation on: its text is not known"},
        {"padding", eventScan(4, 1, {}, {{12, 5}}), nullptr,
         "filter text: unknown preamble flag 0x05 at byte 12"},
        {"analyzer beyond the known", eventScan(9, 1), nullptr,
         "filter text: unknown preamble flag 0x09 at byte 40"},
        {"MS order beyond 10", eventScan(4, 11), nullptr,
         "filter text: unknown preamble flag 0x0b at byte 6"},
        {"detector value", eventScan(4, 1, {}, {{3, 0}}), nullptr,
         "filter text: a detector setting (0.00): its text is not known"},
        {"accurate mass", eventScan(4, 1, {}, {{36, 0}}), nullptr,
         "filter text: accurate mass mode 0: its text is not known"},
        {"scan type index", eventScan(4, 1, {}, {{28, 1}, {29, 0}, {30, 0}, {31, 0}}), nullptr,
         "filter text: scan type index 1: its text is not known"},
        {"invalid event", eventScan(4, 1, {}, {{0, 0}}), nullptr,
         "filter text: an event marked not valid"},
        {"source fragmentation ramp", eventScan(4, 1, {}, {{8, 0}, {24, 2}}, {10.0, 20.0}), nullptr,
         "filter text: source fragmentation of value type 2: its text is not known"},
        {"source fragmentation without its value", eventScan(4, 1, {}, {{8, 0}, {24, 1}}), nullptr,
         "filter text: source fragmentation on without its value"},
        {"precursor range on MS2",
         eventScan(4, 2, {{500.0, 2.0, 10.0, energyWord(kHcd), true}}), nullptr,
         "filter text: reaction 0: a precursor range on an MSn stage"},
        {"electron energy activation", eventScan(4, 2, ms2(energyWord(13))), nullptr,
         "filter text: activation type 13: its text is not known"},
        {"energy of unspecified activation", eventScan(6, 2, ms2(energyWord(kAnyActivation))),
         nullptr, "filter text: reaction 0: an energy of unspecified activation: its text is not known"},
        {"CID without a valid energy", eventScan(0, 2, ms2(energyWord(kCid, false))), nullptr,
         "filter text: reaction 0: activation type 0 without a valid energy: its text is "
         "not known"},
        {"MS2 without a precursor", eventScan(0, 2), nullptr,
         "filter text: no precursor on an MS order 2 scan"},
        {"MS1 with a precursor", eventScan(0, 1, ms2(energyWord(kCid))), nullptr,
         "filter text: a precursor on an MS1 scan"},
        {"no mass range",
         [] {
             // Clears the ranges to make the reader report their absence.
             Scan scan = eventScan(4, 1);
             scan.massRanges.clear();
             return scan;
         }(),
         nullptr, "filter text: no mass range"},
    };
    return cases;
}

std::vector<Scan> eventCaseScans()
{
    // One scan per case in case order, so scan kFirstScan + k is case k.
    std::vector<Scan> run;
    for (const EventCase& c : eventCases())
        run.push_back(c.scan);
    return run;
}

const std::vector<TrailerField>& trailerFields()
{
    // The order must match trailerRecord's writes, since the reader lays out each record by this
    // list.
    static const std::vector<TrailerField> fields = {
        {0, 0, "Scan Settings"},       {6, 0, "Charge State:"},
        {11, 4, "Monoisotopic M/Z:"},  {10, 2, "Ion Injection Time (ms):"},
        {12, 8, "Scan Description:"},  {13, 6, "AGC:"},
        {8, 0, "Micro Scan Count:"},   {5, 0, "Scan Segment:"},
        {9, 0, "Master Scan Number:"}, {1, 0, "Polarity Code:"},
        {3, 0, "Dependent Scan:"},     {2, 0, "Lock Mass Found:"},
        {4, 0, "Multi Inject:"},       {7, 0, "Number of Lock Masses:"},
    };
    return fields;
}

std::vector<double> calibrationFor(std::uint32_t version)
{
    // c[0] holds a bit pattern, not a number, in real files.
    double pattern;
    const std::uint64_t bits = 0x0004000100000000ull;
    std::memcpy(&pattern, &bits, sizeof pattern);
    // Version selects the calibration form: four values for the FT-ICR branch of ftPosition, seven
    // for the other, which reads c[2], c[3] and c[4].
    if (version < 63)
        return {pattern, 0.0, 1.2e5, 3.5e6};                 // FT-ICR: A, B
    return {pattern, 0.0, -1.5e-2, 1.0e8, 2.5e12, 0.0, 0.0}; // Orbitrap: A, B, C, D, E
}

std::vector<std::uint8_t> buildFileHeaderOnly(std::uint32_t version, std::uint16_t magic)
{
    // Only the file header is written, so the image stops short of everything the reader looks for
    // after it.
    Image out;
    fileHeader(out, version, magic);
    return out.take();
}

std::vector<std::uint8_t> buildRawFile(const Options& options)
{
    const Layout layout = layoutOf(options.version);
    // emptyRun takes precedence over custom scans, which take precedence over the default table.
    const std::vector<Scan> runScans = options.emptyRun ? std::vector<Scan>()
        : options.scans                                 ? *options.scans
                                                        : scans();
    const std::vector<double> calibration = calibrationFor(options.version);
    const auto scanCount = static_cast<std::int32_t>(runScans.size());

    Image out;
    fileHeader(out, options.version, 0xA101);
    sequenceRowAndAutosampler(out, layout);

    // RawFileInfo with its controller table; addresses patched below.
    const std::size_t info = out.size();
    out.zeros(layout.rawFileInfoSize);
    out.patch<std::int32_t>(info + 0, 0);
    acquisitionDate(out, info);
    // A file still being acquired sets this word and lists no controllers.
    out.patch<std::int32_t>(info + 20, options.inAcquisition ? 1 : 0);
    const std::int32_t controllers = options.inAcquisition ? 0 : options.uvControllerFirst ? 2 : 1;
    // The controller count goes into two words: 0 while acquiring, 2 with a UV controller first,
    // otherwise 1.
    out.patch<std::int32_t>(info + 28, controllers);
    out.patch<std::int32_t>(info + 32, controllers);
    // The words at 1840 and 1848 exist only in the 1856-byte info of version 65 on; 1848 + 4 still
    // fits inside it.
    if (layout.version >= 65) {
        out.patch<std::int64_t>(info + 1840, -1);
        out.patch<std::uint32_t>(info + 1848, 0);
    }
    for (const char* text : {"Study", "Client", "Laboratory", "Company", "Phone", "SYNTH-PC"})
        out.pstring(text);
    // The acquiring image ends after these strings, with no packets or run header.
    if (options.inAcquisition)
        return out.take(); // nothing written yet beyond the file information

    // With a UV controller first, the MS controller takes table slot 1.
    const int msEntry = options.uvControllerFirst ? 1 : 0;
    const auto controllerEntryAt = [&](int k) {
        // The 64-bit table starts at info + 816 with 16-byte entries, the 32-bit one at info + 36
        // with 12-byte entries: slot 1 is info + 832 or info + 48.
        return layout.addresses64 ? info + 816 + 16 * std::size_t(k)
                                  : info + 36 + 12 * std::size_t(k);
    };
    // Each entry is the device code, its own slot number and the address of that controller's run
    // header.
    const auto setController = [&](int k, std::int32_t device, std::uint64_t address) {
        const std::size_t at = controllerEntryAt(k);
        out.patch<std::int32_t>(at, device);
        out.patch<std::int32_t>(at + 4, k);
        if (layout.addresses64)
            out.patch<std::int64_t>(at + 8, static_cast<std::int64_t>(address));
        else
            out.patch<std::uint32_t>(at + 8, static_cast<std::uint32_t>(address));
    };

    // The scan data packets.
    const std::size_t data = out.size();
    struct Where {
        std::uint64_t offset;
        std::uint32_t size;
    };
    std::vector<Where> packets;
    for (const Scan& scan : runScans) {
        const std::size_t at = out.size() - data;
        switch (scan.packet) {
        case Packet::ftProfile: {
            const auto bytes = ftProfilePacket(options.version);
            out.append(bytes);
            packets.push_back({at, static_cast<std::uint32_t>(bytes.size())});
            break;
        }
        case Packet::linearTrapCentroid: {
            const auto bytes = linearTrapCentroidPacket();
            out.append(bytes);
            packets.push_back({at, static_cast<std::uint32_t>(bytes.size())});
            break;
        }
        case Packet::linearTrapProfile: {
            const auto bytes = linearTrapProfilePacket();
            out.append(bytes);
            packets.push_back({at, static_cast<std::uint32_t>(bytes.size())});
            break;
        }
        case Packet::ftCentroid: {
            const auto bytes = ftCentroidPacket();
            out.append(bytes);
            packets.push_back({at, static_cast<std::uint32_t>(bytes.size())});
            break;
        }
        case Packet::tsqCentroid:
        case Packet::tsqProfile: {
            const TsqPacket packet =
                scan.packet == Packet::tsqCentroid ? tsqCentroidPacket(at) : tsqProfilePacket(at);
            out.append(packet.bytes);
            // Triple-quadrupole scans index their descriptor and give its record count where other
            // packets give their byte size.
            packets.push_back({at + packet.descriptorOffset, packet.records});
            break;
        }
        case Packet::unsupported:
            // Twelve bytes in a packet type the reader is expected not to decode.
            out.u32(8).u32(0x12345678).u16(500).u16(0);
            packets.push_back({at, 12});
            break;
        }
    }

    // The run header; its addresses are patched once the blocks are placed.
    const std::size_t run = out.size();
    out.zeros(layout.addresses64 ? kRunHeaderSize64 : kRunHeaderSize32);
    const std::int32_t first = kFirstScan;
    // An empty run gets last = first - 1.
    const std::int32_t last = kFirstScan + scanCount - 1;
    out.patch<std::int32_t>(run + 0, 1);
    out.patch<std::int32_t>(run + 8, first);
    out.patch<std::int32_t>(run + 12, last);
    constexpr std::int32_t errorRecords = 2;
    out.patch<std::int32_t>(run + 20, errorRecords);
    out.patch<double>(run + 48, 1.0e7);
    // An empty run stores its mass and time ranges inverted (low 1e20, high 0), and front() and
    // back() are read only when scans exist.
    out.patch<double>(run + 56, options.emptyRun ? 1e20 : 100.0);
    out.patch<double>(run + 64, options.emptyRun ? 0.0 : 2000.0);
    out.patch<double>(run + 72, options.emptyRun ? 1e20 : runScans.front().retentionTime);
    out.patch<double>(run + 80, options.emptyRun ? 0.0 : runScans.back().retentionTime);
    out.patch<double>(run + 3712, 0.5);
    out.patch<double>(run + 3720, 5.0);
    // The per-scan event count is 0 for the template layout; the scan count follows.
    out.patch<std::int32_t>(run + 7376, options.perScanEvents ? scanCount : 0);
    out.patch<std::int32_t>(run + 7380, scanCount);
    out.patch<std::int32_t>(run + 7384, 1);
    out.patch<std::int32_t>(run + 7400, 2);
    out.patch<std::int32_t>(run + 7404, 2);

    // The instrument data block follows the run header.
    const InstrumentTexts& instrument = instrumentTexts();
    // The instrument block's leading word and 8 zero bytes, then its eight strings.
    out.u32(1).zeros(8);
    for (const char* text : {instrument.name, instrument.model, instrument.serialNumber,
                             instrument.softwareVersion, instrument.hardwareVersion,
                             instrument.flags, instrument.axisLabelX, instrument.axisLabelY})
        out.pstring(text);
    const StatusLog status = statusLog(out, options.emptyRun ? 0.0 : runScans.front().retentionTime,
                                       options.emptyRun ? 0.0 : runScans.back().retentionTime);
    // The status record count is known only now, so it is patched into the run header.
    out.patch<std::int32_t>(run + 16, status.count);

    // The error log: a leading word that is not a count, then the records.
    const std::size_t errorLog = out.size();
    out.u32(0);
    for (int k = 0; k < errorRecords; ++k)
        out.f32(0.1f * static_cast<float>(k + 1)).pstring(k == 0 ? "Synthetic warning" : "");

    // The scan-event hierarchy: without per-scan events, one template per
    // scan (selected by the index); otherwise two plain templates.
    out.u32(1);
    if (options.perScanEvents) {
        Scan plain;
        out.u32(2);
        // The templates carry default Scan content, no calibration and the template name; the
        // second differs only in MS order 2.
        scanEvent(out, layout, plain, {}, true);
        plain.msOrder = 2;
        scanEvent(out, layout, plain, {}, true);
    } else {
        out.u32(static_cast<std::uint32_t>(runScans.size()));
        for (const Scan& scan : runScans)
            scanEvent(out, layout, scan, calibration, false);
    }
    // The trailer layout, then a tune header whose one value, 275.0, follows at once.
    genericHeader(out, trailerFields());
    genericHeader(out, {{0, 0, "Tune File Values"}, {11, 2, "Capillary Temp (C):"}});
    out.f64(275.0);

    // The scan index.
    const std::size_t index = out.size();
    for (std::int32_t i = 0; i < scanCount; ++i) {
        const Scan& scan = runScans[static_cast<std::size_t>(i)];
        const std::size_t entry = out.size();
        out.zeros(layout.indexEntrySize);
        const bool selectable = scan.packet != Packet::unsupported;
        // The 32-bit layout keeps the packet offset at entry + 0; the 64-bit one keeps it at entry
        // + 72.
        if (!layout.addresses64)
            out.patch<std::uint32_t>(entry + 0, static_cast<std::uint32_t>(packets[i].offset));
        // The event number is the scan's position with per-scan events, otherwise 0.
        out.patch<std::uint32_t>(entry + 4,
                                 options.perScanEvents ? static_cast<std::uint32_t>(i) : 0);
        // Without per-scan events, each selectable scan selects the template of its own position,
        // and the unsupported packet gets kNoEvent in both words.
        out.patch<std::uint16_t>(entry + 8,
                                 options.perScanEvents || selectable ? static_cast<std::uint16_t>(i)
                                                                     : kNoEvent);
        out.patch<std::uint16_t>(entry + 10, options.perScanEvents || selectable ? 0 : kNoEvent);
        out.patch<std::int32_t>(entry + 12, first + i);
        // The high half of the type word carries other information.
        const std::uint32_t high = scan.profile ? 0x20000 : 0x10000;
        out.patch<std::uint32_t>(entry + 16, static_cast<std::uint32_t>(scan.packet) | high);
        out.patch<std::uint32_t>(entry + 20, packets[i].size);
        out.patch<double>(entry + 24, scan.retentionTime);
        // A rising value per scan: 1e6, 2e6, and so on.
        out.patch<double>(entry + 32, 1.0e6 * (i + 1));
        out.patch<double>(entry + 56, 100.0);
        out.patch<double>(entry + 64, 2000.0);
        if (layout.addresses64)
            out.patch<std::int64_t>(entry + 72, static_cast<std::int64_t>(packets[i].offset));
        // Index entries of 88 bytes (version 65 on) carry i / 2 at +80, which gives 0, 0, 1, 1, 2
        // for scans 0 to 4.
        if (layout.indexEntrySize >= 88)
            out.patch<std::int32_t>(entry + 80, i / 2);
    }

    // The per-scan scan events: a leading word (the count before version 66,
    // 0 from it), then one event per scan.
    const std::size_t events = out.size();
    out.u32(options.version >= 66
                ? 0
                : static_cast<std::uint32_t>(options.perScanEvents ? scanCount : 0));
    if (options.perScanEvents)
        for (const Scan& scan : runScans)
            scanEvent(out, layout, scan, calibration, false);

    // The trailer-extra records, packed.
    const std::size_t trailers = out.size();
    // The trailer records are written back to back, followed by a closing u32 0.
    for (const Scan& scan : runScans)
        trailerRecord(out, scan.trailer);
    out.u32(0);

    std::size_t uvRun = 0;
    if (options.uvControllerFirst) {
        // Another controller's run header follows the MS structures.
        uvRun = out.size();
        out.zeros(layout.addresses64 ? kRunHeaderSize64 : kRunHeaderSize32);
        // The UV run header lists first scan 1 and last scan 0, so that controller has no scans.
        out.patch<std::int32_t>(uvRun + 8, 1);
        out.patch<std::int32_t>(uvRun + 12, 0);
        setController(0, kUvDevice, uvRun);
    }
    // The MS controller entry is written last, once the run header's final address is settled.
    setController(msEntry, kMsDevice, run);

    // Every address is patched at the end, because the index, events and trailers are placed only
    // after the run header. The trailer address lands at run + 7456 or run + 7372, where
    // fielddamage moves it.
    if (layout.addresses64) {
        out.patch<std::int64_t>(info + 808, static_cast<std::int64_t>(data));
        out.patch<std::int64_t>(run + 7408, static_cast<std::int64_t>(index));
        out.patch<std::int64_t>(run + 7416, static_cast<std::int64_t>(data));
        out.patch<std::int64_t>(run + 7424, static_cast<std::int64_t>(status.records));
        out.patch<std::int64_t>(run + 7432, static_cast<std::int64_t>(errorLog));
        out.patch<std::int64_t>(run + 7448, static_cast<std::int64_t>(events));
        out.patch<std::int64_t>(run + 7456, static_cast<std::int64_t>(trailers));
        out.patch<std::int32_t>(run + 7464, kMsDevice);
        out.patch<std::int32_t>(run + 7468, msEntry);
        out.patch<std::int64_t>(run + 7472, static_cast<std::int64_t>(run));
    } else {
        out.patch<std::uint32_t>(info + 24, static_cast<std::uint32_t>(data));
        out.patch<std::uint32_t>(run + 28, static_cast<std::uint32_t>(index));
        out.patch<std::uint32_t>(run + 32, static_cast<std::uint32_t>(data));
        out.patch<std::uint32_t>(run + 36, static_cast<std::uint32_t>(status.records));
        out.patch<std::uint32_t>(run + 40, static_cast<std::uint32_t>(errorLog));
        out.patch<std::uint32_t>(run + 7368, static_cast<std::uint32_t>(events));
        out.patch<std::uint32_t>(run + 7372, static_cast<std::uint32_t>(trailers));
        // The run header records its own address.
        out.patch<std::uint32_t>(run + 7396, static_cast<std::uint32_t>(run));
    }
    return out.take();
}

namespace {

// An output file written in order, with the few fields that are known only
// later patched in place.
class StreamedFile {
public:
    explicit StreamedFile(const std::string& path)
        : path_(path), stream_(path, std::ios::binary | std::ios::trunc)
    {
        if (!stream_)
            throw std::runtime_error("cannot create " + path);
    }

    // Counts appended bytes only; patch leaves it unchanged.
    std::uint64_t size() const { return size_; }

    void write(const std::vector<std::uint8_t>& bytes)
    {
        stream_.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        size_ += bytes.size();
        check();
    }

    template <typename T>
    void patch(std::uint64_t offset, T value)
    {
        char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        // Seeks back for the overwrite, then returns to the end so the next write appends. The
        // offset must lie inside the bytes already written.
        stream_.seekp(static_cast<std::streamoff>(offset));
        stream_.write(raw, sizeof(T));
        stream_.seekp(0, std::ios::end);
        check();
    }

    void close()
    {
        // Closing flushes the stream, and the check turns a failed flush into an exception.
        stream_.close();
        check();
    }

private:
    void check()
    {
        if (!stream_)
            throw std::runtime_error("cannot write " + path_);
    }

    std::string path_;
    std::ofstream stream_;
    std::uint64_t size_ = 0;
};

// Scan `number`'s peaks: masses rising over 100..2000 with a per-scan shift,
// intensities varying from peak to peak, so that no two scans are alike.
std::vector<std::uint8_t> largeFilePacket(std::int32_t number, std::uint32_t points)
{
    Segmented packet;
    packet.features = kF64MassBit;
    std::vector<content::Peak> peaks;
    peaks.reserve(points);
    // max(points, 1) keeps zero points from dividing by zero. Example: 1000 points give step 1.9,
    // and scan 5's peak 10 lies at 100 + 0.005 + 19 = 119.005.
    const double step = 1900.0 / std::max<std::uint32_t>(points, 1);
    // The shift cycles every 997 scans, up to 0.996.
    const double shift = 0.001 * (number % 997);
    for (std::uint32_t k = 0; k < points; ++k) {
        const double mass = 100.0 + shift + step * k;
        // Intensities stay between 100 and 1900.
        const auto intensity =
            static_cast<float>(1000.0 + 900.0 * std::sin(0.37 * k + 0.011 * number));
        peaks.push_back({mass, intensity});
        packet.peakWords.push_back(k);
    }
    packet.centroids = centroidBlock(peaks, true);
    packet.expansion.assign(points, 60000.0f);
    packet.low = 100.0f;
    packet.high = 2000.0f;
    return packet.build();
}

// Scan i (from 0) has retention time 0.001 * (i + 1).
constexpr double kLargeFileMinutesPerScan = 0.001;

} // namespace

std::uint64_t writeLargeRawFile(const std::string& path, const LargeFileOptions& options)
{
    // Fixed at 66, so the 64-bit layout with 88-byte index entries applies throughout.
    constexpr std::uint32_t version = 66;
    const Layout layout = layoutOf(version);
    const std::int32_t scanCount = options.scanCount;
    if (scanCount < 1)
        throw std::runtime_error("a large file needs at least one scan");
    StreamedFile file(path);

    // File header, sequence row, RawFileInfo with its one controller.
    Image head;
    fileHeader(head, version, 0xA101);
    sequenceRowAndAutosampler(head, layout);
    const std::size_t info = head.size();
    head.zeros(layout.rawFileInfoSize);
    acquisitionDate(head, info);
    head.patch<std::int32_t>(info + 28, 1);
    head.patch<std::int32_t>(info + 32, 1);
    head.patch<std::int64_t>(info + 1840, -1);
    for (const char* text : {"Study", "Client", "Laboratory", "Company", "Phone", "SYNTH-PC"})
        head.pstring(text);
    const std::uint64_t data = head.size();
    // The data address is known once the head is complete, so it is patched before the head is
    // written.
    head.patch<std::int64_t>(info + 808, static_cast<std::int64_t>(data));
    file.write(head.take());

    // The packets, one scan at a time; all of one size.
    std::uint32_t packetSize = 0;
    for (std::int32_t i = 0; i < scanCount; ++i) {
        const std::vector<std::uint8_t> packet =
            largeFilePacket(kFirstScan + i, options.pointsPerScan);
        // Every packet has the same size, since points and layout are the same for every scan; the
        // index relies on this to give scan i the offset packetSize * i.
        packetSize = static_cast<std::uint32_t>(packet.size());
        file.write(packet);
    }

    // Run header, instrument data, error log, the one event template and
    // the generic headers: small, built whole. The addresses after them
    // follow from the scan count.
    const std::uint64_t run = file.size();
    Image tail;
    tail.zeros(kRunHeaderSize64);
    const std::int32_t last = kFirstScan + scanCount - 1;
    tail.patch<std::int32_t>(0, 1);
    tail.patch<std::int32_t>(8, kFirstScan);
    tail.patch<std::int32_t>(12, last);
    tail.patch<double>(48, 1.0e7);
    tail.patch<double>(56, 100.0);
    tail.patch<double>(64, 2000.0);
    tail.patch<double>(72, kLargeFileMinutesPerScan);
    tail.patch<double>(80, kLargeFileMinutesPerScan * scanCount);
    tail.patch<double>(3712, 0.5);
    tail.patch<double>(3720, 5.0);
    tail.patch<std::int32_t>(7376, 0);
    tail.patch<std::int32_t>(7380, scanCount);
    tail.patch<std::int32_t>(7384, 1);
    tail.patch<std::int32_t>(7400, 2);
    tail.patch<std::int32_t>(7404, 2);
    const InstrumentTexts& instrument = instrumentTexts();
    tail.u32(1).zeros(8);
    for (const char* text : {instrument.name, instrument.model, instrument.serialNumber,
                             instrument.softwareVersion, instrument.hardwareVersion,
                             instrument.flags, instrument.axisLabelX, instrument.axisLabelY})
        tail.pstring(text);
    const StatusLog status =
        statusLog(tail, kLargeFileMinutesPerScan, kLargeFileMinutesPerScan * scanCount);
    tail.patch<std::int32_t>(16, status.count);
    // status.records is relative to `tail`, so the run header's address is added; errorLog and
    // index are made absolute the same way.
    tail.patch<std::int64_t>(7424, static_cast<std::int64_t>(run + status.records));
    const std::uint64_t errorLog = run + tail.size();
    tail.u32(0);
    Scan ms1;
    ms1.packet = Packet::ftCentroid;
    ms1.analyzer = 4;
    ms1.ionization = 5;
    ms1.trailer = trailer(0, 0.0, 12.5f, "full", "On", 1, 1, 0, 1, false, true, false, 2);
    // One template in the hierarchy; per-scan events are not used.
    tail.u32(1).u32(1);
    scanEvent(tail, layout, ms1, calibrationFor(version), false);
    genericHeader(tail, trailerFields());
    genericHeader(tail, {{0, 0, "Tune File Values"}, {11, 2, "Capillary Temp (C):"}});
    tail.f64(275.0);
    const std::uint64_t index = run + tail.size();
    // The index holds 88 bytes per scan and the per-scan event block holds only its 4-byte leading
    // word. 10,000 scans put events at index + 880,000 and trailers 4 bytes later.
    const std::uint64_t events =
        index + layout.indexEntrySize * static_cast<std::uint64_t>(scanCount);
    const std::uint64_t trailers = events + 4;
    tail.patch<std::int64_t>(7408, static_cast<std::int64_t>(index));
    tail.patch<std::int64_t>(7416, static_cast<std::int64_t>(data));
    tail.patch<std::int64_t>(7432, static_cast<std::int64_t>(errorLog));
    tail.patch<std::int64_t>(7448, static_cast<std::int64_t>(events));
    tail.patch<std::int64_t>(7456, static_cast<std::int64_t>(trailers));
    tail.patch<std::int32_t>(7464, kMsDevice);
    tail.patch<std::int32_t>(7468, 0);
    tail.patch<std::int64_t>(7472, static_cast<std::int64_t>(run));
    file.write(tail.take());

    // The scan index, written in blocks.
    constexpr std::int32_t entriesPerBlock = 4096;
    for (std::int32_t blockStart = 0; blockStart < scanCount; blockStart += entriesPerBlock) {
        Image block;
        const std::int32_t blockEnd = std::min(scanCount, blockStart + entriesPerBlock);
        for (std::int32_t i = blockStart; i < blockEnd; ++i) {
            const std::size_t entry = block.size();
            block.zeros(layout.indexEntrySize);
            block.patch<std::int32_t>(entry + 12, kFirstScan + i);
            block.patch<std::uint32_t>(entry + 16,
                                       static_cast<std::uint32_t>(Packet::ftCentroid) | 0x10000);
            block.patch<std::uint32_t>(entry + 20, packetSize);
            block.patch<double>(entry + 24, kLargeFileMinutesPerScan * (i + 1));
            // The value repeats every 1000 scans.
            block.patch<double>(entry + 32, 1.0e6 * (i % 1000 + 1));
            block.patch<double>(entry + 56, 100.0);
            block.patch<double>(entry + 64, 2000.0);
            block.patch<std::int64_t>(entry + 72, static_cast<std::int64_t>(packetSize) * i);
        }
        file.write(block.take());
    }

    // No per-scan events (the leading word only), then the trailer records.
    Image leading;
    // The version-66 leading word is 0, and no events follow.
    leading.u32(0);
    file.write(leading.take());
    for (std::int32_t blockStart = 0; blockStart < scanCount; blockStart += entriesPerBlock) {
        Image block;
        const std::int32_t blockEnd = std::min(scanCount, blockStart + entriesPerBlock);
        for (std::int32_t i = blockStart; i < blockEnd; ++i)
            trailerRecord(block, ms1.trailer);
        file.write(block.take());
    }
    Image end;
    end.u32(0);
    file.write(end.take());

    // The controller entry points at the run header.
    file.patch<std::int32_t>(info + 816, kMsDevice);
    file.patch<std::int32_t>(info + 820, 0);
    file.patch<std::int64_t>(info + 824, static_cast<std::int64_t>(run));
    // Taken before closing; close only flushes and adds no bytes.
    const std::uint64_t size = file.size();
    file.close();
    return size;
}

std::vector<CorpusFile> corpus()
{
    std::vector<CorpusFile> files;
    // Stores the options with the file so tests can rebuild or compare it.
    const auto add = [&](std::string name, const Options& options, Expected expected) {
        files.push_back({std::move(name), buildRawFile(options), expected, options});
    };
    for (std::uint32_t version = 57; version <= 66; ++version) {
        Options options;
        options.version = version;
        add("v" + std::to_string(version) + "-scans.raw", options, Expected::opens);
        // Every version from 57 to 66 also gets a header-only file, which should be refused as
        // damaged.
        files.push_back({"v" + std::to_string(version) + "-header-only.raw",
                         buildFileHeaderOnly(version), Expected::damaged, std::nullopt});
    }
    for (std::uint32_t version : {57u, 63u, 64u, 66u}) {
        Options options;
        options.version = version;
        // The template layout, where the index selects one event template per scan.
        options.perScanEvents = false;
        add("v" + std::to_string(version) + "-templates.raw", options, Expected::opens);
    }
    for (std::uint32_t version : {63u, 66u}) {
        Options options;
        options.version = version;
        // One Options object is reused here: each flag is reset before the next is set, so every
        // file differs from the default by one option.
        options.uvControllerFirst = true;
        add("v" + std::to_string(version) + "-uv-first.raw", options, Expected::opens);
        options.uvControllerFirst = false;
        options.emptyRun = true;
        add("v" + std::to_string(version) + "-empty-run.raw", options, Expected::opens);
        options.emptyRun = false;
        options.inAcquisition = true;
        add("v" + std::to_string(version) + "-acquiring.raw", options, Expected::incomplete);
    }
    // Scan events of every kind the filter grammar names, in the layouts
    // with and without the newer preamble fields.
    for (std::uint32_t version : {63u, 66u}) {
        Options options;
        options.version = version;
        // One scan per event case, in the layouts before and after the newer preamble fields.
        options.scans = eventCaseScans();
        add("v" + std::to_string(version) + "-scan-events.raw", options, Expected::opens);
    }
    files.push_back(
        {"v8-header-only.raw", buildFileHeaderOnly(8), Expected::unsupportedVersion, std::nullopt});
    files.push_back({"v56-header-only.raw", buildFileHeaderOnly(56), Expected::unsupportedVersion,
                     std::nullopt});
    files.push_back({"v67-header-only.raw", buildFileHeaderOnly(67), Expected::unsupportedVersion,
                     std::nullopt});
    files.push_back(
        {"wrong-magic.raw", buildFileHeaderOnly(66, 0xA102), Expected::notRaw, std::nullopt});
    return files;
}

} // namespace corvane::test::synthetic
