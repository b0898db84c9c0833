// The peaks Corvane writes where it centroids profile data: one function for
// every form, so what it does with each kind of scan is pinned down here.

#include "spectrum/pickedpeaks.h"

#include "spectrum/peakpicker.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

bool samePeaks(const PeakList& a, const PeakList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].mz != b[k].mz || a[k].intensity != b[k].intensity)
            return false;
    return true;
}

TEST(PickPeaks, CentroidScansAreNarrowedInTheReadersOrder)
{
    // Not sorted, and values that round when narrowed: both kept as delivered.
    const std::vector<double> points = {500.1, 10.0, 200.123456789, 1e40, 300.0, 0.1};
    PeakList profile = {{1.0f, 1.0f}};
    PeakList peaks = {{9.0f, 9.0f}, {8.0f, 8.0f}, {7.0f, 7.0f}, {6.0f, 6.0f}};
    pickPeaks(points.data(), 3, false, profile, peaks);
    const PeakList expected = {{500.1f, 10.0f},
                               {static_cast<float>(200.123456789), static_cast<float>(1e40)},
                               {300.0f, 0.1f}};
    EXPECT_TRUE(samePeaks(peaks, expected));
}

TEST(PickPeaks, ProfileScansArePickedFromTheNarrowedPoints)
{
    const std::vector<double> points = {100.0,  1.0,    100.01, 5.0,   100.02, 9.0,    100.03,
                                        4.0,    100.04, 0.0,    200.0, 2.0,    200.01, 7.0,
                                        200.02, 3.0,    200.03, 1.0,   200.04, 0.0};
    PeakList narrowed;
    for (std::size_t k = 0; k + 1 < points.size(); k += 2)
        narrowed.push_back({static_cast<float>(points[k]), static_cast<float>(points[k + 1])});
    PeakList expected;
    pickProfilePeaks(narrowed, expected);
    ASSERT_EQ(expected.size(), 2u);

    PeakList profile;
    PeakList peaks = {{9.0f, 9.0f}}; // replaced, not appended to
    pickPeaks(points.data(), points.size() / 2, true, profile, peaks);
    EXPECT_TRUE(samePeaks(peaks, expected));
    EXPECT_TRUE(samePeaks(profile, narrowed));

    // The lists passed again for the next, smaller scan hold only its peaks.
    pickPeaks(points.data(), 6, true, profile, peaks);
    PeakList firstPeak;
    pickProfilePeaks(PeakList(narrowed.begin(), narrowed.begin() + 6), firstPeak);
    ASSERT_EQ(firstPeak.size(), 1u);
    EXPECT_TRUE(samePeaks(peaks, firstPeak));
    EXPECT_EQ(profile.size(), 6u);
}

TEST(PickPeaks, AScanWithoutPointsHasNoPeaks)
{
    PeakList profile = {{1.0f, 1.0f}};
    PeakList peaks = {{1.0f, 1.0f}};
    pickPeaks(nullptr, 0, true, profile, peaks);
    EXPECT_TRUE(peaks.empty());
    pickPeaks(nullptr, 0, false, profile, peaks);
    EXPECT_TRUE(peaks.empty());
}

} // namespace
} // namespace corvane
