// Damaged copies of every sample: cut short at 200 evenly spaced lengths, and
// with one byte changed at 200 positions inside the structures the parser
// reads (header, run header, instrument data, scan index, event hierarchy
// and trailer header, per-scan events, the whole scan events of a few scans,
// trailer records, packets). Each copy must open cleanly or fail with
// FormatError, and so must every per-scan request on it. Each copy lives in
// a buffer of exactly its size, so that a read past its end is caught by
// AddressSanitizer.

#include "rawfile/precursors.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/fuzzcorpus/fielddamage.h"
#include "tests/rawfile/fuzzcorpus/syntheticraw.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

constexpr std::uint64_t kCuts = 200;
constexpr std::uint64_t kFlips = 200;
constexpr std::uint64_t kScansPerCase = 8;
constexpr std::uint64_t kMassListsPerCase = 2;

// A byte range of the intact file to place damage in.
struct Region {
    std::uint64_t begin;
    std::uint64_t end;
};

std::vector<std::int32_t> sampledScans(const RawFile& file, std::uint64_t count)
{
    std::vector<std::int32_t> scans;
    const std::uint64_t n = file.scanCount();
    if (n == 0)
        return scans;
    for (std::uint64_t k = 0; k < count && k < n; ++k)
        scans.push_back(static_cast<std::int32_t>(
            file.firstScan()
            + static_cast<std::int64_t>(k * (n - 1) / std::max<std::uint64_t>(count - 1, 1))));
    return scans;
}

class Exerciser {
public:
    explicit Exerciser(std::vector<std::string> labels) : labels_(std::move(labels)) {}

    // Opens the bytes and asks every per-scan question of a few scans; any
    // failure other than FormatError is reported with `what` (the damage).
    void run(ByteView bytes, const std::string& what)
    {
        try {
            const RawFile file = RawFile::fromBytes(bytes);
            ++opened_;
            askEverything(file, what);
        } catch (const FormatError&) {
            ++refused_; // a clean refusal
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": open threw a non-format error: " << e.what();
        }
    }

    // How the copies fared, for the log: damage the parser notices only per
    // scan exercises the per-scan paths.
    std::string summary() const
    {
        return std::to_string(opened_) + " copies opened, " + std::to_string(refused_)
            + " refused at open, " + std::to_string(scanFailures_) + " per-scan refusals";
    }

private:
    template <typename Read>
    void expectClean(const std::string& what, std::int32_t scan, const char* request, Read&& read)
    {
        try {
            read();
        } catch (const FormatError&) {
            ++scanFailures_;
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ", scan " << scan << ", " << request << ": " << e.what();
        }
    }

    void askEverything(const RawFile& file, const std::string& what)
    {
        expectClean(what, 0, "instrument data", [&] { file.instrumentData(); });
        expectClean(what, 0, "creation", [&] {
            file.creationTicks();
            file.creatorId();
        });
        expectClean(what, 0, "run values", [&] {
            file.runInfo();
            file.trailerHeader();
        });
        expectClean(what, 0, "status log", [&] { file.statusLog(); });
        expectClean(what, 0, "tune data", [&] { file.tuneData(); });
        expectClean(what, 0, "error log", [&] { file.errorLog(); });
        std::uint64_t massLists = 0;
        ScanLevelHistory levels;
        for (const std::int32_t scan : sampledScans(file, kScansPerCase)) {
            expectClean(what, scan, "MS order", [&] { file.msOrder(scan); });
            expectClean(what, scan, "retention time", [&] { file.retentionTime(scan); });
            expectClean(what, scan, "profile flag", [&] { file.isProfile(scan); });
            expectClean(what, scan, "reactions", [&] {
                const auto count = file.reactionCount(scan);
                for (std::int32_t k = 0;
                     k <= static_cast<std::int32_t>(std::min<std::uint32_t>(count, 4)); ++k) {
                    expectClean(what, scan, "reaction", [&] {
                        file.precursorMass(scan, k);
                        file.activationType(scan, k);
                    });
                }
            });
            expectClean(what, scan, "calibration", [&] { file.calibration(scan); });
            expectClean(what, scan, "scan event",
                        [&] { file.filterText(scan, file.scanEvent(scan)); });
            expectClean(what, scan, "precursors", [&] {
                std::vector<Precursor> precursors = readPrecursors(file, scan);
                levels.readUpTo(file, scan);
                addParentScans(file, scan, precursors, levels);
            });
            expectClean(what, scan, "scan statistics", [&] { file.scanStatistics(scan); });
            expectClean(what, scan, "filter text", [&] { file.filterText(scan); });
            expectClean(what, scan, "packet location", [&] { file.packetLocation(scan); });
            for (const auto& label : labels_)
                expectClean(what, scan, "trailer value", [&] { file.trailerValue(scan, label); });
            if (massLists++ < kMassListsPerCase) {
                expectClean(what, scan, "mass list", [&] { file.massList(scan, list_); });
                expectClean(what, scan, "mass list with its flags, all included", [&] {
                    file.massList(scan, list_, {FlaggedPoints::Included, &flags_});
                });
                expectClean(what, scan, "centroid stream", [&] {
                    file.centroidStream(scan, list_, {FlaggedPoints::Hidden, &flags_});
                });
            }
        }
    }

