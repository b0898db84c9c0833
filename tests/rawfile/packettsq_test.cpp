// Triple-quadrupole packets (types 16 and 24): the descriptor after the data
// block, peaks then flag bytes, profile segments by start words.

#include "tests/rawfile/packetfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvane::rawfile {
namespace {

using namespace fixture;

// Packet type numbers passed as the first field of PacketLocation: 16 selects profile decoding and
// 24 centroid decoding.
constexpr std::uint32_t kTsqProfile = 16;
constexpr std::uint32_t kTsqCentroid = 24;

// One 28-byte descriptor record. In profile packets `low` is the segment's first mass, `step` the
// spacing between its values and `word` the byte where its values start. The final record's `word`
// is where the data ends: after the last profile value, or after the peaks but before the flags in
// centroid packets.
struct Record {
    float low = 0;
    float high = 0;
    double step = 0;
    std::uint32_t word = 0;
};

void putRecord(ByteWriter& out, const Record& record)
{
    out.u32(0).f32(record.low).f32(record.high).f64(record.step).u32(record.word).u32(0);
}

// A file of `junk` bytes before the data address, then the data block, then
// its descriptor; record 0's word is set to the block's offset.
struct TsqFile {
    std::vector<std::uint8_t> bytes;
    std::uint64_t dataAddress = 0;
    PacketLocation where;

