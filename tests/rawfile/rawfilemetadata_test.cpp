// The run and scan values of every sample file against what the vendor's own
// library reports (the dumps in shared/data/oracle): one test per group of
// values, each a table of fields compared bit for bit, reporting the first
// mismatches and how many values it compared.

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/oraclecompare.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

using nlohmann::json;
using test::MismatchLog;

// The dump without the mass lists and trailer values, which these groups do
// not compare and which are most of its size.
std::optional<json> loadDumpWithoutMassLists(const std::string& stem)
{
    // A missing dump yields nullopt, and SetUp then skips the test.
    const std::optional<std::string> text = test::loadOracleText(stem);
    if (!text)
        return std::nullopt;
    // With nlohmann's parser callback, returning false on a key event drops that key and its
    // value. So "segmentedScan" and "trailer" are never built, at whatever depth they appear.
    return json::parse(*text, [](int, json::parse_event_t event, json& parsed) {
        return !(event == json::parse_event_t::key
                 && (parsed == "segmentedScan" || parsed == "trailer"));
    });
}

// SetUp skips when the sample or its dump is missing and opens the file only after both are found,
// which is why both members are optionals. The one log collects every comparison a test makes and
// is checked once by report.
class RawFileMetadata : public ::testing::TestWithParam<test::Sample> {
protected:
    void SetUp() override
    {
        const test::Sample& sample = GetParam();
        const auto path = test::rawSamplePath(sample.rawFileName);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
        dump_ = loadDumpWithoutMassLists(sample.oracleStem);
        if (!dump_)
            GTEST_SKIP() << "vendor dump missing for " << sample.oracleStem
                         << " (set CORVANE_SHARED_DIR)";
        file_.emplace(RawFile::open(path.u8string()));
    }

    // Runs compare(number, scan) for every scan of the dump; a reader
    // failure counts as one mismatch of the scan.
    void forEveryScan(const std::string& group,
                      const std::function<void(std::int32_t, const json&)>& compare)
    {
        // Only FormatError becomes a mismatch. A key missing from the dump throws a json
        // exception, which fails the test instead.
        for (const json& scan : dump_->at("scans")) {
            const auto number = scan.at("scanNumber").get<std::int32_t>();
            try {
                compare(number, scan);
            } catch (const FormatError& error) {
                // Records one failed comparison for the scan, with the reader's message as the
                // reported value.
                log_.compare(false, number, group, "values", error.what());
            }
        }
    }

    // Prints the counts for the log and then hands the log to its check under the sample's name.
    void report(const std::string& group)
    {
        std::cout << GetParam().rawFileName << ": " << group << ": " << log_.compared()
                  << " values compared, " << log_.mismatches() << " mismatches\n";
        log_.check(GetParam().rawFileName);
    }

    const RawFile& file() const { return *file_; }
    const json& dump() const { return *dump_; }

    MismatchLog log_;

private:
    std::optional<json> dump_;
    std::optional<RawFile> file_;
};

TEST_P(RawFileMetadata, FileAndRunValuesEqualTheLibrary)
{
    // File-level values are logged against scan number 0.
    const json& header = dump().at("fileHeader");
    log_.compareInt(header.at("revision").get<std::int64_t>(), file().formatVersion(), 0,
                    "format version");
    log_.compareInt(header.at("creationDateTicks").get<std::int64_t>(), file().creationTicks(), 0,
                    "creation ticks");
    log_.compareText(dump().at("creatorId").get<std::string>(), file().creatorId(), 0,
                     "creator id");

    const json& instrument = dump().at("msController").at("instrumentData");
    const InstrumentData data = file().instrumentData();
    // The table holds pointers into `data`, which lives until the end of the test.
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &data.name},
        {"model", &data.model},
        {"serialNumber", &data.serialNumber},
        {"softwareVersion", &data.softwareVersion},
        {"hardwareVersion", &data.hardwareVersion},
        {"flags", &data.flags},
        {"axisLabelX", &data.axisLabelX},
        {"axisLabelY", &data.axisLabelY},
    };
    for (const auto& [field, value] : texts)
        log_.compareText(instrument.at(field).get<std::string>(), *value, 0,
                         std::string("instrument ") + field);

    const json& run = dump().at("msController");
    const RunInfo info = file().runInfo();
    log_.compareInt(run.at("firstSpectrum").get<std::int64_t>(), info.firstScan, 0, "first scan");
    log_.compareInt(run.at("lastSpectrum").get<std::int64_t>(), info.lastScan, 0, "last scan");
    log_.compareInt(run.at("filterMassPrecision").get<std::int64_t>(), info.filterMassPrecision, 0,
                    "filter mass precision");
    const std::pair<const char*, double> reals[] = {
        {"startTime", info.startTime},
        {"endTime", info.endTime},
        {"lowMass", info.lowMass},
        {"highMass", info.highMass},
        {"massResolution", info.massResolution},
        {"maxIntegratedIntensity", info.maxIntegratedIntensity},
        {"expectedRunTime", info.expectedRunTime},
    };
    for (const auto& [field, value] : reals)
        log_.compareDouble(test::oracleDouble(run.at(field)), value, 0, field);

    // The dump keys each MS order by its number as text. A key that the reader's map lacks is
    // compared against a count of 0, and the number of orders is compared first.
    const json& byOrder = dump().at("summary").at("scansByMsOrder");
    const std::map<std::int32_t, std::uint64_t> counts = file().scanCountsByMsOrder();
    log_.compareInt(static_cast<std::int64_t>(byOrder.size()), counts.size(), 0,
                    "MS orders present");
    for (const auto& [order, count] : byOrder.items()) {
        // std::stoi turns a key such as "2" into the order 2. A non-numeric key would throw
        // std::invalid_argument.
        const auto found = counts.find(std::stoi(order));
        log_.compareInt(count.get<std::int64_t>(), found == counts.end() ? 0 : found->second, 0,
                        "scans of MS order " + order);
    }
    report("file and run values");
}

