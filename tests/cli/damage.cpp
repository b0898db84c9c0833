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
// (tests/rawfile/fuzzcorpus/fielddamage.h)
// Fails (exit 1) when the damage does nothing the reader can see (the
// scan still reads, the copy still opens), so that a test never passes on a
// damage that did nothing.

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "rawfile/trailerlabels.h"
#include "tests/cli/filebytes.h"
#include "tests/rawfile/fuzzcorpus/fielddamage.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

using corvane::rawfile::ByteView;
using corvane::rawfile::FormatError;
using corvane::rawfile::RawFile;
using corvane::test::Bytes;
namespace trailer = corvane::rawfile::trailer;

RawFile opened(const Bytes& bytes)
{
    return RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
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
    const auto value = [&](std::size_t i) { return std::stoll(values.at(i)); };
    if (kind == "packet") {
        const auto scan = static_cast<std::int32_t>(value(0));
        corvane::test::overwritePacket(bytes, scan);
        return !scanReads(bytes, scan);
    }
    if (kind == "last-scan")
        corvane::test::setLastScan(bytes, static_cast<std::int32_t>(value(0)));
    else if (kind == "trailer-address")
        corvane::test::moveTrailerAddress(bytes, value(0));
    else if (kind == "charge")
        corvane::test::setTrailerValue(bytes, static_cast<std::int32_t>(value(0)),
                                       trailer::kChargeStateLabel, static_cast<double>(value(1)));
    else if (kind == "cut-last-mz")
        corvane::test::cutInsideLastTrailerValue(bytes, trailer::kMonoisotopicMzLabel, 445.12);
    else
        throw std::runtime_error("unknown damage " + kind);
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
        Bytes bytes = corvane::test::readFileBytes(argv[1]);
        if (!damage(bytes, argv[3], std::vector<std::string>(argv + 4, argv + argc)))
            throw std::runtime_error(std::string("the damage ") + argv[3] + " does not show");
        corvane::test::writeFileBytes(argv[2], bytes);
    } catch (const std::exception& error) {
        std::cerr << "corvane_damage: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