    std::vector<std::string> labels_;
    std::vector<double> list_;
    std::vector<std::uint8_t> flags_;
    std::uint64_t opened_ = 0;
    std::uint64_t refused_ = 0;
    std::uint64_t scanFailures_ = 0;
};

class RawFileDamage : public ::testing::TestWithParam<test::Sample> {
protected:
    void SetUp() override
    {
        auto bytes = test::readSampleBytes(GetParam().rawFileName);
        if (!bytes)
            GTEST_SKIP() << "sample file missing: " << GetParam().rawFileName
                         << " (set CORVANE_SHARED_DIR)";
        intact_ = std::move(*bytes);
    }

    std::vector<Region> structures() const;
    std::vector<std::string> labels() const;

    std::vector<std::uint8_t> intact_;
};

std::vector<std::string> RawFileDamage::labels() const
{
    const RawFile file = RawFile::fromBytes(test::viewOf(intact_));
    std::vector<std::string> labels;
    for (const auto& field : file.trailerFields())
        labels.push_back(field.label);
    labels.push_back("No Such Label:");
    return labels;
}

std::vector<Region> RawFileDamage::structures() const
{
    const RawFile file = RawFile::fromBytes(test::viewOf(intact_));
    const RunHeader& run = file.runHeader();
    const std::uint64_t size = intact_.size();
    const auto clip = [&](std::uint64_t begin, std::uint64_t length) {
        begin = std::min(begin, size);
        return Region{begin, begin + std::min(length, size - begin)};
    };
    const std::uint64_t rh = file.runHeaderAddress();
    const std::uint64_t entry = layoutForVersion(file.formatVersion()).scanIndexEntrySize;
    std::vector<Region> regions = {
        clip(0, 4096),                         // file header, sequence row, file info
        clip(rh, 48),                          // scan range, counts, 32-bit addresses
        clip(rh + 7368, 96),                   // event/trailer addresses and counts, 64-bit block
        clip(run.instrumentDataAddress, 4096), // instrument data, status-log header
        clip(static_cast<std::uint64_t>(std::max<std::int64_t>(run.statusLogAddress, 0)),
             4096), // status-log records
        clip(run.scanIndexAddress, file.scanCount() * entry),
        clip(run.errorLogAddress, 4096), // error log, hierarchy, trailer header
        clip(run.trailerAddress, 4096),  // trailer records
    };
    if (run.scanEventCount > 0)
        regions.push_back(clip(run.scanEventsAddress, 4096));
    for (const std::int32_t scan : sampledScans(file, 3)) {
        const PacketLocation where = file.packetLocation(scan);
        regions.push_back(clip(run.dataAddress + where.packetOffset, 256));
        // A segmented packet's per-peak words, which flag its points (after
        // the 32-byte header, the segment ranges, the profile and centroids).
        const unsigned layout = where.packetType & 0xFFFFu;
        const std::uint64_t packet = run.dataAddress + where.packetOffset;
        if (layout >= 18 && layout <= 21 && packet + 32 <= size) {
            const ByteView header = test::viewOf(intact_).sub(packet, 32, "packet header");
            const std::uint64_t words = 32 + 8 * std::uint64_t{header.u32(0)}
                + 4 * (std::uint64_t{header.u32(4)} + header.u32(8));
            regions.push_back(clip(packet + words, 4 * std::uint64_t{header.u32(16)}));
        }
        // The scan's whole event: preamble flags, the counted arrays after
        // the reactions (source fragmentation values and ranges), the name.
        const ScanEventView event = file.scanEventLocation(scan);
        regions.push_back(clip(event.start, event.end - event.start));
    }
    regions.erase(std::remove_if(regions.begin(), regions.end(),
                                 [](const Region& r) { return r.begin >= r.end; }),
                  regions.end());
    return regions;
}

