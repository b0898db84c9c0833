// The reader's precursor rule and its trailer values: every sample's
// precursors against the reactions and trailer values the vendor's library
// reports, and the number conversions the rule reads the trailer with.

#include "rawfile/precursors.h"
#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"
#include "tests/rawfile/oraclecompare.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>

namespace corvane::rawfile {
namespace {

using nlohmann::json;

std::string shortestText(double value)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string shortestText(float value)
{
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(TrailerValues, DecimalWideningKeepsTheFloatsShortText)
{
    for (const float value : {0.1f, 0.527f, 35.0f, 1e-30f, 3.4e38f, -445.12f}) {
        const double widened = decimalWidening(value);
        EXPECT_EQ(static_cast<float>(widened), value);
        EXPECT_EQ(shortestText(widened), shortestText(value));
    }
    EXPECT_TRUE(std::isnan(decimalWidening(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(decimalWidening(-std::numeric_limits<float>::infinity()),
              -std::numeric_limits<double>::infinity());
}

TEST(TrailerValues, NumbersByTheFieldsType)
{
    const struct {
        GenericValue value;
        std::optional<double> real;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {std::monostate{}, std::nullopt, std::nullopt},
        {std::int8_t{-1}, std::nullopt, -1},
        {std::uint8_t{200}, std::nullopt, 200},
        {true, std::nullopt, std::nullopt}, // a flag is not a count
        {std::int16_t{-3}, std::nullopt, -3},
        {std::uint16_t{65535}, std::nullopt, 65535},
        {std::int32_t{-7}, std::nullopt, -7},
        {std::uint32_t{4000000000u}, std::nullopt, 4000000000},
        {0.1f, 0.1, std::nullopt},
        {445.12345678901, 445.12345678901, std::nullopt},
        {std::string("3"), std::nullopt, std::nullopt}, // text stays text
    };
    for (const auto& c : cases) {
        const TypedValue value{GenericType::Empty, c.value};
        EXPECT_EQ(realValueOf(value), c.real) << c.value.index();
        EXPECT_EQ(integerValueOf(value), c.integer) << c.value.index();
    }
}

// The dump's trailer value of the field with this label, or null.
json trailerEntry(const json& dump, const json& scan, const std::string& label)
{
    const json& header = dump.at("trailerExtraHeader");
    for (std::size_t k = 0; k < header.size(); ++k)
        if (header[k].at("label").get<std::string>() == label)
            return scan.at("trailer").at(k).at(1);
    return nullptr;
}

class PrecursorOracle : public ::testing::TestWithParam<test::Sample> {
protected:
    void compareScan(const RawFile& file, const json& scan, const json& dump);

    test::MismatchLog log_;
};

// Each stage is one reaction of the dump (no sample holds a reaction that
// continues the one before it), with its mass, isolation and activation;
// the last stage carries the trailer's charge and monoisotopic m/z unless
// they hold the instruments' "not determined" values.
void PrecursorOracle::compareScan(const RawFile& file, const json& scan, const json& dump)
{
    const auto number = scan.at("scanNumber").get<std::int32_t>();
    const std::vector<Precursor> precursors = readPrecursors(file, number);
    const json& reactions = scan.at("scanEvent").at("reactions");
    const std::size_t expected = scan.at("msOrder").get<std::int32_t>() >= 2 ? reactions.size() : 0;
    log_.compareInt(static_cast<std::int64_t>(expected), precursors.size(), number,
                    "precursor count");
    if (precursors.size() != expected)
        return;
    for (std::size_t k = 0; k < expected; ++k) {
        const json& reaction = reactions[k];
        const Precursor& precursor = precursors[k];
        const std::string stage = "stage " + std::to_string(k) + " ";
        log_.compareInt(static_cast<std::int64_t>(k) + 1, precursor.msLevel, number,
                        stage + "MS level");
        log_.compareDouble(test::oracleDouble(reaction.at("precursorMass")), precursor.mz, number,
                           stage + "m/z");
        const double width = test::oracleDouble(reaction.at("isolationWidth"));
        log_.compareDouble(width, precursor.isolationWidth, number, stage + "isolation width");
        log_.compareDouble(test::oracleDouble(reaction.at("isolationWidthOffset")),
                           precursor.isolationWidthOffset, number, stage + "isolation offset");
        log_.compare(precursor.isolation.has_value() == (width > 0), number,
                     stage + "isolation window", width > 0 ? "present" : "absent",
                     precursor.isolation ? "present" : "absent");
        if (precursor.isolation && width > 0) {
            log_.compareDouble(width,
                               precursor.isolation->lowerOffset + precursor.isolation->upperOffset,
                               number, stage + "isolation window width");
            log_.compareDouble(precursor.mz, precursor.isolation->targetMz, number,
                               stage + "isolation target");
        }
        log_.compareInt(1, precursor.activations.size(), number, stage + "activations");
        if (precursor.activations.size() != 1)
            continue;
        const ActivationStep& step = precursor.activations.front();
        log_.compareInt(reaction.at("activationType").get<std::int64_t>(),
                        static_cast<std::int32_t>(step.type), number, stage + "activation");
        const bool valid = reaction.at("collisionEnergyValid").get<bool>();
        log_.compare(step.energy.has_value() == valid, number, stage + "energy valid",
                     valid ? "energy" : "none", step.energy ? "energy" : "none");
        if (step.energy && valid)
            log_.compareDouble(test::oracleDouble(reaction.at("collisionEnergy")), *step.energy,
                               number, stage + "energy");
    }
    for (std::size_t k = 0; k + 1 < precursors.size(); ++k)
        log_.compare(!precursors[k].charge && !precursors[k].monoisotopicMz, number,
                     "stage " + std::to_string(k) + " trailer values", "none", "some");
    if (precursors.empty())
        return;
    const Precursor& selected = precursors.back();
    const json charge = trailerEntry(dump, scan, trailer::kChargeStateLabel);
    const bool chargeKnown = charge.is_number() && charge.get<std::int64_t>() > 0;
    log_.compare(selected.charge.has_value() == chargeKnown, number, "charge", charge.dump(),
                 selected.charge ? std::to_string(*selected.charge) : "none");
    if (selected.charge && chargeKnown)
        log_.compareInt(charge.get<std::int64_t>(), *selected.charge, number, "charge");
    const json mono = trailerEntry(dump, scan, trailer::kMonoisotopicMzLabel);
    const bool monoKnown = mono.is_number() && test::oracleDouble(mono) > 0;
    log_.compare(selected.monoisotopicMz.has_value() == monoKnown, number, "monoisotopic m/z",
                 mono.dump(),
                 selected.monoisotopicMz ? test::exact(*selected.monoisotopicMz) : "none");
    if (selected.monoisotopicMz && monoKnown)
        log_.compareDouble(test::oracleDouble(mono), *selected.monoisotopicMz, number,
                           "monoisotopic m/z");
}

TEST_P(PrecursorOracle, EveryScansPrecursorsFollowItsReactionsAndTrailer)
{
    const test::Sample& sample = GetParam();
    const auto path = test::rawSamplePath(sample.rawFileName);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
    const auto dump = test::loadOracle(sample.oracleStem);
    if (!dump)
        GTEST_SKIP() << "vendor dump missing for " << sample.oracleStem
                     << " (set CORVANE_SHARED_DIR)";
    const RawFile file = RawFile::open(path.u8string());
    for (const json& scan : dump->at("scans"))
        compareScan(file, scan, *dump);
    log_.check(sample.rawFileName);
    std::cout << sample.rawFileName << ": " << log_.compared() << " precursor values compared\n";
}

INSTANTIATE_TEST_SUITE_P(Samples, PrecursorOracle, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