TEST_P(RawFileMetadata, TrailerHeaderEqualsTheLibrary)
{
    const json& header = dump().at("trailerExtraHeader");
    const std::vector<TrailerField> fields = file().trailerHeader();
    // A count mismatch is logged once, and the fields are then compared pairwise only up to the
    // shorter list.
    log_.compareInt(static_cast<std::int64_t>(header.size()), fields.size(), 0,
                    "trailer field count");
    for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) {
        const std::string field = "trailer field " + std::to_string(k);
        log_.compareText(header[k].at("label").get<std::string>(), fields[k].label, 0,
                         field + " label");
        log_.compareInt(header[k].at("dataType").get<std::int64_t>(), fields[k].type, 0,
                        field + " type");
        log_.compareInt(header[k].at("stringLengthOrPrecision").get<std::int64_t>(),
                        fields[k].lengthOrPrecision, 0, field + " length or precision");
    }
    report("trailer header");
}

// Compares the ten values of one reaction. Flags and the activation code are compared as integers,
// and the doubles go through compareDouble.
void compareReaction(MismatchLog& log, std::int32_t scan, const std::string& name,
                     const json& expected, const Reaction& got)
{
    log.compareDouble(test::oracleDouble(expected.at("precursorMass")), got.precursorMass, scan,
                      name + " precursor mass");
    log.compareDouble(test::oracleDouble(expected.at("isolationWidth")), got.isolationWidth, scan,
                      name + " isolation width");
    log.compareDouble(test::oracleDouble(expected.at("collisionEnergy")), got.collisionEnergy, scan,
                      name + " collision energy");
    log.compareInt(expected.at("collisionEnergyValid").get<bool>(), got.collisionEnergyValid, scan,
                   name + " energy valid");
    log.compareInt(expected.at("activationType").get<std::int64_t>(), got.activationCode(), scan,
                   name + " activation");
    log.compareInt(expected.at("multipleActivation").get<bool>(), got.multipleActivation, scan,
                   name + " multiple activation");
    log.compareInt(expected.at("precursorRangeIsValid").get<bool>(), got.precursorRangeValid, scan,
                   name + " range valid");
    log.compareDouble(test::oracleDouble(expected.at("firstPrecursorMass")), got.firstPrecursorMass,
                      scan, name + " first precursor mass");
    log.compareDouble(test::oracleDouble(expected.at("lastPrecursorMass")), got.lastPrecursorMass,
                      scan, name + " last precursor mass");
    log.compareDouble(test::oracleDouble(expected.at("isolationWidthOffset")),
                      got.isolationWidthOffset, scan, name + " isolation width offset");
}