TEST_P(RawFileDamage, CutShortCopiesOpenOrFailCleanly)
{
    Exerciser exerciser(labels());
    for (std::uint64_t k = 0; k < kCuts; ++k) {
        const std::uint64_t length = intact_.size() * k / kCuts;
        const std::vector<std::uint8_t> cut(intact_.begin(),
                                            intact_.begin() + static_cast<std::ptrdiff_t>(length));
        exerciser.run(ByteView(cut.data(), cut.size()), "cut at " + std::to_string(length));
    }
    std::cout << "[   NOTE   ] " << exerciser.summary() << "\n";
}

TEST_P(RawFileDamage, CopiesWithOneByteChangedOpenOrFailCleanly)
{
    Exerciser exerciser(labels());
    const std::vector<Region> regions = structures();
    std::vector<std::uint8_t> copy = intact_;
    const std::uint8_t patterns[] = {0xFF, 0x80, 0x01, 0x7F, 0x10};
    for (std::uint64_t k = 0; k < kFlips; ++k) {
        const Region& region = regions[k % regions.size()];
        const std::uint64_t round = k / regions.size();
        const std::uint64_t rounds = (kFlips + regions.size() - 1) / regions.size();
        const std::uint64_t position = region.begin + (region.end - region.begin) * round / rounds;
        const std::uint8_t pattern = patterns[k % std::size(patterns)];
        copy[position] ^= pattern;
        exerciser.run(ByteView(copy.data(), copy.size()),
                      "byte " + std::to_string(position) + " xor " + std::to_string(pattern));
        copy[position] ^= pattern;
    }
    std::cout << "[   NOTE   ] " << exerciser.summary() << "\n";
}

// One field damaged so that the file stays whole in its structure but its
// values would be wrong: refused at open, by the samples and the synthetic
// files of both address widths, with and without per-scan events.
TEST(FieldDamage, EveryKindFailsTheFileAtOpen)
{
    std::vector<std::pair<std::string, test::Bytes>> images;
    for (const auto& file : test::synthetic::corpus())
        if (file.name == "v57-scans.raw" || file.name == "v66-scans.raw"
            || file.name == "v66-templates.raw")
            images.emplace_back(file.name, file.bytes);
    for (const char* sample : {"small2.RAW", "small.RAW"})
        if (auto bytes = test::readSampleBytes(sample))
            images.emplace_back(sample, std::move(*bytes));
    for (const auto& [name, intact] : images) {
        const RawFile file = RawFile::fromBytes(test::viewOf(intact));
        for (const auto& damage : test::openTimeFieldDamages(file.firstScan(), file.lastScan())) {
            SCOPED_TRACE(name + ": " + damage.name);
            test::Bytes copy = intact;
            damage.apply(copy);
            try {
                RawFile::fromBytes(test::viewOf(copy));
                ADD_FAILURE() << "opens";
            } catch (const IncompleteFile& error) {
                EXPECT_TRUE(damage.incomplete) << error.what();
            } catch (const FormatError& error) {
                EXPECT_FALSE(damage.incomplete) << error.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RawFileDamage, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
