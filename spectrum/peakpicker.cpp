#include "spectrum/peakpicker.h"

#include "spectrum/apexscan.h"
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

// The first two and the last two points are never candidates: the apex test
// reads two points to either side.
constexpr std::int32_t firstCandidate = 2;

// Width 2: the intensity-weighted mean of the two m/z values.
PeakPair twoPointCentroid(const PeakPair& left, const PeakPair& right)
{
    const double leftMz = left.mz;
    const double leftIntensity = left.intensity;
    const double rightMz = right.mz;
    const double rightIntensity = right.intensity;
    const double mz =
        (leftMz * leftIntensity + rightMz * rightIntensity) / (leftIntensity + rightIntensity);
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
PeakPair refinedCentroid(const PeakPair* p, std::int32_t left, std::int32_t apex,
                         std::int32_t right, FitWindow& window)
{
    // The largest intensity of the peak (scanning up from zero) is the
    // apex's own: both walks climb to it strictly through positive points.
    const float intensity = p[apex].intensity;

    const double ref = p[apex].mz;
    const std::int32_t first = std::max(left, apex - windowHalfWidth);
    const std::int32_t last = std::min(right, apex + windowHalfWidth);

    window.offsets.clear();
    window.logIntensities.clear();
    double reach = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        const double x = static_cast<double>(p[k].mz) - ref;
        if (std::fabs(x) > reach)
            reach = std::fabs(x);
        // The logarithm is taken in single precision and only then widened.
        const float logIntensity = std::log(p[k].intensity);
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
    return {p[apex].mz, intensity};
}

PeakPair centroidOf(const PeakList& profile, std::int32_t apex, FitWindow& window)
{
    const PeakPair* p = profile.data();
    const std::int32_t left = findLeftEdge(profile, apex);
    const std::int32_t right = findRightEdge(profile, apex);
    const std::int32_t width = right - left + 1;
    if (width == 1)
        return p[apex];
    if (width == 2)
        return twoPointCentroid(p[left], p[right]);
    return refinedCentroid(p, left, apex, right, window);
}

} // namespace

std::int32_t findRightEdge(const PeakList& profile, std::int32_t apex)
{
    const std::int32_t lastIndex = static_cast<std::int32_t>(profile.size()) - 1;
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

void fitQuadratic(double& c, double& b, double& a, const std::vector<double>& x,
                  const std::vector<double>& y)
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
    const std::int32_t n = static_cast<std::int32_t>(profile.size());
    if (n < 2)
        return;
    FitWindow window;
    // The apex test runs over blocks of candidates and the apexes found are
    // then visited in ascending order, so the scan itself does not branch on
    // every point.
    static const apexscan::Kernel kernel = apexscan::kernelTable().fastest();
    const std::int32_t endCandidate = n - 2;
    for (std::int32_t first = firstCandidate; first < endCandidate; first += apexscan::maskWidth) {
        const std::int32_t count = std::min(apexscan::maskWidth, endCandidate - first);
        std::uint64_t apexes = apexscan::apexMask(kernel, profile, first, count);
        while (apexes != 0) {
            const std::int32_t apex = first + __builtin_ctzll(apexes);
            apexes &= apexes - 1;
            centroids.push_back(centroidOf(profile, apex, window));
        }
    }
}

} // namespace corvane
