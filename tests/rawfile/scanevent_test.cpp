// Every property the vendor's library reports of every scan event of every
// sample file (the events dumps, shared/data/oracle/events) against the
// reader's ScanEvent, value by value, and every filter text against the
// library's, byte for byte: one table of properties, run over files ×
// properties × scans. A property the dumps hold and the table lacks fails
// the test, so that nothing the library knows is left unread.

#include "rawfile/filtertext.h"
#include "rawfile/layout.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/oraclecompare.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace corvane::rawfile {
namespace {

using nlohmann::json;
using test::MismatchLog;

// A property as the reader has it: integers (enums and tri-states by their
// library numbers), reals compared bit for bit, flags and texts.
using Value = std::variant<std::int64_t, double, bool, std::string>;

// Widens an enum, or a size or count, to the int64 that the dumps' integers are compared as.
template <typename Enum>
Value number(Enum value)
{
    return static_cast<std::int64_t>(value);
}

// One row of the table: the dump key, and how to read that property from a decoded event.
struct Property {
    const char* name; // the library's
    std::function<Value(const ScanEvent&)> read;
};

// Each name must be a key of every scan in the dump, since the test reads it with at(). The order
// of the rows does not matter.
const std::vector<Property>& eventProperties()
{
    using E = const ScanEvent&;
    static const std::vector<Property> table = {
        {"AccurateMass", [](E e) { return number(e.accurateMass); }},
        {"CompensationVoltType", [](E e) { return number(e.compensationVoltageType); }},
        {"CompensationVoltage", [](E e) { return number(e.compensationVoltage); }},
        {"Corona", [](E e) { return number(e.corona); }},
        {"Dependent", [](E e) { return number(e.dependent); }},
        {"Detector", [](E e) { return number(e.detector); }},
        {"DetectorValue", [](E e) -> Value { return e.detectorValue; }},
        {"ElectronCaptureDissociation",
         [](E e) { return number(e.electronCaptureDissociation.state); }},
        {"ElectronCaptureDissociationValue",
         [](E e) -> Value { return e.electronCaptureDissociation.value; }},
        {"ElectronTransferDissociation",
         [](E e) { return number(e.electronTransferDissociation.state); }},
        {"ElectronTransferDissociationValue",
         [](E e) -> Value { return e.electronTransferDissociation.value; }},
        {"Enhanced", [](E e) { return number(e.enhanced); }},
        {"FieldFreeRegion", [](E e) { return number(e.fieldFreeRegion); }},
        {"HigherEnergyCiD", [](E e) { return number(e.higherEnergyCid.state); }},
        {"HigherEnergyCiDValue", [](E e) -> Value { return e.higherEnergyCid.value; }},
        {"IonizationMode", [](E e) { return number(e.ionization); }},
        {"IsCustom", [](E e) -> Value { return e.custom; }},
        {"IsValid", [](E e) -> Value { return e.valid; }},
        {"Lock", [](E e) { return number(e.lock); }},
        {"MSOrder", [](E e) { return number(e.msOrder); }},
        {"MassAnalyzer", [](E e) { return number(e.analyzer); }},
        {"MassCalibratorCount", [](E e) { return number(e.calibrationCount); }},
        {"MassCount", [](E e) { return number(e.reactions.size()); }},
        {"MassRangeCount", [](E e) { return number(e.massRanges.size()); }},
        {"MultiNotch", [](E e) { return number(e.multiNotch); }},
        {"MultiStateActivation", [](E e) { return number(e.multiStateActivation); }},
        {"MultiplePhotonDissociation",
         [](E e) { return number(e.multiplePhotonDissociation.state); }},
        {"MultiplePhotonDissociationValue",
         [](E e) -> Value { return e.multiplePhotonDissociation.value; }},
        {"Multiplex", [](E e) { return number(e.multiplex); }},
        {"Name", [](E e) -> Value { return e.name; }},
        {"ParamA", [](E e) { return number(e.paramA); }},
        {"ParamB", [](E e) { return number(e.paramB); }},
        {"ParamF", [](E e) { return number(e.paramF); }},
        {"ParamR", [](E e) { return number(e.paramR); }},
        {"ParamV", [](E e) { return number(e.paramV); }},
        {"PhotoIonization", [](E e) { return number(e.photoIonization); }},
        {"Polarity", [](E e) { return number(e.polarity); }},
        {"PulsedQDissociation", [](E e) { return number(e.pulsedQDissociation.state); }},
        {"PulsedQDissociationValue", [](E e) -> Value { return e.pulsedQDissociation.value; }},
        {"ScanData", [](E e) { return number(e.scanData); }},
        {"ScanMode", [](E e) { return number(e.scanType); }},
        {"ScanTypeIndex", [](E e) { return number(e.scanTypeIndex); }},
        {"SectorScan", [](E e) { return number(e.sectorScan); }},
        {"SourceFragmentation", [](E e) { return number(e.sourceFragmentation); }},
        {"SourceFragmentationInfoCount",
         [](E e) { return number(e.sourceFragmentationValues.size()); }},
        {"SourceFragmentationMassRangeCount",
         [](E e) { return number(e.sourceFragmentationMassRanges.size()); }},
        {"SourceFragmentationType", [](E e) { return number(e.sourceFragmentationType); }},
        {"SupplementalActivation", [](E e) { return number(e.supplementalActivation); }},
        {"TurboScan", [](E e) { return number(e.turboScan); }},
        {"Ultra", [](E e) { return number(e.ultra); }},
        {"Wideband", [](E e) { return number(e.wideband); }},
    };
    return table;
}

// The same scheme, applied to each reaction's entries in the dump's reactionsAll array.
struct ReactionProperty {
    const char* name;
    std::function<Value(const Reaction&)> read;
};

const std::vector<ReactionProperty>& reactionProperties()
{
    using R = const Reaction&;
    static const std::vector<ReactionProperty> table = {
        {"PrecursorMass", [](R r) -> Value { return r.precursorMass; }},
        {"CollisionEnergy", [](R r) -> Value { return r.collisionEnergy; }},
        {"IsolationWidth", [](R r) -> Value { return r.isolationWidth; }},
        {"PrecursorRangeIsValid", [](R r) -> Value { return r.precursorRangeValid; }},
        {"FirstPrecursorMass", [](R r) -> Value { return r.firstPrecursorMass; }},
        {"LastPrecursorMass", [](R r) -> Value { return r.lastPrecursorMass; }},
        {"CollisionEnergyValid", [](R r) -> Value { return r.collisionEnergyValid; }},
        {"ActivationType", [](R r) { return number(r.activation); }},
        {"MultipleActivation", [](R r) -> Value { return r.multipleActivation; }},
        {"IsolationWidthOffset", [](R r) -> Value { return r.isolationWidthOffset; }},
    };
    return table;
}

// Compares one value with the dump's, by the reader's kind of value.
void compareValue(MismatchLog& log, const json& expected, const Value& got, std::int32_t scan,
                  const std::string& field)
{
    // The reader's type decides how the dump value is read. An int64 is read as an integer, a bool
    // as an integer, a double through oracleDouble, and anything else as a string. A dump value of
    // another JSON type makes get throw.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                log.compareInt(expected.get<std::int64_t>(), v, scan, field);
            else if constexpr (std::is_same_v<T, double>)
                log.compareDouble(test::oracleDouble(expected), v, scan, field);
            else if constexpr (std::is_same_v<T, bool>)
                log.compareInt(expected.get<bool>(), v, scan, field);
            else
                log.compareText(expected.get<std::string>(), v, scan, field);
        },
        got);
}

