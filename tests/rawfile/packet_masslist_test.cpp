// Every scan's mass list of every sample file against the vendor library's
// dump, bit for bit: point count, then each m/z and intensity as doubles.

#include "rawfile/rawfile.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>

namespace corvane::test {
// Names the sample in test output instead of dumping its bytes.
void PrintTo(const Sample& sample, std::ostream* out)
{
    *out << sample.rawFileName;
}
} // namespace corvane::test

namespace corvane::rawfile {
namespace {

// Prints the value with 17 significant digits next to its raw 64-bit pattern in hex, so two
// doubles that print alike but differ in their low bits, or NaNs with different payloads, can
// still be told apart in a report.
std::string hexBits(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", value, bits);
    return text;
}

bool sameBits(double a, double b)
{
    // Compares the object bytes rather than using ==, so a NaN matches a NaN with the same bits,
    // while 0.0 and -0.0 count as different.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Collects the first few differences into a readable report.
class MismatchReport {
public:
    void add(const std::string& line)
    {
        // Every mismatch is counted, but only the first kShown (10) lines are kept; the total
        // printed by str() still includes the dropped ones.
        if (++count_ <= kShown)
            text_ << "  " << line << "\n";
    }
    bool empty() const { return count_ == 0; }
    std::string str() const
    {
        std::ostringstream out;
        out << count_ << " mismatching scans, the first ones:\n" << text_.str();
        return out.str();
    }

private:
    static constexpr int kShown = 10;
    int count_ = 0;
    std::ostringstream text_;
};

// The first difference in one scan, or an empty string.
std::string compareScan(const nlohmann::json& dumped, const std::vector<double>& massList)
{
    const nlohmann::json& positions = dumped.at("positions");
    const nlohmann::json& intensities = dumped.at("intensities");
    // The mass list is flat, with m/z and intensity interleaved, so n dumped positions need 2n
    // doubles (3 positions, 6 entries). Checking the count first keeps the 2 * i + 1 index inside
    // massList in the loop below.
    if (massList.size() != 2 * positions.size())
        return "point count: expected " + std::to_string(positions.size()) + ", got "
            + std::to_string(massList.size() / 2);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Returns at the first differing value, so at most one difference per scan reaches the
        // report.
        const double mz = test::oracleDouble(positions[i]);
        const double intensity = test::oracleDouble(intensities[i]);
        if (!sameBits(mz, massList[2 * i]))
            return "point " + std::to_string(i) + " m/z: expected " + hexBits(mz) + ", got "
                + hexBits(massList[2 * i]);
        if (!sameBits(intensity, massList[2 * i + 1]))
            return "point " + std::to_string(i) + " intensity: expected " + hexBits(intensity)
                + ", got " + hexBits(massList[2 * i + 1]);
    }
    return {};
}

class SampleMassLists : public ::testing::TestWithParam<test::Sample> {};

TEST_P(SampleMassLists, EqualTheVendorDumpBitForBit)
{
    const test::Sample& sample = GetParam();
    const std::filesystem::path path = test::rawSamplePath(sample.rawFileName);
    // A missing sample file or dump skips the test instead of failing it, so the suite still runs
    // where the shared data is absent.
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample file not found: " << path << " (set CORVANE_SHARED_DIR)";
    const std::optional<nlohmann::json> oracle = test::loadOracle(sample.oracleStem);
    if (!oracle)
        GTEST_SKIP() << "vendor dump not found for " << sample.oracleStem
                     << " (set CORVANE_SHARED_DIR)";

    const RawFile file = RawFile::open(path.u8string());
    const nlohmann::json& scans = oracle->at("scans");
    // A differing scan count stops the test here, before any per-scan differences are collected.
    ASSERT_EQ(file.scanCount(), scans.size());

    MismatchReport report;
    // One buffer serves every scan; file.massList is handed it again for each scan number read
    // from the dump.
    std::vector<double> massList;
    for (const nlohmann::json& dumped : scans) {
        const std::int32_t scan = dumped.at("scanNumber").get<std::int32_t>();
        std::string difference;
        // A FormatError from one scan becomes that scan's difference and the loop goes on, so one
        // unreadable scan does not hide the others.
        try {
            file.massList(scan, massList);
            difference = compareScan(dumped.at("segmentedScan"), massList);
        } catch (const FormatError& error) {
            difference = std::string("error: ") + error.what();
        }
        if (!difference.empty())
            report.add("scan " + std::to_string(scan) + ": " + difference);
    }
    EXPECT_TRUE(report.empty()) << sample.rawFileName << ": " << report.str();
}

// One test instance per sample, named "file_" plus testNameOf of the sample.
INSTANTIATE_TEST_SUITE_P(AllSamples, SampleMassLists, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return "file_" + test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
