// The synthetic .RAW files the fuzzer starts from: each is opened or refused
// as intended, and the structurally valid ones read back, scan by scan, as
// they were built. This keeps the seed corpus meaningful (a seed the parser
// refuses at its header would waste the fuzzer's time on the header alone),
// and checks the parser on format versions no sample file has (58-62, 65).

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include "rawfile/cursor.h"
#include "rawfile/fileheader.h"
#include "rawfile/genericdata.h"
#include "rawfile/packets.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "rawfile/runlogs.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane::test::synthetic {

// Test names and failure messages show the file by its name.
void PrintTo(const CorpusFile& file, std::ostream* out)
{
    *out << file.name;
}

namespace {

using rawfile::ByteView;
using rawfile::FormatError;
using rawfile::RawFile;

const char* expectedName(Expected e)
{
    switch (e) {
    case Expected::opens: return "opens";
    case Expected::notRaw: return "NotRawFile";
    case Expected::unsupportedVersion: return "UnsupportedVersion";
    case Expected::noMsController: return "NoMsController";
    case Expected::incomplete: return "IncompleteFile";
    case Expected::damaged: return "FormatError";
    }
    return "?";
}

Expected outcomeOf(const std::vector<std::uint8_t>& bytes, std::string& message)
{
    try {
        RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
        return Expected::opens;
    } catch (const rawfile::NotRawFile& e) {
        message = e.what();
        return Expected::notRaw;
    } catch (const rawfile::UnsupportedVersion& e) {
        message = e.what();
        return Expected::unsupportedVersion;
    } catch (const rawfile::NoMsController& e) {
        message = e.what();
        return Expected::noMsController;
    } catch (const rawfile::IncompleteFile& e) {
        message = e.what();
        return Expected::incomplete;
    } catch (const FormatError& e) {
        message = e.what();
        return Expected::damaged;
    }
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using Points = std::vector<std::pair<double, double>>;

Points massListOf(const RawFile& file, std::int32_t scan)
{
    std::vector<double> list;
    file.massList(scan, list);
    Points points;
    for (std::size_t k = 0; k + 1 < list.size(); k += 2)
        points.emplace_back(list[k], list[k + 1]);
    return points;
}

// The mass list each packet must give, from the packet contents and the
// format's rules, stated here independently of the parser (positions of FT
// profile bins are checked for order only).
Points expectedCentroids(const std::vector<content::Peak>& peaks, bool f32Masses,
                         std::size_t skip = SIZE_MAX)
{
    Points points;
    for (std::size_t k = 0; k < peaks.size(); ++k)
        if (k != skip)
            points.emplace_back(f32Masses ? static_cast<double>(static_cast<float>(peaks[k].mass))
                                          : peaks[k].mass,
                                static_cast<double>(peaks[k].intensity));
    return points;
}

// FT profile of 100 bins, chunks at bins 20..24 and 60..64: four zero bins
// from bin 1, four before and after each chunk, four up to bin 100; the
// second chunk's bins at or below the exception centroid's 150 are zeroed.
const std::vector<double> ftProfileIntensities = {0,  0, 0, 0, 0, 0, 0, 0, 11, 12, 13, 14,
                                                  15, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  200,
                                                  0,  0, 0, 0, 0, 0, 0, 0, 0,  0};

void expectMassList(const RawFile& file, std::int32_t number, const Scan& scan)
{
    SCOPED_TRACE("mass list");
    switch (scan.packet) {
    case Packet::linearTrapCentroid:
        EXPECT_EQ(massListOf(file, number), expectedCentroids(content::linearTrapCentroids, true));
        break;
    case Packet::ftCentroid:
        EXPECT_EQ(massListOf(file, number),
                  expectedCentroids(content::ftCentroids, false, content::ftCentroidException));
        break;
    case Packet::tsqCentroid:
        EXPECT_EQ(massListOf(file, number), expectedCentroids(content::tsqCentroids, true));
        break;
    case Packet::linearTrapProfile: {
        // The first stored bin lies one step above the first abscissa.
        Points expected;
        for (std::size_t b = 0; b < content::linearTrapBins.size(); ++b)
            expected.emplace_back(300.5 + 0.5 * static_cast<double>(b), content::linearTrapBins[b]);
        EXPECT_EQ(massListOf(file, number), expected);
        break;
    }
    case Packet::tsqProfile: {
        Points expected;
        for (const content::TsqSegment& segment : content::tsqProfile)
            for (std::size_t j = 0; j < segment.intensities.size(); ++j)
                expected.emplace_back(static_cast<double>(segment.low)
                                          + static_cast<double>(j) * segment.step,
                                      segment.intensities[j]);
        EXPECT_EQ(massListOf(file, number), expected);
        break;
    }
    case Packet::ftProfile: {
        const Points points = massListOf(file, number);
        std::vector<double> intensities;
        for (std::size_t k = 0; k < points.size(); ++k) {
            intensities.push_back(points[k].second);
            if (k > 0) {
                EXPECT_GT(points[k].first, points[k - 1].first) << "point " << k;
            }
        }
        EXPECT_EQ(intensities, ftProfileIntensities);
        break;
    }
    case Packet::unsupported:
        try {
            massListOf(file, number);
            ADD_FAILURE() << "an unsupported packet gave a mass list";
        } catch (const rawfile::UnsupportedPacket& e) {
            EXPECT_NE(std::string(e.what()).find("packet type 2 not supported"), std::string::npos)
                << e.what();
        }
        break;
    }
}

std::vector<std::int32_t> expectedActivations(std::int32_t number);

// The scan's decoded event, field by field against what was built.
void expectScanEvent(const RawFile& file, const Options& options, std::int32_t number,
                     const Scan& scan)
{
    SCOPED_TRACE("scan event");
    const rawfile::ScanEvent event = file.scanEvent(number);
    EXPECT_EQ(event.msOrderNumber(), scan.msOrder);
    EXPECT_EQ(static_cast<int>(event.polarity), scan.polarity);
    EXPECT_EQ(event.isProfile(), scan.profile);
    EXPECT_EQ(static_cast<int>(event.scanType), scan.scanType);
    EXPECT_EQ(static_cast<int>(event.analyzer), scan.analyzer);
    EXPECT_EQ(static_cast<int>(event.ionization), scan.ionization);
    EXPECT_EQ(event.isDependent(), scan.msOrder >= 2);
    EXPECT_EQ(isOn(event.wideband), scan.wideband == 1);
    ASSERT_EQ(event.reactions.size(), scan.reactions.size());
    const bool ranges = options.version >= 65;
    for (std::size_t r = 0; r < scan.reactions.size(); ++r) {
        const Reaction& built = scan.reactions[r];
        const rawfile::Reaction& got = event.reactions[r];
        EXPECT_EQ(bitsOf(got.precursorMass), bitsOf(built.precursorMass)) << "reaction " << r;
        EXPECT_EQ(bitsOf(got.isolationWidth), bitsOf(built.isolationWidth)) << "reaction " << r;
        EXPECT_EQ(bitsOf(got.collisionEnergy), bitsOf(built.collisionEnergy)) << "reaction " << r;
        EXPECT_EQ(got.collisionEnergyValid, (built.energyWord & 1) != 0) << "reaction " << r;
        EXPECT_EQ(got.activationCode(), expectedActivations(number)[r]) << "reaction " << r;
        EXPECT_FALSE(got.multipleActivation) << "reaction " << r;
        EXPECT_EQ(got.precursorRangeValid, ranges && built.precursorRangeValid) << "reaction " << r;
        EXPECT_EQ(got.firstPrecursorMass,
                  ranges ? built.precursorMass - built.isolationWidth / 2 : 0.0);
        EXPECT_EQ(got.lastPrecursorMass,
                  ranges ? built.precursorMass + built.isolationWidth / 2 : 0.0);
        EXPECT_EQ(got.isolationWidthOffset, 0.0);
    }
    ASSERT_EQ(event.massRanges.size(), scan.massRanges.size());
    for (std::size_t k = 0; k < scan.massRanges.size(); ++k) {
        EXPECT_EQ(event.massRanges[k].low, scan.massRanges[k].low) << "mass range " << k;
        EXPECT_EQ(event.massRanges[k].high, scan.massRanges[k].high) << "mass range " << k;
    }
}

// The filter text each scan must give, or the failure it must raise for a
// form whose text is not known (a substring of the message).
struct ExpectedFilter {
    const char* text;
    const char* failure;
};

ExpectedFilter expectedFilter(std::int32_t number, std::uint32_t version)
{
    switch (number) {
    case 1: return {"FTMS + p NSI Full ms [100.00-2000.00]", nullptr};
    case 2: return {"ITMS + c ESI d w Full ms2 445.12@cid35.00 [100.00-2000.00]", nullptr};
    case 3: return {"ITMS - p ESI Q1MS [100.00-2000.00]", nullptr};
    case 4: return {"FTMS + c NSI d Full ms2 512.30@hcd27.00 [100.00-2000.00]", nullptr};
    case 5: return {"- c ESI d SRM ms2 102.60 [102.10-103.10, 204.00-205.00]", nullptr};
    case 6:
        return {"+ p ESI Full pr 150.50 [150.00-151.00, 300.00-301.00, 450.00-451.25]", nullptr};
    case 7: return {nullptr, "scan 7: filter text: a quadrupole scan of MS order -2"};
    case 8:
        return {"ITMS + c ESI d Full ms3 445.12@etd25.00 300.70@cid35.00 [100.00-2000.00]",
                nullptr};
    case 9:
        // The MS1 reaction is a precursor range only where the format stores one.
        if (version >= 65)
            return {"FTMS + p NSI Full ms [100.00-2000.00]", nullptr};
        return {nullptr, "scan 9: filter text: a precursor on an MS1 scan"};
    }
    return {nullptr, "?"};
}

void expectFilterText(const RawFile& file, const Options& options, std::int32_t number)
{
    SCOPED_TRACE("filter text");
    const ExpectedFilter expected = expectedFilter(number, options.version);
    if (expected.text) {
        EXPECT_EQ(file.filterText(number), expected.text);
        return;
    }
    try {
        const std::string text = file.filterText(number);
        ADD_FAILURE() << "an unknown form gave the filter text " << text;
    } catch (const rawfile::UnknownLayout& e) {
        EXPECT_NE(std::string(e.what()).find(expected.failure), std::string::npos) << e.what();
    }
}

void expectStatistics(const RawFile& file, std::int32_t number, const Scan& scan)
{
    SCOPED_TRACE("scan statistics");
    const rawfile::ScanStatistics stats = file.scanStatistics(number);
    EXPECT_EQ(bitsOf(stats.startTime), bitsOf(scan.retentionTime));
    EXPECT_EQ(stats.tic, 1.0e6 * (number - kFirstScan + 1));
    EXPECT_EQ(stats.basePeakMass, 0.0);
    EXPECT_EQ(stats.basePeakIntensity, 0.0);
    EXPECT_EQ(stats.lowMass, 100.0);
    EXPECT_EQ(stats.highMass, 2000.0);
    EXPECT_EQ(stats.packetType,
              static_cast<std::uint32_t>(scan.packet) | (scan.profile ? 0x20000u : 0x10000u));
    EXPECT_EQ(stats.packetLayout(), static_cast<unsigned>(scan.packet));
}

void expectCentroidStream(const RawFile& file, std::int32_t number, const Scan& scan)
{
    SCOPED_TRACE("centroid stream");
    std::vector<double> centroids = {1.0};
    switch (scan.packet) {
    case Packet::ftCentroid: {
        ASSERT_TRUE(file.centroidStream(number, centroids));
        Points points;
        for (std::size_t k = 0; k + 1 < centroids.size(); k += 2)
            points.emplace_back(centroids[k], centroids[k + 1]);
        EXPECT_EQ(points,
                  expectedCentroids(content::ftCentroids, false, content::ftCentroidException));
        break;
    }
    case Packet::ftProfile:
        // The plain centroid stays; the exception centroid is left out.
        ASSERT_TRUE(file.centroidStream(number, centroids));
        ASSERT_EQ(centroids.size(), 2u);
        EXPECT_EQ(centroids[1], 15.5);
        break;
    case Packet::unsupported:
        EXPECT_THROW(file.centroidStream(number, centroids), rawfile::UnsupportedPacket);
        EXPECT_TRUE(centroids.empty());
        break;
    default: EXPECT_FALSE(file.centroidStream(number, centroids)); EXPECT_TRUE(centroids.empty());
    }
}

// The run, file and instrument values, as written.
void expectRunValues(const RawFile& file, const Options& options)
{
    SCOPED_TRACE("run values");
    EXPECT_EQ(file.creationTicks(),
              static_cast<std::int64_t>(kCreationFileTime) + 504911232000000000);
    EXPECT_EQ(file.creatorId(), kCreatorId);
    const rawfile::InstrumentData data = file.instrumentData();
    const InstrumentTexts& texts = instrumentTexts();
    EXPECT_EQ(data.name, texts.name);
    EXPECT_EQ(data.model, texts.model);
    EXPECT_EQ(data.serialNumber, texts.serialNumber);
    EXPECT_EQ(data.softwareVersion, texts.softwareVersion);
    EXPECT_EQ(data.hardwareVersion, texts.hardwareVersion);
    EXPECT_EQ(data.flags, texts.flags);
    EXPECT_EQ(data.axisLabelX, texts.axisLabelX);
    EXPECT_EQ(data.axisLabelY, texts.axisLabelY);

    const rawfile::RunInfo run = file.runInfo();
    EXPECT_EQ(run.firstScan, kFirstScan);
    EXPECT_EQ(run.filterMassPrecision, 2);
    EXPECT_EQ(run.massResolution, 0.5);
    EXPECT_EQ(run.expectedRunTime, 5.0);
    EXPECT_EQ(run.maxIntegratedIntensity, 1.0e7);
    if (options.emptyRun) {
        EXPECT_EQ(run.startTime, 1e20);
        EXPECT_EQ(run.endTime, 0.0);
        EXPECT_TRUE(file.scanCountsByMsOrder().empty());
        return;
    }
    EXPECT_EQ(run.lastScan, kFirstScan + static_cast<std::int32_t>(scans().size()) - 1);
    EXPECT_EQ(run.startTime, scans().front().retentionTime);
    EXPECT_EQ(run.endTime, scans().back().retentionTime);
    EXPECT_EQ(run.lowMass, 100.0);
    EXPECT_EQ(run.highMass, 2000.0);

    const std::vector<rawfile::TrailerField> header = file.trailerHeader();
    ASSERT_EQ(header.size(), trailerFields().size());
    for (std::size_t k = 0; k < header.size(); ++k) {
        const TrailerField& built = trailerFields()[k];
        EXPECT_EQ(header[k].label, built.label);
        EXPECT_EQ(header[k].type, built.type);
        // Integer and boolean types report no precision, whatever is stored.
        const bool sized = built.type >= 10 && built.type <= 13;
        EXPECT_EQ(header[k].lengthOrPrecision, sized ? built.length : 0u) << built.label;
    }

    if (!options.perScanEvents)
        return; // the unsupported scan has no event to count
    std::map<std::int32_t, std::uint64_t> expected;
    for (const Scan& scan : scans())
        ++expected[scan.msOrder];
    EXPECT_EQ(file.scanCountsByMsOrder(), expected);
}

// The activation codes of the reactions in scans() (CID 0, ETD 4, HCD 5,
// any 6), stated apart from the energy words that encode them.
std::vector<std::int32_t> expectedActivations(std::int32_t number)
{
    switch (number) {
    case 2: return {0};
    case 4: return {5};
    case 5: return {6};
    case 6: return {6};
    case 7: return {6};
    case 8: return {4, 0};
    case 9: return {5};
    default: return {};
    }
}

template <typename T>
void expectValue(const RawFile& file, std::int32_t scan, const char* label,
                 rawfile::GenericType type, T value)
{
    const std::optional<rawfile::TypedValue> got = file.trailerValue(scan, label);
    ASSERT_TRUE(got) << label;
    EXPECT_EQ(got->type, type) << label;
    ASSERT_TRUE(std::holds_alternative<T>(got->value)) << label << " holds another type";
    EXPECT_EQ(std::get<T>(got->value), value) << label;
}

void expectTrailer(const RawFile& file, std::int32_t scan, const TrailerValues& t)
{
    using rawfile::GenericType;
    SCOPED_TRACE("trailer");
    const auto title = file.trailerValue(scan, "Scan Settings");
    ASSERT_TRUE(title);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(title->value));
    expectValue(file, scan, "Charge State:", GenericType::Short, t.chargeState);
    expectValue(file, scan, "Monoisotopic M/Z:", GenericType::Double, t.monoisotopicMz);
    expectValue(file, scan, "Ion Injection Time (ms):", GenericType::Float, t.injectionTime);
    expectValue(file, scan, "Scan Description:", GenericType::CharString, t.description);
    expectValue(file, scan, "AGC:", GenericType::WCharString, t.agc);
    expectValue(file, scan, "Micro Scan Count:", GenericType::Long, t.microScans);
    expectValue(file, scan, "Scan Segment:", GenericType::UChar, t.segment);
    expectValue(file, scan, "Master Scan Number:", GenericType::ULong, t.masterScan);
    expectValue(file, scan, "Polarity Code:", GenericType::Char, t.polarityCode);
    expectValue(file, scan, "Dependent Scan:", GenericType::YesNo, t.dependent);
    expectValue(file, scan, "Lock Mass Found:", GenericType::TrueFalse, t.lockMassFound);
    expectValue(file, scan, "Multi Inject:", GenericType::OnOff, t.multiInject);
    expectValue(file, scan, "Number of Lock Masses:", GenericType::UShort, t.lockMasses);
    EXPECT_FALSE(file.trailerValue(scan, "Charge State"));
}

void expectScan(const RawFile& file, const Options& options, std::int32_t number, const Scan& scan)
{
    SCOPED_TRACE("scan " + std::to_string(number));
    EXPECT_EQ(bitsOf(file.retentionTime(number)), bitsOf(scan.retentionTime));
    expectTrailer(file, number, scan.trailer);
    if (!options.perScanEvents && scan.packet == Packet::unsupported) {
        // Its index entry selects no template: the scan has no event.
        try {
            file.msOrder(number);
            ADD_FAILURE() << "a scan without a scan event gave an MS order";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("no scan event"), std::string::npos) << e.what();
        }
        return;
    }
    EXPECT_EQ(file.msOrder(number), scan.msOrder);
    EXPECT_EQ(file.isProfile(number), scan.profile);
    expectScanEvent(file, options, number, scan);
    expectFilterText(file, options, number);
    expectStatistics(file, number, scan);
    expectCentroidStream(file, number, scan);
    const std::vector<std::int32_t> activations = expectedActivations(number);
    ASSERT_EQ(file.reactionCount(number), activations.size());
    for (std::size_t r = 0; r < activations.size(); ++r) {
        const auto index = static_cast<std::int32_t>(r);
        EXPECT_EQ(file.precursorMass(number, index), scan.reactions[r].precursorMass);
        EXPECT_EQ(file.activationType(number, index), activations[r]);
    }
    std::vector<std::uint64_t> coefficients;
    for (double c : file.calibration(number))
        coefficients.push_back(bitsOf(c));
    std::vector<std::uint64_t> built;
    for (double c : calibrationFor(options.version))
        built.push_back(bitsOf(c));
    EXPECT_EQ(coefficients, built);
    expectMassList(file, number, scan);
}

