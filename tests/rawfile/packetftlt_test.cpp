// Segmented packets (types 18-21): centroid lists, profile zero padding,
// calibration, exception handling and the checks on damaged packets.

#include "tests/rawfile/packetfixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace corvane::rawfile {
namespace {

using namespace fixture;

// Segmented packet types: 18 and 19 are the ion trap centroid and profile packets, 20 and 21 the
// FT ones.
constexpr std::uint32_t kLtCentroid = 18;
constexpr std::uint32_t kLtProfile = 19;
constexpr std::uint32_t kFtCentroid = 20;
constexpr std::uint32_t kFtProfile = 21;

// One profile segment of single-chunk-per-entry data at m/z = bin (no
// calibration, F0 = 0, D = 1), so positions read as bin numbers.
SegmentedPacket profilePacket(std::uint32_t binCount, std::vector<ProfileChunk> chunks)
{
    SegmentedPacket packet;
    // First abscissa 0 and step 1 with no calibration: FT bin b decodes at b, and ion trap bin b
    // at b + 1.
    packet.profile = {{0.0, 1.0, binCount, std::move(chunks)}};
    return packet;
}

// --------------------------------------------------------------- centroids

TEST(CentroidPacket, ReportsStoredPeaksWidenedToDouble)
{
    SegmentedPacket packet;
    packet.centroids = {{{100.1, 5.5f}, {200.2, 7.25f}}};
    // Without kF64MassBit the builder stores masses as f32, so the expected m/z is the
    // float-rounded value widened back to double; 100.1 does not survive that exactly.
    const double f32Mass = static_cast<float>(100.1);
    const double f32Mass2 = static_cast<float>(200.2);
    EXPECT_EQ(decodePacket(packet.build(), kLtCentroid),
              (Points{{f32Mass, 5.5}, {f32Mass2, 7.25}}));

    // With the bit set the masses are written as f64 and come back unchanged.
    packet.features = kF64MassBit;
    EXPECT_EQ(decodePacket(packet.build(), kLtCentroid), (Points{{100.1, 5.5}, {200.2, 7.25}}));
}

TEST(CentroidPacket, ConcatenatesSegmentsInStoredOrder)
{
    SegmentedPacket packet;
    packet.features = kF64MassBit;
    packet.segments = 2;
    // Two segments, each with its own range in the header; their peaks are reported in stored
    // order, so 300.5 precedes 150.25 with no sorting.
    packet.centroids = {{{300.5, 1}}, {{150.25, 2}, {160.75, 3}}};
    EXPECT_EQ(decodePacket(packet.build(), kLtCentroid),
              (Points{{300.5, 1}, {150.25, 2}, {160.75, 3}}));
}

TEST(CentroidPacket, FtDropsExceptionPeaksIonTrapKeepsAll)
{
    SegmentedPacket packet;
    packet.features = kF64MassBit;
    packet.centroids = {{{100.5, 1}, {200.5, 2}, {300.5, 3}}};
    // Per-peak words name their centroid by index, in any order.
    packet.peakWords = {2u | kExceptionBit, 0u, 1u | kExceptionBit};
    // Words 2 and 1 carry the exception bit, so the FT decoder keeps only centroid 0; the ion trap
    // type ignores the bit and keeps all three.
    EXPECT_EQ(decodePacket(packet.build(), kFtCentroid), (Points{{100.5, 1}}));
    EXPECT_EQ(decodePacket(packet.build(), kLtCentroid),
              (Points{{100.5, 1}, {200.5, 2}, {300.5, 3}}));
}

TEST(CentroidPacket, SkipsExpansionNoiseAndDebugBlocks)
{
    SegmentedPacket packet;
    packet.features = kF64MassBit;
    packet.centroids = {{{100.5, 1}}};
    packet.peakWords = {0};
    // These declared blocks are filled with zero words; they must still be counted in the header's
    // sizes, because a packet whose sizes do not add up is rejected.
    packet.expansionWords = 2;
    packet.noiseWords = 3;
    packet.debugWords = 1;
    EXPECT_EQ(decodePacket(packet.build(), kFtCentroid), (Points{{100.5, 1}}));
}

// ------------------------------------------------ the centroids' details

// The centroid stream of an FT centroid packet with its details.
struct DecodedCentroids {
    Points points;
    CentroidDetails details;
};

// Hidden, the default, leaves exception centroids out of both the points and the details, as the
// FT mass list does.
DecodedCentroids decodeCentroids(const std::vector<std::uint8_t>& bytes,
                                 FlaggedPoints flagged = FlaggedPoints::Hidden)
{
    PacketLocation where;
    where.packetType = kFtCentroid;
    where.packetSize = static_cast<std::uint32_t>(bytes.size());
    std::vector<double> centroids;
    DecodedCentroids decoded;
    // The third option member receives the details; the second is passed as nullptr.
    decodeCentroidStream(ByteView(bytes.data(), bytes.size()), 0, where, centroids,
                         {flagged, nullptr, &decoded.details});
    decoded.points = toPoints(centroids);
    return decoded;
}

// Packs a float's bits into a u32 so a resolution can be placed in the expansion block, which is
// written as u32 words.
std::uint32_t resolutionWord(float value)
{
    std::uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Three centroids around a three-triplet noise table: below its first mass,
// between two masses, above its last; the exception centroid is left out
// with its values, or kept with them.
TEST(CentroidDetails, ChargeResolutionNoiseAndBaselineOfEachCentroid)
{
    SegmentedPacket packet;
    packet.features = kF64MassBit;
    packet.centroids = {{{100.0, 1}, {250.0, 2}, {300.0, 3}, {900.0, 4}}};
    // The low bits of a peak word name its centroid and bits 24 and up give its charge: centroid 0
    // has charge 2, centroid 3 has charge 13, and centroid 1 is the exception.
    packet.peakWords = {0u | (2u << 24), 1u | kExceptionBit, 2u, 3u | (13u << 24)};
    // A leading 1, then one resolution per centroid, four in all; 90000 belongs to the exception
    // centroid and is dropped with it when hidden.
    packet.expansion = {1, resolutionWord(120000.0f), resolutionWord(90000.0f),
                        resolutionWord(80000.0f), resolutionWord(45000.0f)};
    // Triplets of mass, noise and baseline at 200, 400 and 800. Mass 100 lies below the table and
    // takes the first triplet (10, 1); 300 is halfway between 200 and 400, giving noise 10 + 0.5 *
    // 20 = 20 and baseline 1 + 0.5 * -4 = -1; 900 lies above and takes the last (50, 5).
    packet.noise = {200.0f, 10.0f, 1.0f, 400.0f, 30.0f, -3.0f, 800.0f, 50.0f, 5.0f};

    const DecodedCentroids hidden = decodeCentroids(packet.build());
    EXPECT_EQ(hidden.points, (Points{{100.0, 1}, {300.0, 3}, {900.0, 4}}));
    EXPECT_EQ(hidden.details.charge, (std::vector<std::int32_t>{2, 0, 13}));
    EXPECT_EQ(hidden.details.resolution, (std::vector<float>{120000.0f, 80000.0f, 45000.0f}));
    EXPECT_EQ(hidden.details.noise, (std::vector<float>{10.0f, 20.0f, 50.0f}));
    EXPECT_EQ(hidden.details.baseline, (std::vector<float>{1.0f, -1.0f, 5.0f}));

    // Included keeps the exception centroid at 250, a quarter of the way from 200 to 400: noise 10
    // + 0.25 * 20 = 15, baseline 1 + 0.25 * -4 = 0, and charge 0 since its word sets none.
    const DecodedCentroids included = decodeCentroids(packet.build(), FlaggedPoints::Included);
    EXPECT_EQ(included.details.charge, (std::vector<std::int32_t>{2, 0, 0, 13}));
    EXPECT_EQ(included.details.noise, (std::vector<float>{10.0f, 15.0f, 20.0f, 50.0f}));
    EXPECT_EQ(included.details.baseline, (std::vector<float>{1.0f, 0.0f, -1.0f, 5.0f}));

    // The mass list of the same packet carries no details.
    EXPECT_EQ(decodePacket(packet.build(), kFtCentroid), hidden.points);
}

// The library interpolates in double arithmetic on the stored floats and
// narrows the result: in float arithmetic this centroid of sample.raw's
// scan 1 would read 1222.76953125.
TEST(CentroidDetails, NoiseIsInterpolatedInDoubleAndNarrowed)
{
    SegmentedPacket packet;
    packet.centroids = {{{353.23992919921875, 1}}};
    packet.peakWords = {0};
    packet.noise = {345.9031677246094f, 1191.6689453125f, 0.0f,
                    379.4544677734375f, 1333.8934326171875f, 0.0f};
    EXPECT_EQ(decodeCentroids(packet.build()).details.noise,
              (std::vector<float>{1222.7696533203125f}));
}

TEST(CentroidDetails, AbsentBlocksGiveEmptyArraysAndAOneTripletTableOneValue)
{
    SegmentedPacket packet;
    packet.centroids = {{{100.0, 1}, {500.0, 2}}};
    packet.peakWords = {0, 1};
    const DecodedCentroids bare = decodeCentroids(packet.build());
    // Charges come from the per-peak words, so each centroid still gets one (0 here) even when the
    // expansion and noise blocks are absent.
    EXPECT_EQ(bare.details.charge, (std::vector<std::int32_t>{0, 0}));
    EXPECT_TRUE(bare.details.resolution.empty());
    EXPECT_TRUE(bare.details.noise.empty());
    EXPECT_TRUE(bare.details.baseline.empty());

    packet.noise = {300.0f, 2.5f, 0.0f};
    const DecodedCentroids single = decodeCentroids(packet.build());
    // A one-triplet table has nothing to interpolate between, so every centroid gets its noise and
    // baseline.
    EXPECT_EQ(single.details.noise, (std::vector<float>{2.5f, 2.5f}));
    EXPECT_EQ(single.details.baseline, (std::vector<float>{0.0f, 0.0f}));
}

// Blocks the details cannot be read from fail the details, UnknownLayout
// for a layout not known, and leave the centroids readable without them.
TEST(CentroidDetails, UnknownBlockLayoutsFailOnlyTheDetails)
{
    SegmentedPacket base;
    base.centroids = {{{100.0, 1}, {200.0, 2}}};
    base.peakWords = {0, 1};
    struct Case {
        const char* name;
        std::function<void(SegmentedPacket&)> change;
    };
    const std::vector<Case> cases = {
        {"expansion block of another size",
         [](SegmentedPacket& p) { p.expansion = {1, resolutionWord(1.0f)}; }},
        {"expansion block not led by 1",
         [](SegmentedPacket& p) { p.expansion = {2, resolutionWord(1.0f), resolutionWord(2.0f)}; }},
        {"noise block not of triplets", [](SegmentedPacket& p) { p.noiseWords = 4; }},
        {"noise masses not ascending",
         [](SegmentedPacket& p) { p.noise = {300.0f, 1.0f, 0.0f, 300.0f, 2.0f, 0.0f}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedPacket packet = base;
        c.change(packet);
        // Through the details path, each damaged layout throws UnknownLayout.
        EXPECT_THROW(decodeCentroids(packet.build()), UnknownLayout);
        PacketLocation where;
        where.packetType = kFtCentroid;
        const std::vector<std::uint8_t> bytes = packet.build();
        where.packetSize = static_cast<std::uint32_t>(bytes.size());
        std::vector<double> centroids;
        // Called without the details argument, the same bytes decode: the call returns true and
        // both centroids are read.
        EXPECT_TRUE(decodeCentroidStream(ByteView(bytes.data(), bytes.size()), 0, where, centroids));
        EXPECT_EQ(toPoints(centroids), (Points{{100.0, 1}, {200.0, 2}}));
    }

    SegmentedPacket stray = base;
    // A peak word naming centroid 5 of two is expected to throw FormatError, not UnknownLayout.
    stray.peakWords = {0, 5u | (2u << 24)};
    EXPECT_THROW(decodeCentroids(stray.build()), FormatError);
}

// ----------------------------------------------------------------- padding

// Two chunks close together and a third far away, with fudge values: the
// zeros after a chunk take the next chunk's fudge, the closing zeros run up
// to bin NB, and a zero that lands below its predecessor is moved to just
// above it.
TEST(ProfilePadding, FtChunksWithFudge)
{
    SegmentedPacket packet;
    packet.features = kFudgeBit;
    packet.profile = {
        {100.0, 0.25, 40, {{10, 0.0f, {10, 20}}, {14, -0.375f, {30}}, {30, 0.5f, {40}}}}};
    // Bin 12 takes chunk 1's fudge: 100 + 12 * 0.25 - 0.375 = 102.625, below chunk 0's last bin at
    // 102.75, so it is moved 1e-5 above that.
    const double corrected = 102.75 + 1e-5;
    const Points expected = {
        {100.25, 0},    {100.5, 0},   {100.75, 0}, {101.0, 0},  // bins 1-4
        {101.5, 0},     {101.75, 0},  {102.0, 0},  {102.25, 0}, // bins 6-9
        {102.5, 10},    {102.75, 20},                           // chunk 0: bins 10-11
        {corrected, 0}, {102.875, 0},                           // bins 12-13, next chunk's fudge
        {103.125, 30},                                          // chunk 1: bin 14
        {104.25, 0},    {104.5, 0},   {104.75, 0}, {105.0, 0},  // bins 15-18, next chunk's fudge
        {107.0, 0},     {107.25, 0},  {107.5, 0},  {107.75, 0}, // bins 26-29
        {108.0, 40},                                            // chunk 2: bin 30
        {108.25, 0},    {108.5, 0},   {108.75, 0}, {109.0, 0},  // bins 31-34
        {109.75, 0},    {110.0, 0},   {110.25, 0}, {110.5, 0},  // bins 37-40 (NB = 40)
    };
    // With P = 4 zeros, bins 1-4 and 6-9 lead up to the first chunk at bin 10; after chunk 2 at
    // bin 30, bins 31-34 and then 37-40 close at NB = 40, each shifted by the 0.5 fudge of chunk
    // 2, the next and last chunk.
    EXPECT_EQ(decodePacket(packet.build(), kFtProfile), expected);
}

struct PaddingCase {
    const char* name;
    std::uint32_t binCount;
    std::vector<ProfileChunk> chunks;
    // Bins reported, in order; stored bins are those with non-zero intensity.
    std::vector<std::pair<int, float>> bins;
};

TEST(ProfilePadding, ZeroBinsAroundChunks)
{
    // In the names P is 4. A gap of 2P - 1 is filled bin by bin; at 2P or more, P zeros follow one
    // chunk and P precede the next, as in the long gap: bins 1-4, then 16-19 before bin 20.
    // Closing zeros at 2P run from NB - P + 1 to NB (6 to 9 for NB = 9), while the 2P - 1 case
    // stops at NB - 1 (bin 7 for NB = 8).
    const std::vector<PaddingCase> cases = {
        {"chunk covering every bin from 0", 3, {{0, 0, {1, 2, 3}}}, {{0, 1}, {1, 2}, {2, 3}}},
        {"first chunk at bin 5: bins 1-4 once",
         6,
         {{5, 0, {7}}},
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 7}}},
        {"first chunk at bin 9: bins 1-4 and 5-8",
         10,
         {{9, 0, {7}}},
         {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 7}}},
        {"gap of 2P - 1 to the end: filled up to NB - 1",
         8,
         {{0, 0, {7}}},
         {{0, 7}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
        {"gap of 2P to the end: P zeros, then NB - P + 1 .. NB",
         9,
         {{0, 0, {7}}},
         {{0, 7}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        {"gap of 2P - 1 between chunks: filled",
         9,
         {{0, 0, {7}}, {8, 0, {6}}},
         {{0, 7}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 6}}},
        {"gap of 2P between chunks: P after, P before",
         10,
         {{0, 0, {7}}, {9, 0, {6}}},
         {{0, 7}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 6}}},
        {"long gap between chunks",
         23,
         {{0, 0, {7}}, {20, 0, {6, 5, 4}}},
         {{0, 7},
          {1, 0},
          {2, 0},
          {3, 0},
          {4, 0},
          {16, 0},
          {17, 0},
          {18, 0},
          {19, 0},
          {20, 6},
          {21, 5},
          {22, 4}}},
        {"touching chunks",
         4,
         {{0, 0, {7}}, {1, 0, {6, 5}}, {3, 0, {4}}},
         {{0, 7}, {1, 6}, {2, 5}, {3, 4}}},
        {"empty chunk still pads", 3, {{1, 0, {}}}, {{1, 0}, {2, 0}}},
        {"no chunks: nothing", 100, {}, {}},
    };
    for (const PaddingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = profilePacket(c.binCount, c.chunks).build();
        Points ft;
        Points lt;
        for (const auto& [bin, intensity] : c.bins) {
            ft.emplace_back(bin, intensity);
            lt.emplace_back(bin + 1, intensity); // ion trap bins are offset by one step
        }
        // The FT and ion trap types are checked on the same bytes, differing only by the one-step
        // offset.
        EXPECT_EQ(decodePacket(bytes, kFtProfile), ft);
        EXPECT_EQ(decodePacket(bytes, kLtProfile), lt);
    }
}

TEST(ProfilePadding, SegmentsConcatenateEachWithItsOwnAbscissa)
{
    SegmentedPacket packet;
    packet.segments = 2;
    // The second segment has its own first abscissa and step, so its bin 0 reads at 50 whatever
    // the first segment held.
    packet.profile = {{0.0, 1.0, 2, {{0, 0, {5, 6}}}}, {50.0, 0.5, 1, {{0, 0, {7}}}}};
    EXPECT_EQ(decodePacket(packet.build(), kFtProfile), (Points{{0, 5}, {1, 6}, {50, 7}}));
}

TEST(ProfilePadding, EmptyProfileBlockYieldsNothing)
{
    SegmentedPacket packet;
    packet.centroids = {{{100.5, 1}}};
    // A packet with only a centroid block decodes as a profile type to an empty list, not an
    // error.
    EXPECT_TRUE(decodePacket(packet.build(), kFtProfile).empty());
}

// -------------------------------------------------------------- calibration

TEST(ProfileCalibration, FormulaChosenByCoefficientCount)
{
    const double F0 = 350.0;
    const float fudge = 0.0625f;
    // c[0] is not a number in real files and c[1] is never used.
    const double junk = std::numeric_limits<double>::quiet_NaN();
    // Four coefficients: m/z = (c[2] + c[3] / f) / f.
    const auto ftIcr = [](double f) { return (1.05e5 + -2.0e6 / f) / f; };
    // Five or seven coefficients: m/z = c[2] + c[3] / f^2 + c[4] / f^4; with seven, c[5] and c[6]
    // play no part.
    const auto orbitrap = [](double f) {
        const double f2 = f * f;
        return -0.5 + 3.7e7 / f2 + 1.0e9 / (f2 * f2);
    };
    struct Case {
        const char* name;
        std::vector<double> calibration;
        double step; // FT bins descend in frequency, so ascend in m/z
        std::function<double(double)> convert;
    };
    const std::vector<Case> cases = {
        {"FT-ICR, 4 coefficients", {junk, junk, 1.05e5, -2.0e6}, -0.125, ftIcr},
        {"Orbitrap, 7 coefficients (D, E ignored)",
         {junk, junk, -0.5, 3.7e7, 1.0e9, 1e9, 2e9},
         -0.125,
         orbitrap},
        {"Orbitrap, 5 coefficients", {junk, junk, -0.5, 3.7e7, 1.0e9}, -0.125, orbitrap},
        {"none: the abscissa is m/z", {}, 0.125, [](double f) { return f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedPacket packet;
        packet.features = kFudgeBit;
        packet.profile = {{F0, c.step, 2, {{0, fudge, {3, 4}}}}};
        // The fudge is added after the conversion.
        const Points expected = {{c.convert(F0 + 0 * c.step) + fudge, 3},
                                 {c.convert(F0 + 1 * c.step) + fudge, 4}};
        // EXPECT_EQ compares the doubles exactly, so the decoder must reproduce these expressions
        // to the bit. Without calibration: 350 + 0.0625 = 350.0625 and 350.125 + 0.0625 =
        // 350.1875.
        EXPECT_EQ(decodePacket(packet.build(), kFtProfile, c.calibration), expected);
    }
}

TEST(ProfileCalibration, UnknownCoefficientCountsAreUnsupported)
{
    SegmentedPacket packet;
    packet.profile = {{300.0, -0.5, 1, {{0, 0, {3}}}}};
    // Only 4, 5 or 7 coefficients, or none, are accepted for FT profiles; these other counts throw
    // UnsupportedPacket.
    for (std::size_t count : {1, 2, 3, 6, 8}) {
        SCOPED_TRACE(count);
        EXPECT_THROW(decodePacket(packet.build(), kFtProfile, std::vector<double>(count, 1.0)),
                     UnsupportedPacket);
    }
    // The ion trap abscissa is m/z already: its calibration is not consulted.
    EXPECT_EQ(decodePacket(packet.build(), kLtProfile, std::vector<double>(3, 1.0)),
              (Points{{299.5, 3}}));
}

// -------------------------------------------------------------- exceptions

struct BlankingCase {
    const char* name;
    std::vector<Centroid> centroids;
    std::vector<std::uint32_t> peakWords;
    std::vector<float> chunk1; // reported intensities of bins 5-9 (m/z 105-109)
    std::vector<float> chunk2; // of bins 20-22 (m/z 120-122)
};

TEST(ExceptionBlanking, BinsAtOrBelowTheFirstContainedExceptionBecomeZero)
{
    const std::vector<float> stored1 = {1, 5, 9, 5, 1};
    const std::vector<float> stored2 = {2, 8, 2};
    // Chunk 1 spans m/z 105-109 and chunk 2 spans 120-122. "Exception inside a chunk": 107.2 lies
    // in chunk 1, its intensity 5 is the threshold, so 1, 5, 5 and 1 become 0 and only 9 remains.
    // With masses descending, 108 (5) comes first in centroid order, so the same 9 alone survives.
    const std::uint32_t x = kExceptionBit;
    // A chunk's span includes both ends: 109 sets threshold 9.5 for chunk 1, blanking it all, and
    // 120 sets 2 for chunk 2, leaving 8. Mass 115 lies in neither chunk and blanks nothing.
    const std::vector<BlankingCase> cases = {
        {"no exception label", {{107, 5}, {121, 1}}, {0, 1}, stored1, stored2},
        {"exception inside a chunk", {{107.2, 5}, {121, 1}}, {0 | x, 1}, {0, 0, 9, 0, 0}, stored2},
        {"the first in centroid order counts, masses ascending",
         {{106, 1}, {108, 5}},
         {0 | x, 1 | x},
         {0, 5, 9, 5, 0},
         stored2},
        {"the first in centroid order counts, masses descending",
         {{108, 5}, {106, 1}},
         {0 | x, 1 | x},
         {0, 0, 9, 0, 0},
         stored2},
        {"per-peak words in another order than the centroids",
         {{106, 1}, {108, 5}},
         {1 | x, 0 | x},
         {0, 5, 9, 5, 0},
         stored2},
        {"span ends included", {{109, 9.5f}, {120, 2}}, {0 | x, 1 | x}, {0, 0, 0, 0, 0}, {0, 8, 0}},
        {"exception between chunks blanks nothing", {{115, 1000}}, {0 | x}, stored1, stored2},
        {"exceptions in several chunks, out of mass order",
         {{121.5, 2}, {103, 1000}, {105.5, 1}},
         {0 | x, 1 | x, 2 | x},
         {0, 5, 9, 5, 0},
         {0, 8, 0}},
    };
    for (const BlankingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentedPacket packet;
        packet.features = kF64MassBit;
        packet.profile = {{100.0, 1.0, 30, {{5, 0, stored1}, {20, 0, stored2}}}};
        packet.centroids = {c.centroids};
        packet.peakWords = c.peakWords;

        // Padding zeros lie between the chunk bins, so points are keyed by m/z and the stored bins
        // looked up at 100 + bin; at() throws if a bin is missing.
        std::map<double, double> byMz;
        for (const auto& [mz, intensity] : decodePacket(packet.build(), kFtProfile))
            byMz[mz] = intensity;
        std::vector<float> got1, got2;
        for (int bin = 5; bin <= 9; ++bin)
            got1.push_back(static_cast<float>(byMz.at(100.0 + bin)));
        for (int bin = 20; bin <= 22; ++bin)
            got2.push_back(static_cast<float>(byMz.at(100.0 + bin)));
        EXPECT_EQ(got1, c.chunk1);
        EXPECT_EQ(got2, c.chunk2);
    }
}

// -------------------------------------------------------- damaged packets

struct DamageCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::uint32_t type;
    const char* messagePart;
    bool unsupported = false;
};

SegmentedPacket twoChunkProfile()
{
    SegmentedPacket packet;
    packet.features = kF64MassBit;
    // Bins 5-6 and 20 hold intensities, and centroid 106 is an exception inside the first chunk;
    // no fudge bit, so chunks carry no fudge word.
    packet.profile = {{100.0, 1.0, 30, {{5, 0, {1, 2}}, {20, 0, {3}}}}};
    packet.centroids = {{{106, 2}}};
    packet.peakWords = {0 | kExceptionBit};
    return packet;
}

// Offsets inside twoChunkProfile(): the profile segment header follows the
// 32-byte header and one segment range.
constexpr std::size_t kChunkCountWord = kHeaderAndOneRange + 16;
// After the segment's two f64 values (16 bytes) come the chunk count and then the bin count.
constexpr std::size_t kBinCountWord = kHeaderAndOneRange + 20;
// Chunk 0 starts 24 bytes into the segment: its first bin, then its intensity count.
constexpr std::size_t kChunk0BinsWord = kHeaderAndOneRange + 28;
// Chunk 1 follows chunk 0's 8-byte header and its two 4-byte intensities.
constexpr std::size_t kChunk1FirstBinWord = kHeaderAndOneRange + 24 + 8 + 8;
// The centroid block follows chunk 1's 8-byte header and single intensity (12 bytes); its first
// word is segment 0's peak count, at offset 92.
constexpr std::size_t kCentroidCountWord = kHeaderAndOneRange + 24 + 16 + 12;

std::vector<std::uint8_t> patched(std::size_t offset, std::uint32_t value)
{
    std::vector<std::uint8_t> bytes = twoChunkProfile().build();
    patchU32(bytes, offset, value);
    return bytes;
}

TEST(DamagedSegmentedPacket, FailsCleanlyNamingTheStructure)
{
    const std::vector<DamageCase> cases = {
        {"shorter than its header", [] { return std::vector<std::uint8_t>(16, 0); }, kLtCentroid,
         "fewer than its 32-byte header"},
        {"header blocks larger than the index size",
         [] { return patched(kProfileWordsWord, 1000); }, kFtProfile, "sizes do not add up"},
        {"index size larger than the header blocks",
         [] {
             std::vector<std::uint8_t> bytes = twoChunkProfile().build();
             bytes.resize(bytes.size() + 4);
             return bytes;
         },
         kFtProfile, "sizes do not add up"},
        {"huge segment count", [] { return patched(kSegmentCountWord, 0xFFFFFFFF); }, kFtProfile,
         "sizes do not add up"},
        {"huge word counts",
         [] {
             std::vector<std::uint8_t> bytes = twoChunkProfile().build();
             // Overwrites every header word after the segment count, offsets 4 to 28.
             for (std::size_t word = 4; word < 32; word += 4)
                 patchU32(bytes, word, 0xFFFFFFFF);
             return bytes;
         },
         kFtProfile, "sizes do not add up"},
        {"chunk count beyond the block", [] { return patched(kChunkCountWord, 0xFFFFFFFF); },
         kFtProfile, "claims 4294967295 chunks"},
        {"chunk count one too many", [] { return patched(kChunkCountWord, 3); }, kFtProfile,
         "profile block"},
        {"chunk bins beyond the block", [] { return patched(kChunk0BinsWord, 0xFFFFFFFF); },
         kFtProfile, "past the end of the block"},
        {"overlapping chunks", [] { return patched(kChunk1FirstBinWord, 6); }, kFtProfile,
         "before the end of the previous chunk"},
        {"chunks beyond the bin count", [] { return patched(kBinCountWord, 20); }, kFtProfile,
         "past its 20 bins"},
        {"profile block not consumed",
         [] {
             SegmentedPacket packet = twoChunkProfile();
             packet.profile.push_back(packet.profile.front()); // one segment declared
             return packet.build();
         },
         kFtProfile, "profile block sizes do not add up"},
        {"centroid count beyond the block", [] { return patched(kCentroidCountWord, 0xFFFFFFFF); },
         kFtProfile, "centroid block: segment 0 holds 4294967295 peaks"},
        {"centroid block not consumed",
         [] {
             SegmentedPacket packet = twoChunkProfile();
             packet.centroids.push_back(packet.centroids.front());
             return packet.build();
         },
         kFtProfile, "centroid block sizes do not add up"},
        {"exception label naming a missing centroid",
         [] {
             SegmentedPacket packet = twoChunkProfile();
             packet.peakWords = {7 | kExceptionBit};
             return packet.build();
         },
         kFtProfile, "marks centroid 7"},
        {"exception label in a centroid packet naming a missing centroid",
         [] {
             SegmentedPacket packet = twoChunkProfile();
             packet.profile.clear();
             packet.peakWords = {1 | kExceptionBit};
             return packet.build();
         },
         kFtCentroid, "marks centroid 1"},
        {"ion trap profile with chunk corrections",
         [] {
             SegmentedPacket packet = twoChunkProfile();
             packet.features |= kFudgeBit;
             return packet.build();
         },
         kLtProfile, "not supported", true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = c.bytes();
        PacketLocation where;
        where.packetType = c.type;
        where.packetSize = static_cast<std::uint32_t>(bytes.size());
        // Starts non-empty so the check after the call shows that a failed decode leaves the list
        // empty.
        std::vector<double> massList = {1.0, 2.0};
        try {
            decodeMassList(ByteView(bytes.data(), bytes.size()), 0, where, {}, massList);
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedPacket& e) {
            // The catch order checks an UnsupportedPacket against the case's unsupported flag
            // first; whichever is thrown, its message must contain messagePart.
            EXPECT_TRUE(c.unsupported) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        } catch (const FormatError& e) {
            EXPECT_FALSE(c.unsupported) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        }
        EXPECT_TRUE(massList.empty());
    }
}

TEST(PacketLocationCheck, PacketMustLieInsideTheFile)
{
    const std::vector<std::uint8_t> bytes = twoChunkProfile().build();
    const ByteView file(bytes.data(), bytes.size());
    std::vector<double> massList;
    struct Case {
        const char* name;
        std::uint64_t dataAddress;
        std::uint64_t offset;
        std::uint32_t size;
    };
    // The packet lies at dataAddress + offset. 8 + (size - 8) ends exactly at the file end, so 32
    // bytes from there run past it; 2^63 + 2^63 and 1 + max wrap to 0 in 64 bits, yet both must
    // still be rejected.
    const std::vector<Case> cases = {
        {"size past the end", 0, 0, static_cast<std::uint32_t>(bytes.size() + 1)},
        {"offset past the end", 0, bytes.size(), 32},
        {"offset plus data address past the end", 8, bytes.size() - 8, 32},
        {"address overflowing 64 bits", 0x8000000000000000u, 0x8000000000000000u, 32},
        {"largest address", 1, std::numeric_limits<std::uint64_t>::max(), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PacketLocation where{kFtProfile, c.size, c.offset};
        EXPECT_THROW(decodeMassList(file, c.dataAddress, where, {}, massList), FormatError);
    }
}

TEST(PacketTypeCheck, UnknownTypesAreUnsupported)
{
    const std::vector<std::uint8_t> bytes = twoChunkProfile().build();
    const ByteView file(bytes.data(), bytes.size());
    std::vector<double> massList;
    // 0x10011 has low half 17, so it is rejected like 17; the message names only the low 16 bits.
    for (std::uint32_t type : {0u, 1u, 2u, 14u, 15u, 17u, 22u, 23u, 25u, 0x10011u, 0xFFFFu}) {
        SCOPED_TRACE(type);
        PacketLocation where{type, static_cast<std::uint32_t>(bytes.size()), 0};
        try {
            decodeMassList(file, 0, where, {}, massList);
            ADD_FAILURE() << "no error";
        } catch (const UnsupportedPacket& e) {
            EXPECT_EQ(std::string(e.what()),
                      "packet type " + std::to_string(type & 0xFFFF) + " not supported");
        }
    }
    // The high 16 bits of the index word do not change the decoder.
    PacketLocation where{0x20000u | kFtProfile, static_cast<std::uint32_t>(bytes.size()), 0};
    EXPECT_NO_THROW(decodeMassList(file, 0, where, {}, massList));
    EXPECT_FALSE(massList.empty());
}

} // namespace
} // namespace corvane::rawfile
