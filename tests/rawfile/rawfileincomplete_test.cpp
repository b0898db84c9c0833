// Copies still being written: every sample at full size with everything from
// a point on still zeros, as a preallocating copier or a network share leaves
// it. Wherever that point lies from the first data packet up to the last
// trailer-extra record, the file is refused as IncompleteFile; from the end
// of the mass spectrometer's structures on, nothing it needs is missing and
// it reads exactly as the intact file. (A point inside the last trailer-extra
// record leaves that record part written, which the reader cannot tell.)

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

constexpr std::uint64_t kCutPoints = 64;

// Where the copy has got to: bytes from `written` on are still zeros.
std::vector<std::uint8_t> writtenUpTo(const std::vector<std::uint8_t>& intact,
                                      std::uint64_t written)
{
    std::vector<std::uint8_t> copy = intact;
    std::fill(copy.begin() + static_cast<std::ptrdiff_t>(written), copy.end(), 0);
    return copy;
}

// The outcome of opening, in words: "opens", "incomplete: <message>" or the
// other failure's message.
std::string openOutcome(const std::vector<std::uint8_t>& bytes)
{
    try {
        RawFile::fromBytes(test::viewOf(bytes));
        return "opens";
    } catch (const IncompleteFile& e) {
        return std::string("incomplete: ") + e.what();
    } catch (const FormatError& e) {
        return std::string("refused otherwise: ") + e.what();
    }
}

// Where the MS controller's structures end, and where its last trailer-extra
// record begins.
struct MsExtent {
    std::uint64_t lastTrailerRecord = 0;
    std::uint64_t end = 0;
};

MsExtent msExtentOf(const RawFile& file)
{
    const RunHeader& run = file.runHeader();
    const FormatLayout layout = layoutForVersion(file.formatVersion());
    std::uint64_t recordSize = 0;
    for (const GenericField& field : file.trailerFields())
        recordSize += field.size;
    const auto records = static_cast<std::uint64_t>(run.trailerCount);
    MsExtent extent;
    extent.lastTrailerRecord = run.trailerAddress + (records - 1) * recordSize;
    extent.end = std::max(run.trailerAddress + records * recordSize,
                          run.scanIndexAddress + file.scanCount() * layout.scanIndexEntrySize);
    return extent;
}

void expectSameRun(const RawFile& copy, const RawFile& intact)
{
    ASSERT_EQ(copy.firstScan(), intact.firstScan());
    ASSERT_EQ(copy.lastScan(), intact.lastScan());
    std::vector<double> copyPoints;
    std::vector<double> intactPoints;
    for (const std::int32_t scan : {intact.firstScan(), intact.lastScan()}) {
        EXPECT_EQ(copy.msOrder(scan), intact.msOrder(scan));
        EXPECT_EQ(copy.retentionTime(scan), intact.retentionTime(scan));
        copy.massList(scan, copyPoints);
        intact.massList(scan, intactPoints);
        EXPECT_EQ(copyPoints, intactPoints) << "scan " << scan;
        for (const GenericField& field : intact.trailerFields()) {
            const auto copied = copy.trailerValue(scan, field.label);
            const auto original = intact.trailerValue(scan, field.label);
            ASSERT_TRUE(copied && original);
            EXPECT_TRUE(copied->value == original->value) << "scan " << scan << ", " << field.label;
        }
    }
}

class IncompleteCopy : public ::testing::TestWithParam<test::Sample> {
protected:
    void SetUp() override
    {
        auto bytes = test::readSampleBytes(GetParam().rawFileName);
        if (!bytes)
            GTEST_SKIP() << "sample file missing: " << GetParam().rawFileName
                         << " (set CORVANE_SHARED_DIR)";
        intact_ = std::move(*bytes);
    }

    std::vector<std::uint8_t> intact_;
};

TEST_P(IncompleteCopy, IsRefusedWhereverTheZerosBeginUpToTheLastTrailerRecord)
{
    const RawFile intact = RawFile::fromBytes(test::viewOf(intact_));
    const MsExtent extent = msExtentOf(intact);
    const std::uint64_t first = intact.runHeader().dataAddress;
    std::vector<std::uint64_t> cuts;
    for (std::uint64_t k = 0; k < kCutPoints; ++k)
        cuts.push_back(first + (extent.lastTrailerRecord - first) * k / (kCutPoints - 1));
    // The boundaries of the structures themselves, and just past them.
    const RunHeader& run = intact.runHeader();
    for (const std::uint64_t at : {intact.runHeaderAddress(), run.errorLogAddress,
                                   run.scanIndexAddress, run.scanEventsAddress, run.trailerAddress})
        for (const std::uint64_t delta : {0, 1, 200})
            if (at + delta <= extent.lastTrailerRecord)
                cuts.push_back(at + delta);
    for (const std::uint64_t cut : cuts) {
        SCOPED_TRACE("zeros from byte " + std::to_string(cut) + " of "
                     + std::to_string(intact_.size()));
        const std::string outcome = openOutcome(writtenUpTo(intact_, cut));
        EXPECT_EQ(outcome.rfind("incomplete: the file looks incomplete: still being written or "
                                "copied? (",
                                0),
                  0u)
            << outcome;
    }
}

TEST_P(IncompleteCopy, ReadsAsTheIntactFileWhenOnlyWhatFollowsTheMsDataIsMissing)
{
    const RawFile intact = RawFile::fromBytes(test::viewOf(intact_));
    const MsExtent extent = msExtentOf(intact);
    for (std::uint64_t cut = extent.end; cut <= intact_.size();
         cut += std::max<std::uint64_t>(1, (intact_.size() - extent.end) / 8)) {
        SCOPED_TRACE("zeros from byte " + std::to_string(cut));
        const std::vector<std::uint8_t> bytes = writtenUpTo(intact_, cut);
        ASSERT_EQ(openOutcome(bytes), "opens");
        expectSameRun(RawFile::fromBytes(test::viewOf(bytes)), intact);
    }
}

// The case as it was met: the last tenth of each sample still zeros. Only a
// file whose last tenth holds nothing of the mass spectrometer's (another
// controller's data) still opens, and then reads as the intact file.
TEST_P(IncompleteCopy, LastTenthStillZeros)
{
    const RawFile intact = RawFile::fromBytes(test::viewOf(intact_));
    const std::uint64_t cut = intact_.size() - intact_.size() / 10;
    const std::vector<std::uint8_t> bytes = writtenUpTo(intact_, cut);
    const std::string outcome = openOutcome(bytes);
    if (cut >= msExtentOf(intact).end) {
        ASSERT_EQ(outcome, "opens");
        expectSameRun(RawFile::fromBytes(test::viewOf(bytes)), intact);
    } else {
        EXPECT_EQ(outcome.rfind("incomplete: ", 0), 0u) << outcome;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, IncompleteCopy, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
