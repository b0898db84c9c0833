#pragma once
// Reduction of a profile-mode trace to centroids: every local maximum of the
// trace becomes one peak, placed at the vertex of a least-squares parabola
// through the log intensities around it and carrying the maximum's
// intensity.

#include "spectrum/peaklist.h"

#include <cstdint>
#include <vector>

namespace corvane {

// Appends one centroid per apex of profile to centroids, in ascending apex
// index; never reads or clears what centroids already holds. Neighbourhood
// is index adjacency in profile, which is neither sorted nor checked.
void pickProfilePeaks(const PeakList& profile, PeakList& centroids);

// The outermost index reached from apex by stepping left (right) while the
// next point is positive and strictly below the current one.
std::int32_t findLeftEdge(const PeakList& profile, std::int32_t apex);
std::int32_t findRightEdge(const PeakList& profile, std::int32_t apex);

// Least-squares parabola y ~ a*x^2 + b*x + c through the samples (x, y),
// which hold equally many values, by classical Gram-Schmidt over the basis
// 1, x, x^2. Degenerate samples give infinities or NaN, never a trap.
void fitQuadratic(double& c, double& b, double& a, const std::vector<double>& x,
                  const std::vector<double>& y);

} // namespace corvane
