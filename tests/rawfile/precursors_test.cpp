// The reader's precursor rule and its trailer values: every sample's
// precursors against the reactions and trailer values the vendor's library
// reports, and the number conversions the rule reads the trailer with.

#include "rawfile/precursors.h"
#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"
#include "tests/rawfile/fuzzcorpus/syntheticraw.h"
#include "tests/rawfile/oraclecompare.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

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
    std::size_t mastersCompared_ = 0;
    ScanLevelHistory levels_;
};

// The dump's trailer value of the field as an integer, or nullopt.
std::optional<std::int64_t> trailerInteger(const json& dump, const json& scan,
                                           const std::string& label)
{
    const json value = trailerEntry(dump, scan, label);
    return value.is_number_integer() ? std::optional(value.get<std::int64_t>()) : std::nullopt;
}

// The dump's own fields are the expectation, not a second copy of the
// grouping: an MSn scan isolated n - 1 times (its MS order, as no sample
// holds a multiplexed or multi-notch scan); its stages, their activations
// taken in order, are the dump's reactions one by one (each activation the
// reaction's type and energy, on the reaction's mass and isolation); the
// stage levels count up from 1; the last stage carries the trailer's charge
// and monoisotopic m/z unless they hold the instruments' "not determined"
// values, and came from the trailer's master scan where it names one.
void PrecursorOracle::compareScan(const RawFile& file, const json& scan, const json& dump)
{
    const auto number = scan.at("scanNumber").get<std::int32_t>();
    std::vector<Precursor> precursors = readPrecursors(file, number);
    levels_.readUpTo(file, number);
    addParentScans(file, number, precursors, levels_);
    const std::int32_t msOrder = scan.at("msOrder").get<std::int32_t>();
    const std::int64_t isolations = msOrder >= 2 ? msOrder - 1 : 0;
    log_.compareInt(isolations, precursors.size(), number, "isolation stages of the MS order");

    const json& reactions = scan.at("scanEvent").at("reactions");
    std::size_t r = 0;
    for (std::size_t k = 0; k < precursors.size(); ++k) {
        const Precursor& precursor = precursors[k];
        const std::string stage = "stage " + std::to_string(k) + " ";
        log_.compareInt(static_cast<std::int64_t>(k) + 1, precursor.msLevel, number,
                        stage + "MS level");
        log_.compare(!precursor.activations.empty(), number, stage + "activations", "some", "none");
        for (std::size_t a = 0; a < precursor.activations.size(); ++a, ++r) {
            const std::string what = stage + "activation " + std::to_string(a) + " ";
            if (r >= reactions.size()) {
                log_.compare(false, number, what, "a reaction", "more activations than reactions");
                return;
            }
            const json& reaction = reactions[r];
            log_.compareDouble(test::oracleDouble(reaction.at("precursorMass")), precursor.mz,
                               number, what + "m/z");
            const double width = test::oracleDouble(reaction.at("isolationWidth"));
            log_.compareDouble(width, precursor.isolationWidth, number, what + "isolation width");
            log_.compareDouble(test::oracleDouble(reaction.at("isolationWidthOffset")),
                               precursor.isolationWidthOffset, number, what + "isolation offset");
            const ActivationStep& read = precursor.activations[a];
            log_.compareInt(reaction.at("activationType").get<std::int64_t>(),
                            static_cast<std::int32_t>(read.type), number, what + "type");
            const bool valid = reaction.at("collisionEnergyValid").get<bool>();
            log_.compare(read.energy.has_value() == valid, number, what + "energy valid",
                         valid ? "energy" : "none", read.energy ? "energy" : "none");
            if (read.energy && valid)
                log_.compareDouble(test::oracleDouble(reaction.at("collisionEnergy")), *read.energy,
                                   number, what + "energy");
        }
        const double width = precursor.isolationWidth;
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
    }
    if (!precursors.empty())
        log_.compareInt(static_cast<std::int64_t>(reactions.size()), r, number,
                        "reactions in the stages");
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
    const auto master = trailerInteger(dump, scan, trailer::kMasterScanLabel);
    if (master && *master > 0) {
        ++mastersCompared_;
        log_.compare(selected.parentScan.has_value(), number, "parent scan",
                     std::to_string(*master), "none");
        if (selected.parentScan)
            log_.compareInt(*master, *selected.parentScan, number, "parent scan (master)");
    }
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
    std::cout << sample.rawFileName << ": " << log_.compared() << " precursor values compared, "
              << mastersCompared_ << " parent scans named by the trailer\n";
}