// The dump's own keys that are no property of the event: the scan number,
// the text (compared on its own), the reactions (a table of their own) and
// the library's names of enum values ("ParamRName": "Off").
bool isProperty(const std::string& key)
{
    static const std::set<std::string> notProperties = {"scanNumber", "text", "reactionsAll"};
    // A key longer than 4 characters that ends in "Name" is an enum's name, so "ParamRName" is
    // skipped. "Name" itself has only 4 characters and stays a property, which the table reads.
    const bool enumName = key.size() > 4 && key.compare(key.size() - 4, 4, "Name") == 0;
    return !enumName && notProperties.count(key) == 0;
}

class ScanEventOracle : public ::testing::TestWithParam<test::Sample> {
protected:
    // A missing sample or dump skips the test rather than failing it. The file is opened only once
    // both exist.
    void SetUp() override
    {
        const test::Sample& sample = GetParam();
        const auto path = test::rawSamplePath(sample.rawFileName);
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
        events_ = test::loadOracleEvents(sample.oracleStem);
        if (!events_)
            GTEST_SKIP() << "events dump missing for " << sample.oracleStem
                         << " (set CORVANE_SHARED_DIR)";
        file_.emplace(RawFile::open(path.u8string()));
    }

    std::optional<json> events_;
    std::optional<RawFile> file_;
};

