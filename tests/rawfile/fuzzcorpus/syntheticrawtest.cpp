// The synthetic .RAW files the fuzzer starts from: each is opened or refused
// as intended, and the structurally valid ones read back, scan by scan, as
// they were built. This keeps the seed corpus meaningful (a seed the parser
// refuses at its header would waste the fuzzer's time on the header alone),
// and checks the parser on format versions no sample file has (58-62, 65).

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include "rawfile/packets.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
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
    case Expected::damaged: return "FormatError";
    }
    return "?";
}

// Parses the bytes once and classifies the result by exception type, keeping the parser's message
// only when the file is refused. Handlers are tried in order, so the FormatError handler only sees
// exceptions that the three before it did not match. An exception of any other type escapes and
// fails the test.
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
    } catch (const FormatError& e) {
        message = e.what();
        return Expected::damaged;
    }
}

// Copies the bit pattern so that doubles compare exactly. This tells 0.0 from -0.0 and makes a NaN
// equal to itself. memcpy avoids the undefined behaviour of reading a double through an integer
// pointer.
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using Points = std::vector<std::pair<double, double>>;

// massList fills a flat list that alternates mass and intensity; this pairs them up. An odd
// trailing value, if any, is dropped.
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
Points expectedCentroids(const std::vector<content::Peak>& peaks, bool f32Masses, std::size_t skip = SIZE_MAX)
{
    Points points;
    // The default skip of SIZE_MAX matches no index, so every peak is kept. With f32Masses each
    // mass is rounded through float to match packets that store masses in 32 bits, while
    // intensities are always widened from float.
    for (std::size_t k = 0; k < peaks.size(); ++k)
        if (k != skip)
            points.emplace_back(f32Masses ? static_cast<double>(static_cast<float>(peaks[k].mass)) : peaks[k].mass,
                                static_cast<double>(peaks[k].intensity));
    return points;
}

// FT profile of 100 bins, chunks at bins 20..24 and 60..64: four zero bins
// from bin 1, four before and after each chunk, four up to bin 100; the
// second chunk's bins at or below the exception centroid's 150 are zeroed.
const std::vector<double> ftProfileIntensities = {
    0, 0, 0, 0,  0, 0, 0, 0,  11, 12, 13, 14, 15,  0, 0, 0, 0,
    0, 0, 0, 0,  0, 0, 200, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0};

// Checks the mass list against what each packet kind must give; the comparison is exact for every
// kind except the FT profile.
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
        // For example, bin 0 is expected at 300.5, bin 1 at 301.0 and bin 4 at 302.5.
        for (std::size_t b = 0; b < content::linearTrapBins.size(); ++b)
            expected.emplace_back(300.5 + 0.5 * static_cast<double>(b), content::linearTrapBins[b]);
        EXPECT_EQ(massListOf(file, number), expected);
        break;
    }
    case Packet::tsqProfile: {
        Points expected;
        for (const content::TsqSegment& segment : content::tsqProfile)
            for (std::size_t j = 0; j < segment.intensities.size(); ++j)
                expected.emplace_back(static_cast<double>(segment.low) + static_cast<double>(j) * segment.step,
                                      segment.intensities[j]);
        EXPECT_EQ(massListOf(file, number), expected);
        break;
    }
    case Packet::ftProfile: {
        // Bin positions are only required to rise strictly from point to point, while the
        // intensities must equal the 34 values listed above exactly.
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
        // The read must throw UnsupportedPacket with a message naming packet type 2. Returning
        // normally is a failure, and any other exception escapes the test.
        try {
            massListOf(file, number);
            ADD_FAILURE() << "an unsupported packet gave a mass list";
        } catch (const rawfile::UnsupportedPacket& e) {
            EXPECT_NE(std::string(e.what()).find("packet type 2 not supported"), std::string::npos) << e.what();
        }
        break;
    }
}

// The activation codes of the reactions in scans() (CID 0, ETD 4, HCD 5,
// any 6), stated apart from the energy words that encode them.
std::vector<std::int32_t> expectedActivations(std::int32_t number)
{
    // Keys are scan numbers as read from the file. A scan not listed must report zero reactions,
    // and scan 8 has two reactions, ETD first, then CID.
    switch (number) {
    case 2: return {0};
    case 4: return {5};
    case 5: return {6};
    case 6: return {6};
    case 8: return {4, 0};
    default: return {};
    }
}

