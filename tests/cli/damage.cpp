// Writes a damaged copy of a .RAW file, for the process tests of what a
// conversion makes of damage:
//   corvane_damage INPUT OUTPUT packet SCAN       the scan's data packet
//                                                 overwritten with 0xFF bytes
//   corvane_damage INPUT OUTPUT last-scan N       the run header's last scan
//   corvane_damage INPUT OUTPUT trailer-address DELTA
//                                                 the trailer-extra address moved
//   corvane_damage INPUT OUTPUT charge SCAN VALUE the scan's "Charge State:"
//   corvane_damage INPUT OUTPUT cut-last-mz       zeros from inside the last
//                                                 record's precursor m/z on
// Fails (exit 1) when the damage does nothing the reader can see (the
// scan still reads, the copy still opens), so that a test never passes on a
// damage that did nothing.

#include "rawfile/layout.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "rawfile/trailerlabels.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using corvane::rawfile::ByteView;
using corvane::rawfile::FormatError;
using corvane::rawfile::RawFile;
using Bytes = std::vector<std::uint8_t>;

// Run header fields (docs/raw-format-notes.md).
constexpr std::uint64_t kLastScan = 12;
constexpr std::uint64_t kTrailer32 = 7372;
constexpr std::uint64_t kTrailer64 = 7456;

Bytes readAll(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (!input.eof() && !input)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

RawFile opened(const Bytes& bytes)
{
    return RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
}

template <typename T>
void store(Bytes& bytes, std::uint64_t offset, T value)
{
    if (offset + sizeof(T) > bytes.size())
        throw std::out_of_range("outside the file");
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

std::uint64_t trailerField(const RawFile& file, std::int32_t scan, const std::string& label)
{
    std::uint64_t recordSize = 0;
    for (const auto& field : file.trailerFields())
        recordSize = std::max(recordSize, field.offset + field.size);
    for (const auto& field : file.trailerFields())
        if (field.label == label)
            return file.runHeader().trailerAddress
                + static_cast<std::uint64_t>(scan - file.firstScan()) * recordSize + field.offset;
    throw std::runtime_error("no trailer-extra field " + label);
}

bool opens(const Bytes& bytes)
{
    try {
        opened(bytes);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

bool scanReads(const Bytes& bytes, std::int32_t scan)
{
    try {
        std::vector<double> points;
        opened(bytes).massList(scan, points);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

// Damages bytes as `kind` says; returns whether the damage shows.
bool damage(Bytes& bytes, const std::string& kind, const std::vector<std::string>& values)
{
    const RawFile file = opened(bytes);
    const std::uint64_t runHeader = file.runHeaderAddress();
    const auto value = [&](std::size_t i) { return std::stoll(values.at(i)); };
    if (kind == "packet") {
        const auto scan = static_cast<std::int32_t>(value(0));
        const auto where = file.packetLocation(scan);
        const std::uint64_t start = file.runHeader().dataAddress + where.packetOffset;
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                    std::min<std::uint64_t>(64, bytes.size() - start), 0xFF);
        return !scanReads(bytes, scan);
    }
    if (kind == "last-scan") {
        store(bytes, runHeader + kLastScan, static_cast<std::int32_t>(value(0)));
    } else if (kind == "trailer-address") {
        const auto moved = static_cast<std::int64_t>(file.runHeader().trailerAddress) + value(0);
        if (corvane::rawfile::layoutForVersion(file.formatVersion()).addresses64)
            store(bytes, runHeader + kTrailer64, moved);
        else
            store(bytes, runHeader + kTrailer32, static_cast<std::uint32_t>(moved));
    } else if (kind == "charge") {
        const auto scan = static_cast<std::int32_t>(value(0));
        const std::uint64_t at = trailerField(file, scan, corvane::rawfile::trailer::kChargeStateLabel);
        bytes[at] = static_cast<std::uint8_t>(value(1));
        bytes[at + 1] = static_cast<std::uint8_t>(value(1) >> 8);
    } else if (kind == "cut-last-mz") {
        const std::uint64_t at =
            trailerField(file, file.lastScan(), corvane::rawfile::trailer::kMonoisotopicMzLabel);
        std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4), bytes.end(), 0);
    } else {
        throw std::runtime_error("unknown damage " + kind);
    }
    return !opens(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: corvane_damage INPUT OUTPUT KIND [VALUE...]\n";
        return 2;
    }
    try {
        Bytes bytes = readAll(argv[1]);
        if (!damage(bytes, argv[3], std::vector<std::string>(argv + 4, argv + argc)))
            throw std::runtime_error(std::string("the damage ") + argv[3] + " does not show");
        std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        output.close();
        if (!output)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "corvane_damage: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
