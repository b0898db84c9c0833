#include "spectrum/peakpicker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace corvane {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

std::string describe(const PeakList& peaks)
{
    std::ostringstream out;
    out.precision(9);
    out << '[';
    for (const PeakPair& p : peaks)
        out << " (" << p.mz << ", " << p.intensity << ')';
    out << " ]";
    return out.str();
}

// Distance in units in the last place between two finite floats.
std::int64_t ulpDistance(float a, float b)
{
    const auto ordered = [](float f) {
        std::int32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits < 0 ? std::int64_t{std::numeric_limits<std::int32_t>::min()} - bits
                        : std::int64_t{bits};
    };
    const std::int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A Gaussian sampled at float m/z values: the intensity of each sample is
// computed from the m/z as stored, so the log intensities lie on a parabola
// in the stored m/z up to the rounding of the intensities.
PeakList gaussian(double mean, double sigma, double start, double step, int count, double height)
{
    PeakList samples;
    for (int k = 0; k < count; ++k) {
        const float mz = static_cast<float>(start + step * k);
        const double d = mz - mean;
        samples.push_back(
            {mz, static_cast<float>(height * std::exp(-d * d / (2 * sigma * sigma)))});
    }
    return samples;
}

PeakList concat(PeakList head, const PeakList& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct PickCase {
    std::string name;
    PeakList profile;
    PeakList expected;
    // 0: the m/z must match bit for bit. Refined centroids may differ in the
    // last place from an exact least-squares solution (the fit runs in 64-bit
    // and logf is the platform's), so they get one unit of slack.
    int mzUlps;
};

std::ostream& operator<<(std::ostream& out, const PickCase& c)
{
    return out << c.name;
}

// Expected values: the exact cases by hand; the refined ones by solving the
// least-squares parabola exactly (Python, rational arithmetic) over the
// window's float m/z offsets and the correctly rounded float logarithms of
// the float intensities, then rounding ref + delta once to float; the width-2
// ones as the 64-bit weighted mean of the float inputs rounded once.
const PickCase pickCases[] = {
    // Too short: the first and last two points are never candidates.
    {"Empty", {}, {}, 0},
    {"OnePair", {{1, 5}}, {}, 0},
    {"TwoPairs", {{1, 1}, {2, 5}}, {}, 0},
    {"ThreePairsMiddleMaximum", {{1, 0}, {2, 5}, {3, 0}}, {}, 0},
    {"FourPairsWithMaxima", {{1, 0}, {2, 5}, {3, 6}, {4, 0}}, {}, 0},
    {"FivePairsMiddleMaximumCopied", {{1, 0}, {2, 0}, {3, 7}, {4, 0}, {5, 0}}, {{3, 7}}, 0},

    // Spikes in an otherwise zero list: nothing at 0, 1, n-2, n-1; copied at
    // 2 and n-3, the first and last candidates.
    {"SpikeAtFirstPoint", {{1, 1e30f}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, {}, 0},
    {"SpikeAtSecondPoint", {{1, 0}, {2, 1e30f}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}, {}, 0},
    {"SpikeAtLastButOne", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1e30f}, {7, 0}}, {}, 0},
    {"SpikeAtLastPoint", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1e30f}}, {}, 0},
    {"SpikeAtFirstCandidate",
     {{1, 0}, {2, 0}, {3, 9}, {4, 0}, {5, 0}, {6, 0}, {7, 0}},
     {{3, 9}},
     0},
    {"SpikeAtLastCandidate", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 9}, {6, 0}, {7, 0}}, {{5, 9}}, 0},

    // Flat tops: three or more equal points are no apex, exactly two are two.
    {"ConstantList", {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}}, {}, 0},
    {"FlatTopOfThree", {{1, 0}, {2, 1}, {3, 5}, {4, 5}, {5, 5}, {6, 1}, {7, 0}}, {}, 0},
    // Left point: L=1, R=2, (10.25*1 + 10.5*4) / 5; right point: L=3, R=4,
    // (10.75*4 + 11*1) / 5; both keep the top's intensity.
    {"FlatTopOfTwo",
     {{10.0f, 0}, {10.25f, 1}, {10.5f, 4}, {10.75f, 4}, {11.0f, 1}, {11.25f, 0}},
     {{10.4499998f, 4}, {10.8000002f, 4}},
     0},
    // Samples 100.0 and 100.25 are equally far from the mean 100.125; each
    // side's three-point window is an exact log-parabola with its vertex there.
    {"GaussianMidwayGivesTwoCentroidsAtItsCentre",
     gaussian(100.125, 0.25, 99.0, 0.25, 10, 1000.0),
     {{100.125f, 882.496887f}, {100.125f, 882.496887f}},
     1},

    // Width 1: copied unchanged whatever the sign.
    {"NegativeIsolatedMaximum", {{1, -5}, {2, -3}, {3, -1}, {4, -3}, {5, -5}}, {{3, -1}}, 0},
    {"ZeroIsolatedMaximum", {{1, -2}, {2, -1}, {3, 0}, {4, -1}, {5, -2}}, {{3, 0}}, 0},

    // Width 2: (100.03*10 + 100.04*5) / 15 in 64-bit, rounded once.
    {"WidthTwo",
     {{100.01f, 0}, {100.02f, 0}, {100.03f, 10}, {100.04f, 5}, {100.05f, 0}, {100.06f, 0}},
     {{100.033333f, 10}},
     0},

    // Width 3 or more: the log-parabola refinement.
    // Mean 500.1234, sigma 0.03, 21 samples 0.01 apart: the window is clipped
    // to five points around the apex (index 10) and finds the mean.
    {"GaussianWide",
     gaussian(500.1234, 0.03, 500.02, 0.01, 21, 1000.0),
     {{500.123413f, 993.580017f}},
     1},
    // The same Gaussian with only one positive sample on each side.
    {"GaussianNarrow",
     concat(concat({{500.09f, 0}, {500.1f, 0}}, gaussian(500.1234, 0.03, 500.11, 0.01, 3, 1000.0)),
            {{500.14f, 0}, {500.15f, 0}}),
     {{500.123413f, 993.580017f}},
     1},
    // Log intensities ln 8, ln 4, ln 2 lie on a line: the vertex is at
    // infinity (or far beyond reach), so the apex keeps its own m/z.
    {"StraightLogWindowKeepsApex",
     {{49.5f, 0}, {49.75f, 0}, {50.0f, 8}, {50.25f, 4}, {50.5f, 2}, {50.75f, 0}, {51.0f, 0}},
     {{50.0f, 8}},
     0},
    // Log intensities ln 8, ln 4, ln 2.1 bend a little: the vertex is finite
    // but 14.7 steps away, beyond the reach of 2 steps, so the apex m/z stays.
    {"VertexBeyondReachKeepsApex",
     {{59.5f, 0}, {59.75f, 0}, {60.0f, 8}, {60.25f, 4}, {60.5f, 2.1f}, {60.75f, 0}, {61.0f, 0}},
     {{60.0f, 8}},
     0},
    // Log intensities 11, 7, 1 at 0, 1, 2 steps: vertex 1.5 steps left of the
    // apex, outside the window (which starts at the apex) but within the
    // reach of 2 steps, which counts on both sides.
    {"VertexOnTheWindowsShortSideAccepted",
     {{69.5f, 0},
      {69.75f, 0},
      {70.0f, 59874.1406f},
      {70.25f, 1096.63318f},
      {70.5f, 2.71828175f},
      {70.75f, 0},
      {71.0f, 0}},
     {{69.625f, 59874.1406f}},
     1},
    // x = -0.25, 0, 0.25 are exact and the sums of odd terms cancel to zero,
    // so b is zero and the centroid is the apex m/z exactly.
    {"SymmetricPeakExact",
     {{9.5f, 0}, {9.75f, 2}, {10.0f, 8}, {10.25f, 2}, {10.5f, 0}},
     {{10.0f, 8}},
     0},
    // Log intensities 10, 1, 0.9 at 0, 1, 2 steps of 0.25: a = 4.45, b = -13.45
    // per step, vertex 1.5112 steps right of the apex, reach 2 steps.
    {"UpwardParabolaAcceptedAtItsMinimum",
     {{99.5f, 0},
      {99.75f, 0},
      {100.0f, 22026.4648f},
      {100.25f, 2.71828175f},
      {100.5f, 2.45960307f},
      {100.75f, 0},
      {101.0f, 0}},
     {{100.377808f, 22026.4648f}},
     1},
    // Log intensities 0, 2, 3.2, 3.2, 2, 0: each three-point window of the
    // two-point top has its vertex one step outward, on the other apex, so
    // the output is not in m/z order.
    {"FlatTopCentroidsCross",
     {{9.75f, 0},
      {10.0f, 1},
      {10.25f, 7.38905621f},
      {10.5f, 24.5325298f},
      {10.75f, 24.5325298f},
      {11.0f, 7.38905621f},
      {11.25f, 1},
      {11.5f, 0}},
     {{10.75f, 24.5325298f}, {10.5f, 24.5325298f}},
     1},
    // The valley point 201.5 (intensity 3) belongs to both peaks; without it
    // both would be width 2 (200.875 and 202.111115).
    {"TwoApexesShareAValleyPoint",
     {{200.0f, 0}, {200.5f, 2}, {201.0f, 6}, {201.5f, 3}, {202.0f, 7}, {202.5f, 2}, {203.0f, 0}},
     {{201.05658f, 6}, {201.951736f, 7}},
     1},
    // Of a flat valley of two equal points, each goes to one side.
    {"FlatValleySplitsBetweenPeaks",
     {{400.0f, 0},
      {400.5f, 3},
      {401.0f, 6},
      {401.5f, 2},
      {402.0f, 2},
      {402.5f, 7},
      {403.0f, 3},
      {403.5f, 0}},
     {{400.94342f, 6}, {402.548279f, 7}},
     1},
    // All m/z equal: the norms are zero, delta is NaN, the apex m/z stays.
    {"ZeroNormWindowKeepsApex", {{5, 0}, {5, 1}, {5, 4}, {5, 1}, {5, 0}}, {{5, 4}}, 0},

    // NaN compares false with everything.
    {"NaNIsNeverAnApex", {{1, 0}, {2, 1}, {3, nan}, {4, 1}, {5, 0}}, {}, 0},
    {"NaNNeighbourHidesMaximum", {{1, 0}, {2, nan}, {3, 5}, {4, 1}, {5, 0}, {6, 0}}, {}, 0},
    {"AllNaN", {{1, nan}, {2, nan}, {3, nan}, {4, nan}, {5, nan}}, {}, 0},
    // The walk stops before the NaN: the peak is 1, 2, 8, 2 (four points).
    {"NaNEndsFlank",
     {{300.0f, 0}, {300.1f, 1}, {300.2f, 2}, {300.3f, 8}, {300.4f, 2}, {300.5f, nan}, {300.6f, 0}},
     {{300.283325f, 8}},
     1},
};