// The label must be present, tagged with the given generic type, and its variant must hold exactly
// T. An ASSERT failure returns from this helper only, so the caller's remaining labels are still
// checked.
template <typename T>
void expectValue(const RawFile& file, std::int32_t scan, const char* label, rawfile::GenericType type, T value)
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
    // This label is a heading entry: it must be found but carry no value.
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
    // Lookup matches the whole label, so dropping the trailing colon must find nothing.
    EXPECT_FALSE(file.trailerValue(scan, "Charge State"));
}

void expectScan(const RawFile& file, const Options& options, std::int32_t number, const Scan& scan)
{
    SCOPED_TRACE("scan " + std::to_string(number));
    // Retention times must agree bit for bit, not just within a tolerance.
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
        // The rest of this scan's checks, its mass list included, are skipped.
        return;
    }
    EXPECT_EQ(file.msOrder(number), scan.msOrder);
    EXPECT_EQ(file.isProfile(number), scan.profile);
    const std::vector<std::int32_t> activations = expectedActivations(number);
    // ASSERT stops this scan's checks on a count mismatch, so the loop below never runs past the
    // expected activations.
    ASSERT_EQ(file.reactionCount(number), activations.size());
    for (std::size_t r = 0; r < activations.size(); ++r) {
        const auto index = static_cast<std::int32_t>(r);
        EXPECT_EQ(file.precursorMass(number, index), scan.reactions[r].precursorMass);
        EXPECT_EQ(file.activationType(number, index), activations[r]);
    }
    // The calibration coefficients must match, bit for bit, the ones built for this format
    // version.
    std::vector<std::uint64_t> coefficients;
    for (double c : file.calibration(number))
        coefficients.push_back(bitsOf(c));
    std::vector<std::uint64_t> built;
    for (double c : calibrationFor(options.version))
        built.push_back(bitsOf(c));
    EXPECT_EQ(coefficients, built);
    expectMassList(file, number, scan);
}

// Each instance receives one corpus file as its parameter.
class SyntheticFile : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(SyntheticFile, OpensOrIsRefusedAsBuiltAndReadsBackAsBuilt)
{
    const CorpusFile& c = GetParam();
    std::string message;
    const Expected got = outcomeOf(c.bytes, message);
    // Names are compared so a failure shows both outcomes, followed by the parser's refusal
    // message, if any.
    ASSERT_STREQ(expectedName(got), expectedName(c.expected)) << message;
    if (got != Expected::opens)
        return;

    // Parsed again because outcomeOf keeps no file; this happens only after it has shown the bytes
    // open.
    const RawFile file = RawFile::fromBytes(ByteView(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(file.formatVersion(), c.options->version);
    EXPECT_EQ(file.firstScan(), kFirstScan);
    if (c.options->emptyRun) {
        // An empty run reports a last scan one below the first, which makes the scan count zero.
        EXPECT_EQ(file.lastScan(), kFirstScan - 1);
        EXPECT_EQ(file.scanCount(), 0u);
        return;
    }
    // Scan k of scans() is read as file scan kFirstScan + k.
    ASSERT_EQ(file.scanCount(), scans().size());
    for (std::size_t k = 0; k < scans().size(); ++k)
        expectScan(file, *c.options, kFirstScan + static_cast<std::int32_t>(k), scans()[k]);
}

// Builds the gtest case name from the file name minus its last extension, replacing every
// non-alphanumeric character with an underscore. For example, "v65.raw" becomes "v65". A name
// without a dot is kept whole, because rfind returns npos and substr(0, npos) takes everything.
std::string caseName(const ::testing::TestParamInfo<CorpusFile>& info)
{
    std::string name;
    for (char c : info.param.name.substr(0, info.param.name.rfind('.')))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Instantiates one test per file in corpus(), named by caseName.
INSTANTIATE_TEST_SUITE_P(Corpus, SyntheticFile, ::testing::ValuesIn(corpus()), caseName);

} // namespace
} // namespace corvane::test::synthetic