Reaction reactionOf(double mass, ActivationType activation, double energy,
                    bool multipleActivation = false)
{
    Reaction reaction;
    reaction.precursorMass = mass;
    reaction.isolationWidth = 2.0;
    reaction.activation = activation;
    reaction.collisionEnergy = energy;
    reaction.collisionEnergyValid = true;
    reaction.multipleActivation = multipleActivation;
    return reaction;
}

// The stages of events no sample holds, by the rule: (m/z, MS level,
// activations) of each.
TEST(IsolationStages, ReactionsGroupIntoStagesOfTheirLevel)
{
    using A = ActivationType;
    struct Stage {
        double mz;
        std::int32_t msLevel;
        std::vector<A> activations;
    };
    const struct {
        const char* what;
        MsOrder order;
        TriState supplemental;
        std::vector<Reaction> reactions;
        std::vector<Stage> stages;
    } cases[] = {
        {"MS1 with a reaction that selects nothing",
         MsOrder::Ms,
         TriState::Off,
         {reactionOf(0, A::Cid, 0)},
         {}},
        {"parent scan", MsOrder::Parent, TriState::Off, {reactionOf(500, A::Cid, 20)}, {}},
        {"MS2", MsOrder::Ms2, TriState::Off, {reactionOf(500, A::Hcd, 30)}, {{500, 1, {A::Hcd}}}},
        {"ETD with supplemental CID as two reactions of one mass",
         MsOrder::Ms2,
         TriState::On,
         {reactionOf(325, A::Etd, 50), reactionOf(325, A::Cid, 15)},
         {{325, 1, {A::Etd, A::Cid}}}},
        {"EThcD as a reaction marked multiple activation",
         MsOrder::Ms2,
         TriState::On,
         {reactionOf(797.17, A::Etd, 14.96), reactionOf(797.17, A::Hcd, 25, true)},
         {{797.17, 1, {A::Etd, A::Hcd}}}},
        {"MS3",
         MsOrder::Ms3,
         TriState::Off,
         {reactionOf(433.19, A::Cid, 35), reactionOf(583.41, A::Cid, 35)},
         {{433.19, 1, {A::Cid}}, {583.41, 2, {A::Cid}}}},
        {"MS3 whose second stage has supplemental activation",
         MsOrder::Ms3,
         TriState::On,
         {reactionOf(900, A::Cid, 35), reactionOf(450, A::Etd, 50), reactionOf(450, A::Cid, 15)},
         {{900, 1, {A::Cid}}, {450, 2, {A::Etd, A::Cid}}}},
        {"multiplexed MS2: every mass isolated from the MS1 spectrum",
         MsOrder::Ms2,
         TriState::Off,
         {reactionOf(522.99, A::Hcd, 27), reactionOf(698.07, A::Hcd, 27),
          reactionOf(502.98, A::Hcd, 27)},
         {{522.99, 1, {A::Hcd}}, {698.07, 1, {A::Hcd}}, {502.98, 1, {A::Hcd}}}},
        {"multi-notch MS3: the notches isolated from the MS2 spectrum",
         MsOrder::Ms3,
         TriState::Off,
         {reactionOf(599.77, A::Cid, 35), reactionOf(677.31, A::Hcd, 65),
          reactionOf(734.33, A::Hcd, 65), reactionOf(833.4, A::Hcd, 65)},
         {{599.77, 1, {A::Cid}},
          {677.31, 2, {A::Hcd}},
          {734.33, 2, {A::Hcd}},
          {833.4, 2, {A::Hcd}}}},
    };
    for (const auto& c : cases) {
        ScanEvent event;
        event.msOrder = c.order;
        event.supplementalActivation = c.supplemental;
        event.reactions = c.reactions;
        const std::vector<Precursor> stages = isolationStagesOf(event);
        ASSERT_EQ(stages.size(), c.stages.size()) << c.what;
        for (std::size_t k = 0; k < stages.size(); ++k) {
            EXPECT_EQ(stages[k].mz, c.stages[k].mz) << c.what << ", stage " << k;
            EXPECT_EQ(stages[k].msLevel, c.stages[k].msLevel) << c.what << ", stage " << k;
            std::vector<A> activations;
            for (const ActivationStep& step : stages[k].activations)
                activations.push_back(step.type);
            EXPECT_EQ(activations, c.stages[k].activations) << c.what << ", stage " << k;
        }
    }
}

