// Every per-scan value of every sample file against what the vendor's own
// library reports for it (the dumps in shared/data/oracle).

#include "rawfile/rawfile.h"
#include "tests/rawfile/oraclecompare.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

using nlohmann::json;

using test::bitsOf;
using test::exact;
using test::MismatchLog;

// The .NET type name the vendor library gives a value of this kind.
const char* netTypeName(const GenericValue& value)
{
    // The cases follow the alternatives of GenericValue by position: monostate, the eight integer,
    // bool and floating kinds, then string. Reordering that variant changes these names, and
    // sameValue would then reject every dump entry whose type field no longer matches.
    switch (value.index()) {
    case 0: return "null";
    case 1: return "System.SByte";
    case 2: return "System.Byte";
    case 3: return "System.Boolean";
    case 4: return "System.Int16";
    case 5: return "System.UInt16";
    case 6: return "System.Int32";
    case 7: return "System.UInt32";
    case 8: return "System.Single";
    case 9: return "System.Double";
    case 10: return "System.String";
    }
    // Reached only for an index outside the listed cases, such as std::variant_npos for a variant
    // left valueless by an exception.
    return "?";
}

std::string describe(const GenericValue& value)
{
    // Builds the "got" text for mismatch log entries. Floating values go through exact so every
    // digit shows, strings are quoted, bools are spelled out, and every integer kind goes through
    // std::to_string.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Each branch is chosen at compile time per alternative, so the final else only ever
            // sees the integer types.
            if constexpr (std::is_same_v<T, std::monostate>)
                return "no value";
            else if constexpr (std::is_same_v<T, std::string>)
                return "\"" + v + "\"";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else if constexpr (std::is_floating_point_v<T>)
                return exact(v);
            else
                return std::to_string(v);
        },
        value);
}

// True when the dump's [type name, value, text] entry equals `value`: floats
// bit for bit after narrowing the dump's 9 digits, doubles bit for bit.
bool sameValue(const json& entry, const GenericValue& value)
{
    // The type name is checked before the value. A reader value of the right number but the wrong
    // width, such as Int16 where the dump says Int32, fails here.
    const std::string type = entry.at(0).get<std::string>();
    const json& raw = entry.at(1);
    if (type != netTypeName(value))
        return false;
    // Each alternative reads the dump's value slot as its own JSON kind. A monostate matches only
    // a JSON null.
    return std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            // The float branch narrows the dump's double to float before comparing bits, since the
            // dump's 9 significant digits are enough to recover the float exactly. The integer
            // branch widens every integer kind to int64, which holds all UInt32 values without
            // wrapping.
            if constexpr (std::is_same_v<T, std::monostate>)
                return raw.is_null();
            else if constexpr (std::is_same_v<T, std::string>)
                return raw.get<std::string>() == v;
            else if constexpr (std::is_same_v<T, bool>)
                return raw.get<bool>() == v;
            else if constexpr (std::is_same_v<T, float>)
                return bitsOf(static_cast<float>(test::oracleDouble(raw))) == bitsOf(v);
            else if constexpr (std::is_same_v<T, double>)
                return bitsOf(test::oracleDouble(raw)) == bitsOf(v);
            else
                return raw.get<std::int64_t>() == static_cast<std::int64_t>(v);
        },
        value);
}

// One instance runs per sample file. The compare methods only append to log_ and never fail on
// their own, so a single run reports every difference in the file at once.
class RawFileOracle : public ::testing::TestWithParam<test::Sample> {
protected:
    void compareHeader(const RawFile& file, const json& dump);
    void compareScan(const RawFile& file, const json& scan, const json& dump);
    void compareTrailer(const RawFile& file, std::int32_t number, const json& scan,
                        const json& dump);
    void compareMassList(const RawFile& file, std::int32_t number, const json& scan);
    void compareIncludedPointCounts(const RawFile& file, const json& dump);

    // Entries are keyed by scan number; header-level differences use 0.
    MismatchLog log_;
};