class PickProfilePeaks : public testing::TestWithParam<PickCase> {};

TEST_P(PickProfilePeaks, GivesTheExpectedCentroids)
{
    const PickCase& c = GetParam();
    PeakList centroids;
    pickProfilePeaks(c.profile, centroids);

    ASSERT_EQ(centroids.size(), c.expected.size()) << "got " << describe(centroids);
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        SCOPED_TRACE("centroid " + std::to_string(k));
        EXPECT_TRUE(sameFloat(centroids[k].intensity, c.expected[k].intensity))
            << centroids[k].intensity << " vs " << c.expected[k].intensity;
        if (c.mzUlps == 0) {
            EXPECT_TRUE(sameFloat(centroids[k].mz, c.expected[k].mz))
                << std::hexfloat << centroids[k].mz << " vs " << c.expected[k].mz;
        } else {
            ASSERT_TRUE(std::isfinite(centroids[k].mz));
            EXPECT_LE(ulpDistance(centroids[k].mz, c.expected[k].mz), c.mzUlps)
                << std::hexfloat << centroids[k].mz << " vs " << c.expected[k].mz;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, PickProfilePeaks, testing::ValuesIn(pickCases),
                         [](const testing::TestParamInfo<PickCase>& info) {
                             return info.param.name;
                         });

TEST(PickProfilePeaksOutput, AppendsWithoutTouchingWhatIsThere)
{
    const PeakList profile = {{1, 0}, {2, 0}, {3, 7}, {4, 0}, {5, 0}};
    PeakList centroids = {{-1, nan}, {-2, -2}};
    pickProfilePeaks(profile, centroids);

    ASSERT_EQ(centroids.size(), 3u);
    EXPECT_EQ(centroids[0].mz, -1);
    EXPECT_TRUE(std::isnan(centroids[0].intensity));
    EXPECT_EQ(centroids[1].mz, -2);
    EXPECT_EQ(centroids[2].mz, 3);
    EXPECT_EQ(centroids[2].intensity, 7);
}

struct EdgeCase {
    const char* name;
    PeakList profile;
    std::int32_t apex;
    std::int32_t left;
    std::int32_t right;
};

std::ostream& operator<<(std::ostream& out, const EdgeCase& c)
{
    return out << c.name;
}

const EdgeCase edgeCases[] = {
    {"RunsToBothEndsOfTheList", {{1, 1}, {2, 2}, {3, 5}, {4, 2}, {5, 1}}, 2, 0, 4},
    {"StopsBeforeZero", {{1, 0}, {2, 2}, {3, 5}, {4, 2}, {5, 0}}, 2, 1, 3},
    {"StopsBeforeNegative", {{1, 3}, {2, -1}, {3, 5}, {4, -1}, {5, 3}}, 2, 2, 2},
    {"StopsBeforeNaN", {{1, 1}, {2, nan}, {3, 5}, {4, nan}, {5, 1}}, 2, 2, 2},
    {"StopsBeforeEqual", {{1, 1}, {2, 3}, {3, 3}, {4, 5}, {5, 4}, {6, 4}, {7, 1}}, 3, 2, 4},
    {"StopsBeforeRise", {{1, 4}, {2, 2}, {3, 5}, {4, 2}, {5, 4}}, 2, 1, 3},
};

class FindEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(FindEdges, WalkDownBothFlanks)
{
    const EdgeCase& c = GetParam();
    EXPECT_EQ(findLeftEdge(c.profile, c.apex), c.left);
    EXPECT_EQ(findRightEdge(c.profile, c.apex), c.right);
}

INSTANTIATE_TEST_SUITE_P(Walks, FindEdges, testing::ValuesIn(edgeCases),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                             return info.param.name;
                         });

TEST(FitQuadratic, ThreePointsLieOnTheParabola)
{
    // y = 2x^2 - 3x + 5 at x = -1, 0, 2: 10, 5, 7. By hand: exact in binary
    // up to the rounding of the square roots, so compare closely.
    double c = 0, b = 0, a = 0;
    fitQuadratic(c, b, a, {-1.0, 0.0, 2.0}, {10.0, 5.0, 7.0});
    EXPECT_NEAR(a, 2.0, 1e-12);
    EXPECT_NEAR(b, -3.0, 1e-12);
    EXPECT_NEAR(c, 5.0, 1e-12);
}

TEST(FitQuadratic, DegenerateSamplesGiveNaNSilently)
{
    double c = 0, b = 0, a = 0;
    // All offsets zero: every norm after the first is zero.
    fitQuadratic(c, b, a, {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0});
    EXPECT_TRUE(std::isnan(a));
    EXPECT_TRUE(std::isnan(b));
}

} // namespace
} // namespace corvane