// A run in which the scans of the chain and the last scans of each level
// differ, built as a file: an MS3 scan's stages came from its master scan
// and that scan's master, not from the last scans of their levels; where a
// scan of the chain names no master (or one that cannot be its parent: not
// of the level, not acquired before it), the last scan of the level before
// that scan.
TEST(ParentScans, FollowTheChainOfMasterScans)
{
    namespace synthetic = test::synthetic;
    const auto scanOf = [](std::int8_t msOrder, std::uint32_t master) {
        synthetic::Scan scan;
        scan.msOrder = msOrder;
        scan.retentionTime = 0.1;
        // Energy words: valid, CID.
        if (msOrder >= 2)
            scan.reactions.push_back({445.12, 2.0, 35.0, 0x1});
        if (msOrder >= 3)
            scan.reactions.push_back({300.7, 1.0, 35.0, 0x1});
        scan.trailer.masterScan = master;
        return scan;
    };
    const struct {
        std::int8_t msOrder;
        std::uint32_t master;
        std::vector<std::optional<std::int32_t>> parents; // by stage, stored order
    } run[] = {
        {1, 0, {}},            // 1
        {2, 1, {1}},           // 2
        {1, 0, {}},            // 3
        {3, 2, {1, 2}},        // 4: scan 2 came from scan 1, not from scan 3
        {2, 0, {3}},           // 5: no master: the last MS1 scan
        {3, 5, {3, 5}},        // 6: scan 5 names no master
        {3, 0, {3, 5}},        // 7: no master: the last MS2 scan, then its parent
        {2, 12, {3}},          // 8: a master after it is none
        {3, 3, {3, 8}},        // 9: a master of level 1 is no MS2 parent
        {2, 4000000000u, {3}}, // 10: a number beyond the run
    };
    synthetic::Options options;
    options.scans.emplace();
    for (const auto& scan : run)
        options.scans->push_back(scanOf(scan.msOrder, scan.master));
    const std::vector<std::uint8_t> bytes = synthetic::buildRawFile(options);
    const RawFile file = RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
    ASSERT_EQ(file.scanCount(), std::size(run));

    // Every scan recorded by a pass; the scans before each read from the
    // file; a pass that sees the MSn scans only (a selection) and reads the
    // scans it skipped.
    ScanLevelHistory pass;
    ScanLevelHistory selection;
    for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
        const auto& expected = run[scan - file.firstScan()];
        ScanLevelHistory alone;
        alone.readUpTo(file, scan);
        if (expected.msOrder >= 2)
            selection.readUpTo(file, scan);
        const std::pair<const char*, const ScanLevelHistory*> histories[] = {
            {"in a pass", &pass}, {"alone", &alone}, {"in a selection", &selection}};
        for (const auto& [what, history] : histories) {
            SCOPED_TRACE("scan " + std::to_string(scan) + ", " + what);
            std::vector<Precursor> precursors = readPrecursors(file, scan);
            addParentScans(file, scan, precursors, *history);
            std::vector<std::optional<std::int32_t>> parents;
            for (const Precursor& precursor : precursors)
                parents.push_back(precursor.parentScan);
            EXPECT_EQ(parents, expected.parents);
        }
        pass.record(scan, file.msOrder(scan));
        if (expected.msOrder >= 2)
            selection.record(scan, file.msOrder(scan));
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, PrecursorOracle, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
