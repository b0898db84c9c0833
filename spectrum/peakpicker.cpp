#include "spectrum/peakpicker.h"

#include "spectrum/floatnarrowing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corvane {
namespace {

// Room for more than any fit window needs (at most five samples), so that
// filling a window never reallocates.
constexpr std::size_t sampleCapacity = 30;

// A window reaches at most this many points to either side of the apex.
constexpr std::int32_t windowHalfWidth = 2;

std::int32_t pairCount(const PeakList& profile)
{
    return static_cast<std::int32_t>(profile.size());
}

float intensityAt(const PeakList& profile, std::int32_t index)
{
    return profile[static_cast<std::size_t>(index)].intensity;
}

float mzAt(const PeakList& profile, std::int32_t index)
{
    return profile[static_cast<std::size_t>(index)].mz;
}

// Needs 2 <= i <= n-3. The comparisons are the plain IEEE ones, so a NaN on
// either side makes each of them false: a NaN is never an apex and never
// equal to its neighbour. The three tests are combined without branching,
// since the outcome is hard to predict on real traces.
bool isApex(const PeakPair* p, std::int32_t i)
{
    const float here = p[i].intensity;
    const float left = p[i - 1].intensity;
    const float right = p[i + 1].intensity;
    // A strict local maximum.
    const bool strictMaximum = (here > left) & (here > right);
    // The right-hand point of a flat top of exactly two points.
    const bool rightOfFlatPair = (here == left) & (here > p[i - 2].intensity) & (here > right);
    // The left-hand point of such a flat top.
    const bool leftOfFlatPair = (here > left) & (here == right) & (here > p[i + 2].intensity);
    return strictMaximum | rightOfFlatPair | leftOfFlatPair;
}

// The apexes among the candidates first .. first+count-1 (count <= 64), as
// bits counted from first.
std::uint64_t apexMask(const PeakPair* p, std::int32_t first, std::int32_t count)
{
    std::uint64_t mask = 0;
    for (std::int32_t k = 0; k < count; ++k)
        mask |= std::uint64_t{isApex(p, first + k)} << k;
    return mask;
}

// Width 2: the intensity-weighted mean of the two m/z values.
PeakPair twoPointCentroid(const PeakPair& left, const PeakPair& right)
{
    const double leftMz = left.mz;
    const double leftIntensity = left.intensity;
    const double rightMz = right.mz;
    const double rightIntensity = right.intensity;
    const double mz = (leftMz * leftIntensity + rightMz * rightIntensity)
                      / (leftIntensity + rightIntensity);
    const float intensity = right.intensity > left.intensity ? right.intensity : left.intensity;
    return {narrowToFloat(mz), intensity};
}

// The two sample sequences of one fit window, made once per picking call.
struct FitWindow {
    std::vector<double> offsets;
    std::vector<double> logIntensities;

    FitWindow()
    {
        offsets.reserve(sampleCapacity);
        logIntensities.reserve(sampleCapacity);
    }
};

// Width 3 or more: the vertex of the log-parabola through the apex and up to
// two points on either side, kept only when it lies within the window's
// reach from the apex.
PeakPair refinedCentroid(const PeakList& profile, std::int32_t left, std::int32_t apex,
                         std::int32_t right, FitWindow& window)
{
    // The walks make the apex the peak's strict maximum; scanning for it
    // keeps the intensity independent of that reasoning.
    float intensity = 0.0f;
    for (std::int32_t k = left; k <= right; ++k) {
        if (intensityAt(profile, k) > intensity)
            intensity = intensityAt(profile, k);
    }

    const double ref = mzAt(profile, apex);
    const std::int32_t first = std::max(left, apex - windowHalfWidth);
    const std::int32_t last = std::min(right, apex + windowHalfWidth);

    window.offsets.clear();
    window.logIntensities.clear();
    double reach = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        const double x = static_cast<double>(mzAt(profile, k)) - ref;
        if (std::fabs(x) > reach)
            reach = std::fabs(x);
        // The logarithm is taken in single precision and only then widened.
        const float logIntensity = std::log(intensityAt(profile, k));
        window.offsets.push_back(x);
        window.logIntensities.push_back(logIntensity);
    }