class SyntheticFile : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(SyntheticFile, OpensOrIsRefusedAsBuiltAndReadsBackAsBuilt)
{
    const CorpusFile& c = GetParam();
    std::string message;
    const Expected got = outcomeOf(c.bytes, message);
    ASSERT_STREQ(expectedName(got), expectedName(c.expected)) << message;
    if (got != Expected::opens)
        return;

    const RawFile file = RawFile::fromBytes(ByteView(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(file.formatVersion(), c.options->version);
    EXPECT_EQ(file.firstScan(), kFirstScan);
    if (c.options->scans) {
        // The scan-event cases (their texts are checked below): every event
        // decodes, and a text is given or refused as not known.
        ASSERT_EQ(file.scanCount(), c.options->scans->size());
        for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
            EXPECT_NO_THROW(file.scanEvent(scan)) << "scan " << scan;
            try {
                file.filterText(scan);
            } catch (const rawfile::UnknownLayout&) {
            }
        }
        return;
    }
    expectRunValues(file, *c.options);
    if (c.options->emptyRun) {
        EXPECT_EQ(file.lastScan(), kFirstScan - 1);
        EXPECT_EQ(file.scanCount(), 0u);
        return;
    }
    ASSERT_EQ(file.scanCount(), scans().size());
    for (std::size_t k = 0; k < scans().size(); ++k)
        expectScan(file, *c.options, kFirstScan + static_cast<std::int32_t>(k), scans()[k]);
}

std::string caseName(const ::testing::TestParamInfo<CorpusFile>& info)
{
    std::string name;
    for (char c : info.param.name.substr(0, info.param.name.rfind('.')))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SyntheticFile, ::testing::ValuesIn(corpus()), caseName);

// The filter text of every kind of scan event the grammar names and no
// sample file holds, one scan each in a format-66 file: the text, or the
// refusal of a value or setting whose text is not known.
TEST(ScanEventCases, EachGivesItsFilterTextOrIsRefusedAsNotKnown)
{
    Options options;
    options.scans = eventCaseScans();
    const std::vector<std::uint8_t> bytes = buildRawFile(options);
    const RawFile file = RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
    ASSERT_EQ(file.scanCount(), eventCases().size());
    std::int32_t scan = file.firstScan();
    for (const EventCase& c : eventCases()) {
        SCOPED_TRACE(std::string(c.name) + " (scan " + std::to_string(scan) + ")");
        EXPECT_NO_THROW(file.scanEvent(scan));
        if (c.text) {
            try {
                EXPECT_EQ(file.filterText(scan), c.text);
            } catch (const rawfile::UnknownLayout& e) {
                ADD_FAILURE() << "refused: " << e.what();
            }
        } else {
            try {
                ADD_FAILURE() << "gave the text " << file.filterText(scan);
            } catch (const rawfile::UnknownLayout& e) {
                EXPECT_EQ(std::string(e.what()), "scan " + std::to_string(scan) + ": " + c.failure);
            }
        }
        ++scan;
    }
}

// The decoded fields behind a few of those texts, which the text alone
// does not show (values as the library numbers them).
TEST(ScanEventCases, DecodedFieldsFollowTheStoredCodings)
{
    Options options;
    options.scans = eventCaseScans();
    const std::vector<std::uint8_t> bytes = buildRawFile(options);
    const RawFile file = RawFile::fromBytes(ByteView(bytes.data(), bytes.size()));
    const auto eventOf = [&](const char* name) {
        for (std::size_t k = 0; k < eventCases().size(); ++k)
            if (std::string(eventCases()[k].name) == name)
                return file.scanEvent(file.firstScan() + static_cast<std::int32_t>(k));
        throw std::logic_error(std::string("no case ") + name);
    };
    using rawfile::TriState;
    const rawfile::ScanEvent hcd = eventOf("HCD setting");
    EXPECT_EQ(hcd.higherEnergyCid.state, TriState::On);
    EXPECT_EQ(hcd.higherEnergyCid.value, 28.0);
    EXPECT_EQ(hcd.dependent, TriState::On);
    EXPECT_EQ(hcd.supplementalActivation, TriState::Any);
    EXPECT_FALSE(hcd.uninterpreted);

    const rawfile::ScanEvent all = eventOf("every verified flag at once");
    EXPECT_EQ(all.turboScan, TriState::On); // stored 0: the library's numbers
    EXPECT_EQ(all.paramR, TriState::On);    // stored 1: 0 off, 1 on
    EXPECT_EQ(all.supplementalActivation, TriState::On);
    EXPECT_EQ(all.wideband, TriState::On);
    EXPECT_EQ(all.sourceFragmentation, TriState::On);
    EXPECT_EQ(all.sourceFragmentationType, rawfile::SourceValueType::SingleValue);
    EXPECT_EQ(all.sourceFragmentationValue(), 10.0);
    EXPECT_FALSE(all.compensationVoltageValue());
    EXPECT_EQ(all.ionization, rawfile::IonizationMode::AtmosphericPressureChemicalIonization);

    const rawfile::ScanEvent both = eventOf("source fragmentation and compensation voltage");
    EXPECT_EQ(both.sourceFragmentationValues, (std::vector<double>{10.0, -40.0}));
    EXPECT_EQ(both.compensationVoltage, TriState::On);
    EXPECT_EQ(both.compensationVoltageValue(), -40.0);

    const rawfile::ScanEvent chained = eventOf("ETD continued by CID");
    ASSERT_EQ(chained.reactions.size(), 2u);
    EXPECT_FALSE(chained.reactions[0].multipleActivation);
    EXPECT_TRUE(chained.reactions[1].multipleActivation);

    const rawfile::ScanEvent etd = eventOf("ETD setting with its value");
    EXPECT_EQ(etd.electronTransferDissociation.state, TriState::On);
    EXPECT_EQ(etd.electronTransferDissociation.value, 14.96);
    EXPECT_FALSE(etd.uninterpreted);

    // Each coding for each of the three values, at inferred places too.
    const rawfile::ScanEvent lockOff = eventOf("lock off");
    EXPECT_EQ(lockOff.lock, TriState::Off); // stored 1: the library's numbers
    EXPECT_FALSE(lockOff.uninterpreted);
    EXPECT_EQ(eventOf("lock on").lock, TriState::On);
    const rawfile::ScanEvent multiplex = eventOf("multiplex on");
    EXPECT_EQ(multiplex.multiplex, TriState::On); // stored 1: 0 off, 1 on
    EXPECT_EQ(multiplex.multiNotch, TriState::Any);
    EXPECT_EQ(eventOf("multi-notch on").multiNotch, TriState::On);
    const rawfile::ScanEvent off = eventOf("turbo and supplemental activation off, "
                                           "compensation voltage off");
    EXPECT_EQ(off.turboScan, TriState::Off);
    EXPECT_EQ(off.supplementalActivation, TriState::Off); // stored 0: 0 off, 1 on
    EXPECT_EQ(off.compensationVoltage, TriState::Off);
    const rawfile::ScanEvent dissociations = eventOf("dissociation settings in every state");
    EXPECT_EQ(dissociations.multiplePhotonDissociation.state, TriState::On); // 0: on, any, off
    EXPECT_EQ(dissociations.electronCaptureDissociation.state, TriState::Off);
    EXPECT_EQ(dissociations.pulsedQDissociation.state, TriState::On);
    EXPECT_EQ(dissociations.electronTransferDissociation.state, TriState::Off);
    EXPECT_EQ(dissociations.higherEnergyCid.state, TriState::Off);
    EXPECT_FALSE(dissociations.uninterpreted);

    const rawfile::ScanEvent unknown = eventOf("a flag beyond its three values");
    ASSERT_TRUE(unknown.uninterpreted);
    EXPECT_EQ(unknown.uninterpreted->byte, 44u);
    EXPECT_EQ(unknown.uninterpreted->value, 3u);
}

// The streamed large-file writer, at a size a test can afford: the file
// opens through the mapping like any other, and every scan reads back with
// its peaks in order at its place in the run.
// A copy still being written, in every format version and both event
// forms: from a point anywhere between the first data packet and the last
// trailer-extra record on, the file is still zeros. The versions whose
// layout is inferred check more (scan numbers, where the events end); the
// copy must be told as incomplete before those checks call it damage.
TEST(SyntheticFile, CopiesStillBeingWrittenAreIncompleteInEveryVersion)
{
    constexpr std::uint64_t kCuts = 24;
    for (std::uint32_t version = 57; version <= 66; ++version) {
        for (const bool perScanEvents : {true, false}) {
            Options options;
            options.version = version;
            options.perScanEvents = perScanEvents;
            const std::vector<std::uint8_t> intact = buildRawFile(options);
            const RawFile file = RawFile::fromBytes(ByteView(intact.data(), intact.size()));
            const rawfile::RunHeader& run = file.runHeader();
            std::uint64_t recordSize = 0;
            for (const rawfile::GenericField& field : file.trailerFields())
                recordSize += field.size;
            const std::uint64_t first = run.dataAddress;
            const std::uint64_t lastRecord = run.trailerAddress
                + (static_cast<std::uint64_t>(run.trailerCount) - 1) * recordSize;
            for (std::uint64_t k = 0; k < kCuts; ++k) {
                const std::uint64_t cut = first + (lastRecord - first) * k / (kCuts - 1);
                SCOPED_TRACE("version " + std::to_string(version)
                             + (perScanEvents ? ", per-scan events" : ", templates")
                             + ", zeros from byte " + std::to_string(cut));
                std::vector<std::uint8_t> copy = intact;
                std::fill(copy.begin() + static_cast<std::ptrdiff_t>(cut), copy.end(), 0);
                std::string message;
                EXPECT_STREQ(expectedName(outcomeOf(copy, message)), "IncompleteFile") << message;
            }
        }
    }
}

// --- What other readers read before the error log.

// RawFileInfo's acquisition date, a SYSTEMTIME.
struct AcquisitionDate {
    int year, month, weekday, day, hour, minute, second, millisecond;
};

AcquisitionDate acquisitionDateOf(const RawFile& file)
{
    const ByteView bytes = file.bytes();
    const std::uint64_t info =
        rawfile::rawFileInfoAddress(bytes, rawfile::readFileHeader(bytes)) + 4;
    const auto field = [&](int k) { return int{bytes.u16(info + 2 * std::uint64_t(k))}; };
    return {field(0), field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
}

// Days since 1970-01-01 of a Gregorian date.
std::int64_t daysSinceEpoch(int year, int month, int day)
{
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t{era} * 146'097 + dayOfEra - 719'468;
}

bool isUnset(const AcquisitionDate& d)
{
    return d.year == 0 && d.month == 0 && d.weekday == 0 && d.day == 0 && d.hour == 0
        && d.minute == 0 && d.second == 0 && d.millisecond == 0;
}

// Empty when the date is one a calendar has (the vendor's library turns it
// into a DateTime) or left unset, all zero (as three samples have it);
// else what is wrong with it: a date of day 0 is neither.
std::string calendarProblem(const AcquisitionDate& d)
{
    if (isUnset(d))
        return {};
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (d.year < 1601 || d.year > 9999 || d.month < 1 || d.month > 12)
        return "year or month out of range";
    if (d.day < 1 || d.day > kDays[d.month - 1] + (leap && d.month == 2 ? 1 : 0))
        return "day " + std::to_string(d.day) + " not in month " + std::to_string(d.month);
    if (d.hour > 23 || d.minute > 59 || d.second > 59 || d.millisecond > 999)
        return "time of day out of range";
    // 1970-01-01 was a Thursday (4; Sunday is 0).
    const std::int64_t weekday = ((daysSinceEpoch(d.year, d.month, d.day) + 4) % 7 + 7) % 7;
    if (weekday != d.weekday)
        return "weekday " + std::to_string(d.weekday) + ", the date's is "
            + std::to_string(weekday);
    return {};
}

// Empty when the status log is where every file has it: its header directly
// after the instrument data's eight strings, its records (each the
// retention time, f32, and the header's values) from the run header's
// status-log address, as many as the run header counts, the error log
// directly behind them.
std::string statusLogProblem(const RawFile& file)
{
    const ByteView bytes = file.bytes();
    const rawfile::FormatLayout layout = rawfile::readFileHeader(bytes);
    const rawfile::RunHeader& run = file.runHeader();
    rawfile::ByteCursor cursor(bytes, run.instrumentDataAddress + 12);
    for (int k = 0; k < 8; ++k)
        cursor.skipPString("instrument text");
    const rawfile::GenericDataHeader header = rawfile::GenericDataHeader::read(cursor);
    const std::uint64_t records = layout.addresses64 ? bytes.u64(run.recordedAddress + 7424)
                                                     : bytes.u32(run.recordedAddress + 36);
    const auto count = static_cast<std::uint64_t>(bytes.i32(run.recordedAddress + 16));
    if (header.fields().empty())
        return "a status-log header without fields";
    if (records != cursor.position())
        return "status-log address " + std::to_string(records) + ", its header ends at "
            + std::to_string(cursor.position());
    const std::uint64_t end = records + count * (4 + header.recordSize());
    if (end != run.errorLogAddress)
        return "status-log records end at " + std::to_string(end) + ", the error log is at "
            + std::to_string(run.errorLogAddress);
    return {};
}

// Every sample holds these, which the vendor's library needs; so must every
// synthetic file, whose date is moreover the file header's creation instant.
TEST(SyntheticFile, HoldsACalendarDateAndAStatusLogAsTheSamplesDo)
{
    std::size_t samples = 0;
    for (const Sample& sample : allSamples()) {
        const std::filesystem::path path = rawSamplePath(sample.rawFileName);
        if (!std::filesystem::exists(path))
            continue;
        SCOPED_TRACE(sample.rawFileName);
        const RawFile file = RawFile::open(path.string());
        EXPECT_EQ(calendarProblem(acquisitionDateOf(file)), "");
        EXPECT_EQ(statusLogProblem(file), "");
        ++samples;
    }
    if (samples == 0)
        std::printf("no sample files under %s: synthetic files only\n", sharedDir().c_str());

    const auto expectSynthetic = [](const RawFile& file) {
        const AcquisitionDate date = acquisitionDateOf(file);
        EXPECT_FALSE(isUnset(date));
        EXPECT_EQ(calendarProblem(date), "");
        // .NET ticks count from 0001-01-01, 719162 days before 1970.
        const std::int64_t ticksPerSecond = 10'000'000;
        const std::int64_t ticks = file.creationTicks();
        const std::int64_t seconds = ticks / ticksPerSecond - 719'162LL * 86'400;
        EXPECT_EQ(daysSinceEpoch(date.year, date.month, date.day), seconds / 86'400);
        EXPECT_EQ(date.hour * 3600 + date.minute * 60 + date.second, seconds % 86'400);
        EXPECT_EQ(date.millisecond, ticks % ticksPerSecond / 10'000);
        EXPECT_EQ(statusLogProblem(file), "");
    };
    for (const CorpusFile& corpusFile : corpus()) {
        if (corpusFile.expected != Expected::opens)
            continue;
        SCOPED_TRACE(corpusFile.name);
        expectSynthetic(
            RawFile::fromBytes(ByteView(corpusFile.bytes.data(), corpusFile.bytes.size())));
    }
    const std::string path = ::testing::TempDir() + "corvane-large-synthetic-front.raw";
    LargeFileOptions options;
    options.scanCount = 3;
    options.pointsPerScan = 4;
    writeLargeRawFile(path, options);
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    SCOPED_TRACE("large file");
    expectSynthetic(RawFile::open(path));
}

// The vendor's library lists as many status-log records as they have
// distinct times, the first ones in stored order (two samples hold repeated
// times and show it): each case the two records' times and how many are
// listed.
TEST(SyntheticFile, StatusLogListsAsManyRecordsAsDistinctTimes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float first, second;
        std::size_t listed;
    } cases[] = {{0.5f, 0.75f, 2}, {0.5f, 0.5f, 1}, {0.0f, -0.0f, 1},
                 {nan, nan, 1},    {nan, 0.5f, 2},  {0.75f, 0.5f, 2}};
    std::vector<std::uint8_t> bytes = buildRawFile({});
    const rawfile::RunHeader run =
        RawFile::fromBytes(ByteView(bytes.data(), bytes.size())).runHeader();
    ASSERT_EQ(run.statusLogCount, 2);
    const auto first = static_cast<std::size_t>(run.statusLogAddress);
    const std::size_t recordSize = (run.errorLogAddress - first) / 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second));
        std::memcpy(bytes.data() + first, &c.first, sizeof(float));
        std::memcpy(bytes.data() + first + recordSize, &c.second, sizeof(float));
        const rawfile::StatusLog log =
            RawFile::fromBytes(ByteView(bytes.data(), bytes.size())).statusLog();
        ASSERT_EQ(log.entries.size(), c.listed);
        EXPECT_EQ(std::memcmp(&log.entries[0].time, &c.first, sizeof(float)), 0);
    }
}

TEST(LargeSyntheticFile, StreamedFileOpensAndEveryScanReadsBack)
{
    const std::string path = ::testing::TempDir() + "corvane-large-synthetic.raw";
    LargeFileOptions options;
    options.scanCount = 300;
    options.pointsPerScan = 40;
    const std::uint64_t size = writeLargeRawFile(path, options);
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};

    const RawFile file = RawFile::open(path);
    EXPECT_EQ(file.formatVersion(), 66u);
    EXPECT_EQ(file.bytes().size(), size);
    ASSERT_EQ(file.scanCount(), 300u);
    EXPECT_EQ(file.instrumentData().model, instrumentTexts().model);
    std::vector<double> points;
    for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
        SCOPED_TRACE("scan " + std::to_string(scan));
        EXPECT_EQ(file.msOrder(scan), 1);
        EXPECT_DOUBLE_EQ(file.retentionTime(scan), 0.001 * scan);
        file.massList(scan, points);
        ASSERT_EQ(points.size(), 2u * options.pointsPerScan);
        for (std::size_t k = 2; k < points.size(); k += 2)
            ASSERT_LT(points[k - 2], points[k]);
        EXPECT_GE(points.front(), 100.0);
        EXPECT_LT(points[points.size() - 2], 2001.0);
    }
    EXPECT_EQ(file.filterText(file.firstScan()), "FTMS + c NSI Full ms [100.00-2000.00]");
}

} // namespace
} // namespace corvane::test::synthetic