TEST_P(RawFileMetadata, ScanEventsEqualTheLibrary)
{
    forEveryScan("scan event", [&](std::int32_t number, const json& scan) {
        const ScanEvent event = file().scanEvent(number);
        const json& expected = scan.at("scanEvent");
        const json& filter = scan.at("filter");
        // The MS order at the top of the dump's scan entry is checked against the one decoded from
        // the event.
        log_.compareInt(scan.at("msOrder").get<std::int64_t>(), event.msOrderNumber(), number,
                        "MS order");
        log_.compareInt(expected.at("scanData").get<std::int64_t>(),
                        static_cast<int>(event.scanData), number, "scan data");
        log_.compareInt(expected.at("polarity").get<std::int64_t>(),
                        static_cast<int>(event.polarity), number, "polarity");
        log_.compareInt(expected.at("scanMode").get<std::int64_t>(),
                        static_cast<int>(event.scanType), number, "scan type");
        log_.compareInt(expected.at("massAnalyzer").get<std::int64_t>(),
                        static_cast<int>(event.analyzer), number, "mass analyzer");
        log_.compareInt(filter.at("ionizationMode").get<std::int64_t>(),
                        static_cast<int>(event.ionization), number, "ionization");
        // The library's tri-state: 0 on, 1 off (2 any). Its filter object
        // says "any" where its event says off.
        log_.compareInt(expected.at("dependent").get<std::int64_t>(),
                        static_cast<int>(event.dependent), number, "dependent");
        log_.compareInt(filter.at("dependent").get<std::int64_t>(), event.isDependent() ? 0 : 2,
                        number, "filter dependent");

        const json& reactions = expected.at("reactions");
        // The dump's reaction list and its mass count are both checked against the reader's one
        // reaction count.
        log_.compareInt(static_cast<std::int64_t>(reactions.size()), event.reactions.size(), number,
                        "reaction count");
        log_.compareInt(expected.at("massCount").get<std::int64_t>(), event.reactions.size(),
                        number, "mass count");
        for (std::size_t k = 0; k < reactions.size() && k < event.reactions.size(); ++k)
            compareReaction(log_, number, "reaction " + std::to_string(k), reactions[k],
                            event.reactions[k]);

        // Each dump range is a two-element array, low then high.
        const json& ranges = expected.at("massRanges");
        log_.compareInt(static_cast<std::int64_t>(ranges.size()), event.massRanges.size(), number,
                        "mass range count");
        for (std::size_t k = 0; k < ranges.size() && k < event.massRanges.size(); ++k) {
            const std::string name = "mass range " + std::to_string(k);
            log_.compareDouble(test::oracleDouble(ranges[k].at(0)), event.massRanges[k].low, number,
                               name + " low");
            log_.compareDouble(test::oracleDouble(ranges[k].at(1)), event.massRanges[k].high,
                               number, name + " high");
        }
    });
    report("scan events");
}

TEST_P(RawFileMetadata, ScanStatisticsEqualTheLibrary)
{
    forEveryScan("scan statistics", [&](std::int32_t number, const json& scan) {
        const ScanStatistics stats = file().scanStatistics(number);
        const json& expected = scan.at("stats");
        // Each pair holds a dump key and the reader's value, compared as doubles.
        const std::pair<const char*, double> reals[] = {
            {"startTime", stats.startTime},       {"tic", stats.tic},
            {"basePeakMass", stats.basePeakMass}, {"basePeakIntensity", stats.basePeakIntensity},
            {"lowMass", stats.lowMass},           {"highMass", stats.highMass},
        };
        for (const auto& [field, value] : reals)
            log_.compareDouble(test::oracleDouble(expected.at(field)), value, number, field);
        log_.compareInt(expected.at("packetType").get<std::int64_t>(), stats.packetType, number,
                        "packet type");
        // The dump's spectrum packet type is checked against the layout the reader derives from
        // the packet type, not the raw type.
        log_.compareInt(expected.at("spectrumPacketType").get<std::int64_t>(), stats.packetLayout(),
                        number, "packet layout");
    });
    report("scan statistics");
}

TEST_P(RawFileMetadata, FilterTextsEqualTheLibrary)
{
    forEveryScan("filter text", [&](std::int32_t number, const json& scan) {
        // The reader's one string must match both the filter's text and the dump's scan event
        // string.
        const std::string text = file().filterText(number);
        log_.compareText(scan.at("filter").at("text").get<std::string>(), text, number,
                         "filter text");
        log_.compareText(scan.at("scanEventString").get<std::string>(), text, number,
                         "scan event string");
    });
    report("filter texts");
}

TEST_P(RawFileMetadata, CentroidStreamsEqualTheLibrary)
{
    std::vector<double> centroids;
    forEveryScan("centroid stream", [&](std::int32_t number, const json& scan) {
        const json& expected = scan.at("centroidStream");
        // The reader fills `centroids` with m/z and intensity interleaved, so 3 centroids give 6
        // doubles. The vector is refilled for each scan.
        const bool present = file().centroidStream(number, centroids);
        log_.compareInt(!expected.is_null(), present, number, "has a centroid stream");
        // When only one side has a stream, the presence mismatch is logged and nothing more is
        // compared.
        if (expected.is_null() || !present)
            return;
        const json& masses = expected.at("masses");
        const json& intensities = expected.at("intensities");
        log_.compareInt(static_cast<std::int64_t>(masses.size()), centroids.size() / 2, number,
                        "centroid count");
        // On a count mismatch the values are skipped, so `centroids[2 * k + 1]` never reads past
        // the vector.
        if (2 * masses.size() != centroids.size())
            return;
        for (std::size_t k = 0; k < masses.size(); ++k) {
            log_.compareDouble(test::oracleDouble(masses[k]), centroids[2 * k], number,
                               "centroid m/z " + std::to_string(k));
            log_.compareDouble(test::oracleDouble(intensities[k]), centroids[2 * k + 1], number,
                               "centroid intensity " + std::to_string(k));
        }
    });
    report("centroid streams");
}