    double c = 0.0;
    double b = 0.0;
    double a = 0.0;
    fitQuadratic(c, b, a, window.offsets, window.logIntensities);

    // A flat or degenerate window gives an infinite or NaN delta, which the
    // test below rejects. The sign of a is deliberately not examined: an
    // upward-opening parabola is accepted at its minimum when it is in reach.
    const double delta = -(b / (a * 2.0));
    if (std::isfinite(narrowToFloat(delta)) && std::fabs(delta) <= reach)
        return {narrowToFloat(ref + delta), intensity};
    return {mzAt(profile, apex), intensity};
}

} // namespace

std::int32_t findRightEdge(const PeakList& profile, std::int32_t apex)
{
    const std::int32_t lastIndex = pairCount(profile) - 1;
    const PeakPair* p = profile.data();
    std::int32_t k = apex;
    while (k < lastIndex && p[k + 1].intensity > 0 && p[k + 1].intensity < p[k].intensity)
        ++k;
    return k;
}

std::int32_t findLeftEdge(const PeakList& profile, std::int32_t apex)
{
    const PeakPair* p = profile.data();
    std::int32_t k = apex;
    while (k > 0 && p[k - 1].intensity > 0 && p[k - 1].intensity < p[k].intensity)
        --k;
    return k;
}

void fitQuadratic(double& c, double& b, double& a,
                  const std::vector<double>& x, const std::vector<double>& y)
{
    double sx = 0.0;
    double sxx = 0.0;
    double sxxx = 0.0;
    double sx4 = 0.0;
    double sy = 0.0;
    double sxy = 0.0;
    double sxxy = 0.0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double xk = x[k];
        const double yk = y[k];
        const double xx = xk * xk;
        const double xxx = xx * xk;
        sx += xk;
        sxx += xx;
        sxxx += xxx;
        sx4 += xxx * xk;
        sy += yk;
        sxy += xk * yk;
        sxxy += xx * yk;
    }

    // r, nx and nq are the norms of the orthogonalised basis vectors 1, x and
    // x^2; mx, mxx and t are the components of x and x^2 along the earlier
    // ones, my and ty those of y. No norm is guarded: zero gives inf or NaN.
    const double r = std::sqrt(static_cast<double>(x.size()));
    const double mx = sx / r;
    const double nx = std::sqrt(sxx - mx * mx);
    const double mxx = sxx / r;
    const double t = (sxxx - mx * mxx) / nx;
    const double nq = std::sqrt((sx4 - mxx * mxx) - t * t);
    const double my = sy / r;
    const double ty = (sxy - my * mx) / nx;
    a = (((sxxy - my * mxx) - ty * t) / nq) / nq;
    b = (ty - a * t) / nx;
    c = ((my - b * mx) - mxx * a) / r;
}

void pickProfilePeaks(const PeakList& profile, PeakList& centroids)
{
    const std::int32_t n = pairCount(profile);
    if (n < 2)
        return;
    FitWindow window;
    const PeakPair* p = profile.data();
    // The candidates are tested 64 at a time and the apexes then visited in
    // ascending order, which keeps the scan free of unpredictable branches.
    const std::int32_t endCandidate = n - 2;
    for (std::int32_t first = 2; first < endCandidate; first += 64) {
        std::uint64_t apexes = apexMask(p, first, std::min<std::int32_t>(64, endCandidate - first));
        while (apexes != 0) {
            const std::int32_t i = first + __builtin_ctzll(apexes);
            apexes &= apexes - 1;
            const std::int32_t left = findLeftEdge(profile, i);
            const std::int32_t right = findRightEdge(profile, i);
            const std::int32_t width = right - left + 1;
            if (width == 1)
                centroids.push_back(p[i]);
            else if (width == 2)
                centroids.push_back(twoPointCentroid(p[left], p[right]));
            else
                centroids.push_back(refinedCentroid(profile, left, i, right, window));
        }
    }
}

} // namespace corvane