    Points decode() const
    {
        std::vector<double> massList;
        decodeMassList(ByteView(bytes.data(), bytes.size()), dataAddress, where, {}, massList);
        return toPoints(massList);
    }
};

// Takes `records` by value because it overwrites the first record's word. It needs at least one
// record.
TsqFile tsqFile(std::uint32_t type, const std::vector<std::uint8_t>& block,
                std::vector<Record> records)
{
    // A nonzero lead puts the block away from the start of the file. The decoder must then add
    // `dataAddress` to every offset it reads.
    constexpr std::size_t junk = 3;
    ByteWriter out;
    out.zeros(junk).append(block);
    records.front().word = 0;
    for (const Record& record : records)
        putRecord(out, record);
    TsqFile file;
    file.bytes = out.bytes();
    file.dataAddress = junk;
    // The record count goes in the second field and the block size in the third, because the
    // descriptor follows the block directly. The damage cases set these fields as `packetSize` and
    // `packetOffset`.
    file.where = {type, static_cast<std::uint32_t>(records.size()), block.size()};
    return file;
}

// Writes 8 bytes per peak, then one flag byte per peak, so n peaks fill 9n bytes. Record words
// count only the 8n peak bytes, for example 8 for one peak.
std::vector<std::uint8_t> peaksThenFlags(const std::vector<std::pair<float, float>>& peaks)
{
    ByteWriter out;
    for (const auto& [mass, intensity] : peaks)
        out.f32(mass).f32(intensity);
    for (std::size_t i = 0; i < peaks.size(); ++i)
        out.u8(static_cast<std::uint8_t>(2 * i));
    return out.bytes();
}

// Spaces are skipped and digits are read in pairs. A single character left at the end is dropped
// by the `i + 1` bound.
std::vector<std::uint8_t> hexBytes(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// The first scan of a real SRM file (one transition, flags 6), and a second
// scan laid out as in that file: its block right after the first scan's
// descriptor.
TEST(TsqCentroidPacket, WorkedExampleAndTheScanAfterIt)
{
    // The first block is 9 bytes (one peak and its flag), followed by a 56-byte descriptor. The
    // second block therefore starts at 65 (9 + 2 × 28), and its descriptor sits at 74.
    const std::vector<std::uint8_t> bytes =
        hexBytes("3d5ace42 ea6af545 06"
                 "00000000 3333cd42 3333cf42 00000040 2449b23f 00000000 00000000"
                 "00000000 00000000 00000000 00000000 00000000 08000000 00000000"
                 "0000d042 00401c46 00"
                 "00000000 3333cd42 3333cf42 00000040 2449b23f 41000000 00000000"
                 "00000000 00000000 00000000 00000000 00000000 08000000 00000000");
    const ByteView file(bytes.data(), bytes.size());
    std::vector<double> massList;
    decodeMassList(file, 0, {kTsqCentroid, 2, 9}, {}, massList);
    EXPECT_EQ(toPoints(massList), (Points{{103.1762466430664, 7853.3642578125}}));
    // `massList` is reused. Only the second scan's point is expected, so decoding replaces earlier
    // contents rather than appending.
    decodeMassList(file, 0, {kTsqCentroid, 2, 74}, {}, massList);
    EXPECT_EQ(toPoints(massList), (Points{{104.0, 10000.0}}));
}

// Peaks come out in block order, not sorted. A peak also need not fall inside its record's
// low–high range: 300.5 lies outside the first record's 99–101. The final word is 24, for 3 peaks
// × 8 bytes.
TEST(TsqCentroidPacket, PeaksOfAllSegmentsInStoredOrder)
{
    const TsqFile file =
        tsqFile(kTsqCentroid, peaksThenFlags({{300.5f, 1}, {100.25f, 2}, {200.125f, 3}}),
                {{99, 101, 0, 0}, {199, 201, 0, 0}, {299, 301, 0, 0}, {0, 0, 0, 24}});
    EXPECT_EQ(file.decode(), (Points{{300.5, 1}, {100.25, 2}, {200.125, 3}}));
}

TEST(TsqCentroidPacket, NoPeaks)
{
    const TsqFile file = tsqFile(kTsqCentroid, {}, {{99, 101, 0, 0}, {0, 0, 0, 0}});
    EXPECT_TRUE(file.decode().empty());
}

TEST(TsqProfilePacket, SegmentsByStartWords)
{
    ByteWriter block;
    for (float value : {1, 2, 3, 4, 5, 6})
        block.f32(value);
    // Segment bytes are 0–8 (two values), 8–20 (three) and 20–24 (one). Each value's mass is the
    // segment's low plus its index times the step, for example 100.5 + 1 × 0.25 = 100.75.
    const float inexactLow = 181.65343f;
    const TsqFile file = tsqFile(
        kTsqProfile, block.bytes(),
        {{100.5f, 0, 0.25, 0}, {inexactLow, 0, 0.5, 8}, {300, 0, 0.125, 20}, {0, 0, 0, 24}});
    const double low = inexactLow; // the f32 widened, then the f64 step added
    EXPECT_EQ(
        file.decode(),
        (Points{
            {100.5, 1}, {100.75, 2}, {low, 3}, {low + 1 * 0.5, 4}, {low + 2 * 0.5, 5}, {300, 6}}));
}

TEST(TsqProfilePacket, EmptySegment)
{
    ByteWriter block;
    block.f32(7);
    // Both segments start at byte 0, so segment 0 holds no values. The one value goes to segment
    // 1, at mass 20.
    const TsqFile file =
        tsqFile(kTsqProfile, block.bytes(), {{10, 0, 1, 0}, {20, 0, 1, 0}, {0, 0, 0, 4}});
    EXPECT_EQ(file.decode(), (Points{{20, 7}}));
}

// `messagePart` is a substring that the FormatError text must contain.
struct DamageCase {
    const char* name;
    std::function<TsqFile()> file;
    const char* messagePart;
};

TsqFile onePeak()
{
    return tsqFile(kTsqCentroid, peaksThenFlags({{100, 1}}), {{99, 101, 0, 0}, {0, 0, 0, 8}});
}

// The values are 24 zero bytes, six values of 4 bytes. Segment starts are valid only when they
// ascend, fall on multiples of 4 and stay within 24.
TsqFile threeSegmentProfile(std::uint32_t start1, std::uint32_t start2)
{
    return tsqFile(kTsqProfile, std::vector<std::uint8_t>(24, 0),
                   {{1, 0, 1, 0}, {2, 0, 1, start1}, {3, 0, 1, start2}, {0, 0, 0, 24}});
}

TEST(DamagedTsqPacket, FailsCleanlyNamingTheStructure)
{
    const std::vector<DamageCase> cases = {
        {"no record",
         [] {
             TsqFile f = onePeak();
             f.where.packetSize = 0;
             return f;
         },
         "at least 2"},
        {"final record only",
         [] {
             TsqFile f = onePeak();
             f.where.packetSize = 1;
             return f;
         },
         "at least 2"},
        {"descriptor past the end",
         [] {
             TsqFile f = onePeak();
             // Three records at offset 9 need 84 bytes, but the file ends 56 bytes after the
             // descriptor starts.
             f.where.packetSize = 3;
             return f;
         },
         "descriptor lies outside the file"},
        {"huge record count",
         [] {
             TsqFile f = onePeak();
             // 0xFFFFFFFF records of 28 bytes reach far beyond any file.
             f.where.packetSize = 0xFFFFFFFF;
             return f;
         },
         "descriptor lies outside the file"},
        {"descriptor offset past the end",
         [] {
             TsqFile f = onePeak();
             f.where.packetOffset = 1u << 20;
             return f;
         },
         "descriptor lies outside the file"},
        {"peak data not whole peaks",
         [] {
             // A word of 7 is not a multiple of 8.
             return tsqFile(kTsqCentroid, peaksThenFlags({{100, 1}}),
                            {{99, 101, 0, 0}, {0, 0, 0, 7}});
         },
         "not a whole number of 8-byte peaks"},
        {"peaks and flags running into the descriptor",
         [] {
             // 16 bytes of peaks plus their flags exceed the 9 bytes before the descriptor.
             return tsqFile(kTsqCentroid, peaksThenFlags({{100, 1}}),
                            {{99, 101, 0, 0}, {0, 0, 0, 16}});
         },
         "does not end before its descriptor"},
        {"huge peak data",
         [] {
             // 0xFFFFFFF8 is a multiple of 8, so it passes the whole-peaks check and must fail the
             // end check.
             return tsqFile(kTsqCentroid, peaksThenFlags({{100, 1}}),
                            {{99, 101, 0, 0}, {0, 0, 0, 0xFFFFFFF8}});
         },
         "does not end before its descriptor"},
        {"block after its descriptor",
         [] {
             TsqFile f = onePeak();
             // Points record 0's word at byte 20, past the descriptor at 9.
             patchU32(f.bytes, f.dataAddress + f.where.packetOffset + 20, 20);
             return f;
         },
         "does not end before its descriptor"},
        {"profile segments out of order", [] { return threeSegmentProfile(16, 8); }, "ascending"},
        {"profile segment not whole values", [] { return threeSegmentProfile(6, 16); },
         "segment 0"},
        {"profile segment past the block end", [] { return threeSegmentProfile(8, 28); },
         "segment 1"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TsqFile file = c.file();
        // Only FormatError is caught. Any other exception leaves the loop and fails the test.
        try {
            file.decode();
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace corvane::rawfile