TEST_P(ScanEventOracle, EveryPropertyOfEveryEventAndItsFilterTextEqualTheLibrary)
{
    // The table's names, used to find dump keys that the table does not read.
    std::set<std::string> known;
    for (const Property& property : eventProperties())
        known.insert(property.name);

    MismatchLog log;
    std::size_t texts = 0;
    for (const json& scan : events_->at("scans")) {
        const auto number = scan.at("scanNumber").get<std::int32_t>();
        // Each key the table lacks is logged as a mismatch for every scan that holds it, which is
        // what makes an unread property fail the test.
        for (const auto& [key, value] : scan.items())
            if (isProperty(key) && known.count(key) == 0)
                log.compare(false, number, key, "a property the table reads", "none");
        try {
            // A FormatError while decoding is logged for this scan, and the loop goes on to the
            // next one.
            const ScanEvent event = file_->scanEvent(number);
            for (const Property& property : eventProperties())
                compareValue(log, scan.at(property.name), property.read(event), number,
                             property.name);
            const json& reactions = scan.at("reactionsAll");
            // The counts are compared once, and properties only for reactions both sides have, so
            // a count mismatch never reads past either array.
            log.compareInt(static_cast<std::int64_t>(reactions.size()), event.reactions.size(),
                           number, "reaction count");
            for (std::size_t k = 0; k < reactions.size() && k < event.reactions.size(); ++k)
                for (const ReactionProperty& property : reactionProperties())
                    compareValue(log, reactions[k].at(property.name),
                                 property.read(event.reactions[k]), number,
                                 "reaction " + std::to_string(k) + " " + property.name);
            // Any value the decoder left uninterpreted is a mismatch, reported with its byte.
            log.compare(!event.uninterpreted, number, "uninterpreted preamble value", "none",
                        event.uninterpreted ? "byte " + std::to_string(event.uninterpreted->byte)
                                            : "none");
        } catch (const FormatError& error) {
            log.compare(false, number, "scan event", "decoded", error.what());
        }
        // A separate try, so the filter text is compared even when the event failed. texts counts
        // only the texts actually compared.
        try {
            log.compareText(scan.at("text").get<std::string>(), file_->filterText(number), number,
                            "filter text");
            ++texts;
        } catch (const FormatError& error) {
            log.compare(false, number, "filter text", scan.at("text").get<std::string>(),
                        error.what());
        }
    }
    std::cout << GetParam().rawFileName << ": " << log.compared() << " event values and " << texts
              << " filter texts compared, " << log.mismatches() << " mismatches\n";
    log.check(GetParam().rawFileName);
}

// A scan event decodes from its own bytes alone, into the same values: its
// counted arrays and name lie inside it and nothing outside is read. A copy
// in a buffer of exactly the event's size, with every byte changed in turn,
// decodes or fails with FormatError (AddressSanitizer catches a read past
// its end), and so does its filter text.
TEST_P(ScanEventOracle, EventsDecodeFromTheirOwnBytesAndSurviveEveryChangedByte)
{
    constexpr std::int32_t kScans = 6;
    const FormatLayout layout = layoutForVersion(file_->formatVersion());
    const std::int32_t first = file_->firstScan();
    const std::int32_t count = file_->lastScan() - first + 1;
    std::size_t changed = 0;
    std::size_t refused = 0;
    for (std::int32_t k = 0; k < kScans && k < count; ++k) {
        // Spreads six scans over the run as first + k × (count − 1) / 5. With 95 scans that gives
        // offsets 0, 18, 37, 56, 75 and 94. std::max keeps the divisor above zero, and a run of
        // fewer than six scans uses each of its scans.
        const std::int32_t scan = first + k * (count - 1) / std::max(kScans - 1, 1);
        SCOPED_TRACE("scan " + std::to_string(scan));
        const ScanEventView where = file_->scanEventLocation(scan);
        const ByteView bytes = file_->bytes().sub(where.start, where.end - where.start, "event");
        // The event's bytes are copied into a vector of exactly their size, so alone holds nothing
        // beyond the event.
        std::vector<std::uint8_t> copy(bytes.data(), bytes.data() + bytes.size());
        const ByteView alone(copy.data(), copy.size());

        // Parsed from offset 0 of the copy, the event must end exactly at the copy's last byte.
        const ScanEventView view = parseScanEvent(alone, 0, layout);
        EXPECT_EQ(view.end, copy.size());
        const ScanEvent own = decodeScanEvent(alone, view, layout);
        const ScanEvent inFile = file_->scanEvent(scan);
        for (const Property& property : eventProperties())
            EXPECT_EQ(property.read(own), property.read(inFile)) << property.name;
        // The run's filter mass precision is passed so the formatted text can match the file's
        // own, byte for byte.
        const std::int32_t precision = file_->runInfo().filterMassPrecision;
        EXPECT_EQ(formatFilterText(own, precision), file_->filterText(scan));

        // Each byte is inverted with XOR 0xFF, then restored by the same XOR after decoding. alone
        // views copy's storage, which is never resized, so it sees each change. An exception other
        // than FormatError fails the test. refused counts the FormatErrors, and no particular
        // count is required.
        for (std::size_t at = 0; at < copy.size(); ++at) {
            copy[at] ^= 0xFF;
            try {
                const ScanEvent damaged =
                    decodeScanEvent(alone, parseScanEvent(alone, 0, layout), layout);
                formatFilterText(damaged, precision);
                // Also exercises the compensation voltage accessor on the damaged event; its
                // result is discarded.
                damaged.compensationVoltageValue();
            } catch (const FormatError&) {
                ++refused;
            }
            copy[at] ^= 0xFF;
            ++changed;
        }
    }
    std::cout << GetParam().rawFileName << ": " << changed << " events with a changed byte, "
              << refused << " refused\n";
}

// One instantiation per sample, named by testNameOf.
INSTANTIATE_TEST_SUITE_P(Samples, ScanEventOracle, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane::rawfile
