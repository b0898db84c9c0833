/*
 * Converts the reader's interleaved double points into 32-bit PeakPair lists and, for a profile
 * scan, hands them to the profile peak picker. pickPeaks is the one path: narrowPoints either
 * fills peaks directly (a centroid scan) or fills profile, whose centroids are then appended to
 * peaks. pickedProfilePeaks wraps it for interleaved doubles in and out.
 */
#include "spectrum/pickedpeaks.h"

#include "spectrum/floatnarrowing.h"
#include "spectrum/peakpicker.h"

namespace corvane {
namespace {

void narrowPoints(const double* interleaved, std::size_t points, PeakList& out)
{
    // Resizing keeps the list's allocation when the caller passes the same list again, and the
    // loop overwrites every slot.
    out.resize(points);
    for (std::size_t k = 0; k < points; ++k)
        out[k] = {narrowToFloat(interleaved[2 * k]), narrowToFloat(interleaved[2 * k + 1])};
}

} // namespace

void pickPeaks(const double* interleaved, std::size_t points, bool isProfile, PeakList& profile,
               PeakList& peaks)
{
    if (!isProfile) {
        narrowPoints(interleaved, points, peaks);
        return;
    }
    // The picker works on the 32-bit pairs, so that every form Corvane
    // writes carries the same centroids.
    narrowPoints(interleaved, points, profile);
    // pickProfilePeaks only appends, so this clear is what makes the call replace the contents of
    // peaks.
    peaks.clear();
    pickProfilePeaks(profile, peaks);
}

void pickedProfilePeaks(const std::vector<double>& profile, std::vector<double>& peaks)
{
    PeakList narrowed;
    PeakList picked;
    pickPeaks(profile.data(), profile.size() / 2, true, narrowed, picked);
    peaks.clear();
    peaks.reserve(2 * picked.size());
    for (const PeakPair& peak : picked) {
        peaks.push_back(peak.mz);
        peaks.push_back(peak.intensity);
    }
}

} // namespace corvane