void RawFileOracle::compareHeader(const RawFile& file, const json& dump)
{
    // File-level values come from the dump's msController and fileHeader objects.
    const json& controller = dump.at("msController");
    if (file.firstScan() != controller.at("firstSpectrum").get<std::int32_t>())
        log_.add(0, "first scan", controller.at("firstSpectrum").dump(),
                 std::to_string(file.firstScan()));
    if (file.lastScan() != controller.at("lastSpectrum").get<std::int32_t>())
        log_.add(0, "last scan", controller.at("lastSpectrum").dump(),
                 std::to_string(file.lastScan()));
    if (file.formatVersion() != dump.at("fileHeader").at("revision").get<std::uint32_t>())
        log_.add(0, "format version", dump.at("fileHeader").at("revision").dump(),
                 std::to_string(file.formatVersion()));

    const json& header = dump.at("trailerExtraHeader");
    const auto& fields = file.trailerFields();
    // A count mismatch is logged, and the loop below then compares only the fields both sides
    // have. This keeps the indexing in range while still reporting label and type differences for
    // the common prefix.
    if (fields.size() != header.size())
        log_.add(0, "trailer-extra field count", std::to_string(header.size()),
                 std::to_string(fields.size()));
    for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) {
        const std::string label = header[k].at("label").get<std::string>();
        if (fields[k].label != label)
            log_.add(0, "trailer-extra label " + std::to_string(k), label, fields[k].label);
        const auto type = header[k].at("dataType").get<std::uint32_t>();
        // The reader's field type enum is compared by its numeric value against the dump's
        // dataType code.
        if (static_cast<std::uint32_t>(fields[k].type) != type)
            log_.add(0, "trailer-extra type of \"" + label + "\"", std::to_string(type),
                     std::to_string(static_cast<std::uint32_t>(fields[k].type)));
    }
}

void RawFileOracle::compareScan(const RawFile& file, const json& scan, const json& dump)
{
    const auto number = scan.at("scanNumber").get<std::int32_t>();
    // The scan number read from the dump drives every lookup in the reader, so scans are compared
    // by number rather than by position.
    if (const auto order = scan.at("msOrder").get<std::int32_t>(); file.msOrder(number) != order)
        log_.add(number, "MS order", std::to_string(order), std::to_string(file.msOrder(number)));

    // Retention time must match bit for bit; a difference in the last bit is still logged.
    const double rt = test::oracleDouble(scan.at("retentionTime"));
    if (bitsOf(file.retentionTime(number)) != bitsOf(rt))
        log_.add(number, "retention time", exact(rt), exact(file.retentionTime(number)));

    const json& event = scan.at("scanEvent");
    // The dump marks profile data with scanData 1; any other value is treated as centroid.
    const bool profile = event.at("scanData").get<int>() == 1;
    if (file.isProfile(number) != profile)
        log_.add(number, "profile flag", std::to_string(profile),
                 std::to_string(file.isProfile(number)));

    const json& reactions = event.at("reactions");
    if (file.reactionCount(number) != reactions.size())
        log_.add(number, "reaction count", std::to_string(reactions.size()),
                 std::to_string(file.reactionCount(number)));
    // As with the trailer header, only the reactions both sides report are compared, so a count
    // mismatch cannot index past either list.
    for (std::size_t k = 0; k < reactions.size() && k < file.reactionCount(number); ++k) {
        const auto index = static_cast<std::int32_t>(k);
        const double mass = test::oracleDouble(reactions[k].at("precursorMass"));
        if (bitsOf(file.precursorMass(number, index)) != bitsOf(mass))
            log_.add(number, "precursor mass " + std::to_string(k), exact(mass),
                     exact(file.precursorMass(number, index)));
        const auto activation = reactions[k].at("activationType").get<std::int32_t>();
        if (file.activationType(number, index) != activation)
            log_.add(number, "activation type " + std::to_string(k), std::to_string(activation),
                     std::to_string(file.activationType(number, index)));
    }
    // Any FormatError thrown by these reads escapes to the test body, which logs it against this
    // scan.
    compareTrailer(file, number, scan, dump);
    compareMassList(file, number, scan);
}

void RawFileOracle::compareTrailer(const RawFile& file, std::int32_t number, const json& scan,
                                   const json& dump)
{
    const json& header = dump.at("trailerExtraHeader");
    const json& values = scan.at("trailer");
    // trailerValue looks a value up by label. When the header repeats a label, later occurrences
    // would be compared against the first field's value, so they are skipped.
    std::set<std::string> seen; // a repeated label reads as its first field
    for (std::size_t k = 0; k < header.size() && k < values.size(); ++k) {
        const std::string label = header[k].at("label").get<std::string>();
        if (!seen.insert(label).second)
            continue;
        const auto value = file.trailerValue(number, label);
        // A label in the header that the reader cannot find is logged and not compared further.
        if (!value) {
            log_.add(number, "trailer \"" + label + "\"", values[k].dump(), "not present");
            continue;
        }
        if (!sameValue(values[k], value->value))
            log_.add(number, "trailer \"" + label + "\"", values[k].dump(),
                     std::string(netTypeName(value->value)) + " " + describe(value->value));
    }
    // Negative check: a label absent from the header must yield no value.
    if (file.trailerValue(number, "No Such Label:"))
        log_.add(number, "trailer \"No Such Label:\"", "not present", "a value");
}