// One per-centroid array of the dump against the reader's, value for value;
// the library gives every array of a centroid stream, so an empty one of
// the reader's is a mismatch.
template <typename Value>
void compareDetail(test::MismatchLog& log, const json& expected, const std::vector<Value>& got,
                   std::int32_t scan, const std::string& field)
{
    // The count is checked first, and values are compared only when the counts agree. Each value
    // is cast to double, including integer arrays such as charges.
    log.compareInt(static_cast<std::int64_t>(expected.size()), got.size(), scan, field + " count");
    if (expected.size() != got.size())
        return;
    for (std::size_t k = 0; k < got.size(); ++k)
        log.compareDouble(test::oracleDouble(expected[k]), static_cast<double>(got[k]), scan,
                          field + " " + std::to_string(k));
}

// The instrument's centroids in full (shared/data/oracle/centroids): with
// the reference and exception peaks left out, the library's default, and
// included, each centroid's m/z, intensity and flags, and its noise,
// baseline, resolution and charge.
TEST_P(RawFileMetadata, CentroidsAndTheirFlagsWithAndWithoutReferencePeaksEqualTheLibrary)
{
    // This is a separate dump, and the test skips without it even when the main dump exists.
    const auto dump = test::loadOracle("centroids/" + GetParam().oracleStem + ".centroids");
    if (!dump)
        GTEST_SKIP() << "centroids dump missing for " << GetParam().oracleStem;
    std::vector<double> centroids;
    std::vector<std::uint8_t> flags;
    CentroidDetails details;
    // Counts the centroids the library hides by default, summed over every scan.
    std::uint64_t left = 0;
    for (const json& scan : dump->at("scans")) {
        const auto number = scan.at("scanNumber").get<std::int32_t>();
        // Each scan is read twice: with flagged peaks hidden, which the dump stores as
        // "centroidStream", and with them included, which it stores as "withReferencePeaks".
        for (const auto& [key, treatment] :
             {std::pair{"centroidStream", FlaggedPoints::Hidden},
              std::pair{"withReferencePeaks", FlaggedPoints::Included}}) {
            const json& expected = scan.at(key);
            const bool present =
                file().centroidStream(number, centroids, {treatment, &flags, &details});
            log_.compareInt(!expected.is_null(), present, number, std::string(key) + " present");
            if (expected.is_null() || !present)
                continue;
            const json& masses = expected.at("masses");
            log_.compareInt(static_cast<std::int64_t>(masses.size()), centroids.size() / 2, number,
                            std::string(key) + " count");
            // Values are skipped unless the m/z, intensity and flag arrays all have one entry per
            // dumped centroid.
            if (2 * masses.size() != centroids.size() || flags.size() != masses.size())
                continue;
            for (std::size_t k = 0; k < masses.size(); ++k) {
                const std::string at = std::string(key) + " " + std::to_string(k);
                log_.compareDouble(test::oracleDouble(masses[k]), centroids[2 * k], number,
                                   at + " m/z");
                log_.compareDouble(test::oracleDouble(expected.at("intensities")[k]),
                                   centroids[2 * k + 1], number, at + " intensity");
                log_.compareInt(expected.at("flags")[k].get<std::int64_t>(), flags[k], number,
                                at + " flags");
            }
            for (const auto& [field, values] :
                 {std::pair{"noises", &details.noise}, std::pair{"baselines", &details.baseline},
                  std::pair{"resolutions", &details.resolution}})
                compareDetail(log_, expected.at(field), *values, number,
                              std::string(key) + " " + field);
            // Charges go through the same count-then-values check as the other three arrays.
            compareDetail(log_, expected.at("charges"), details.charge, number,
                          std::string(key) + " charges");
            // Only the Included pass counts. There the default-hidden centroids are present with
            // their flag bit set, and each is counted once.
            if (treatment == FlaggedPoints::Included)
                for (const std::uint8_t f : flags)
                    left += (f & peakflag::kHiddenByDefault) != 0;
        }
    }
    std::cout << GetParam().rawFileName << ": " << left
              << " reference or exception centroids left out by default\n";
    report("centroids with and without reference peaks");
}

// One instance runs for each sample, named after it by testNameOf.
INSTANTIATE_TEST_SUITE_P(Samples, RawFileMetadata, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
