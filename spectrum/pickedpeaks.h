#pragma once
// The peaks Corvane writes for a scan where it centroids profile data (the
// window's reduced form, the standard formats' picked peaks, the Python
// module's Scan.peaks): the reader's mass list narrowed to 32-bit pairs in
// the reader's order, and for a profile scan reduced to its centroids by the
// profile peak picker.

#include "spectrum/peaklist.h"

#include <cstddef>
#include <vector>

namespace corvane {

// `interleaved` holds m/z, intensity, m/z, ... of `points` points, as the
// reader delivers them. Replaces the contents of `peaks` with the scan's
// peaks: the narrowed points of a centroid scan, the centroids picked from
// the narrowed points of a profile scan. `profile` holds the narrowed
// points of a profile scan afterwards; pass the same lists again for the
// next scan to spare their allocations.
void pickPeaks(const double* interleaved, std::size_t points, bool isProfile, PeakList& profile,
               PeakList& peaks);

// The centroids picked from a profile's interleaved points, as interleaved
// doubles (replacing the contents of `peaks`): the peaks Corvane writes for
// a profile scan, where a reader of a parent scan's peaks wants them.
void pickedProfilePeaks(const std::vector<double>& profile, std::vector<double>& peaks);

} // namespace corvane