void RawFileOracle::compareMassList(const RawFile& file, std::int32_t number, const json& scan)
{
    const json& points = scan.at("segmentedScan");
    const json& positions = points.at("positions");
    const json& intensities = points.at("intensities");
    std::vector<double> list;
    std::vector<std::uint8_t> flags;
    // massList fills list with interleaved m/z and intensity pairs and flags with one byte per
    // point. So 10 doubles mean 5 points, and those 5 points need 5 flags.
    file.massList(number, list, {FlaggedPoints::Hidden, &flags});
    if (flags.size() != list.size() / 2)
        log_.add(number, "flag count", std::to_string(list.size() / 2),
                 std::to_string(flags.size()));
    // The dump lists the points whose flags are not 0.
    std::vector<std::uint8_t> expectedFlags(positions.size(), 0);
    // Each entry is an [index, flag] pair. Indices beyond the dump's own point count are ignored
    // rather than growing the vector.
    for (const json& entry : points.at("flagsNonZero")) {
        const auto at = entry.at(0).get<std::size_t>();
        if (at < expectedFlags.size())
            expectedFlags[at] = entry.at(1).get<std::uint8_t>();
    }
    // Flags are compared before the point count check, so flag differences in the common prefix
    // are reported even when the counts differ.
    for (std::size_t k = 0; k < expectedFlags.size() && k < flags.size(); ++k)
        if (flags[k] != expectedFlags[k])
            log_.add(number, "flags of point " + std::to_string(k),
                     std::to_string(expectedFlags[k]), std::to_string(flags[k]));
    // Returning here keeps list[2 * k + 1] in range for every k in the loop below.
    if (list.size() != 2 * positions.size()) {
        log_.add(number, "mass list point count", std::to_string(positions.size()),
                 std::to_string(list.size() / 2));
        return;
    }
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const double mz = test::oracleDouble(positions[k]);
        const double intensity = test::oracleDouble(intensities[k]);
        if (bitsOf(list[2 * k]) != bitsOf(mz))
            log_.add(number, "m/z of point " + std::to_string(k), exact(mz), exact(list[2 * k]));
        if (bitsOf(list[2 * k + 1]) != bitsOf(intensity))
            log_.add(number, "intensity of point " + std::to_string(k), exact(intensity),
                     exact(list[2 * k + 1]));
    }
}

// With the reference and exception data included, the library reports as
// many points as by default where it zeroes them (profiles) and more where
// it leaves them out (centroid packets); the dump lists the scans whose
// counts differ.
void RawFileOracle::compareIncludedPointCounts(const RawFile& file, const json& dump)
{
    // Maps a scan number to its point count with reference and exception data included, taken from
    // the third element of each differing-scan row.
    std::map<std::int32_t, std::uint64_t> included;
    for (const json& row : dump.at("withReferenceAndExceptionData").at("differingScans"))
        included[row.at(0).get<std::int32_t>()] = row.at(2).get<std::uint64_t>();
    std::vector<double> list;
    for (const json& scan : dump.at("scans")) {
        const auto number = scan.at("scanNumber").get<std::int32_t>();
        const auto found = included.find(number);
        // Scans missing from that map must report the same count as the default mass list.
        const std::uint64_t expected = found != included.end()
            ? found->second
            : scan.at("segmentedScan").at("positions").size();
        // nullptr asks for no flags, so only the point count of this call is checked.
        file.massList(number, list, {FlaggedPoints::Included, nullptr});
        if (list.size() / 2 != expected)
            log_.add(number, "point count with reference and exception data",
                     std::to_string(expected), std::to_string(list.size() / 2));
    }
}

TEST_P(RawFileOracle, EveryScanValueEqualsTheVendorLibrary)
{
    const test::Sample& sample = GetParam();
    const auto path = test::rawSamplePath(sample.rawFileName);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
    const auto dump = test::loadOracle(sample.oracleStem);
    // Both the raw sample and its dump live in the shared data directory, and either may be
    // absent, so the test skips rather than fails.
    if (!dump)
        GTEST_SKIP() << "vendor dump missing for " << sample.oracleStem
                     << " (set CORVANE_SHARED_DIR)";

    // u8string keeps non-ASCII sample paths intact on Windows.
    const RawFile file = RawFile::open(path.u8string());
    compareHeader(file, *dump);
    const json& scans = dump->at("scans");
    // A count difference is reported, but the loop still visits every scan the dump lists.
    EXPECT_EQ(file.scanCount(), scans.size());
    for (const json& scan : scans) {
        // A read failure in one scan is logged under that scan's number, and comparison continues
        // with the remaining scans.
        try {
            compareScan(file, scan, *dump);
        } catch (const FormatError& error) {
            log_.add(scan.at("scanNumber").get<std::int64_t>(), "reading", "values", error.what());
        }
    }
    compareIncludedPointCounts(file, *dump);
    // The collected differences are reported here in one place, labelled with the sample's file
    // name.
    log_.check(sample.rawFileName);
}

// testNameOf turns each sample into the instance's name, so a failure report names the sample
// file.
INSTANTIATE_TEST_SUITE_P(Samples, RawFileOracle, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
