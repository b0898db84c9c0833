// Writes a copy of a .RAW file whose one scan cannot be read: the scan's
// data packet overwritten with 0xFF bytes, the rest of the file as it was.
// For the process tests of a damaged scan in the middle of a run:
//   corvane_damagescan INPUT OUTPUT SCAN
// Fails (exit 1) when the copy's scan still reads, so that a test never
// passes on a damage that did nothing.

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"

#include <algorithm>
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

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                    std::istreambuf_iterator<char>());
    if (!input.eof() && !input)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

bool scanReads(const std::vector<std::uint8_t>& bytes, std::int32_t scan)
{
    try {
        const RawFile file = RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
        std::vector<double> points;
        file.massList(scan, points);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: corvane_damagescan INPUT OUTPUT SCAN\n";
        return 2;
    }
    try {
        std::vector<std::uint8_t> bytes = readAll(argv[1]);
        const std::int32_t scan = std::stoi(argv[3]);
        {
            const RawFile file = RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
            const auto where = file.packetLocation(scan);
            const std::uint64_t start = file.runHeader().dataAddress + where.packetOffset;
            const std::uint64_t length = std::min<std::uint64_t>(64, bytes.size() - start);
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(start), length, 0xFF);
        }
        if (scanReads(bytes, scan))
            throw std::runtime_error("scan " + std::to_string(scan) + " still reads");
        std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        output.close();
        if (!output)
            throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "corvane_damagescan: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
