#pragma once
// The intensity of a precursor: what its parent scan (the scan it was
// selected from) shows of the selected ion. The one rule for every output
// that carries it (mzML's peak intensity, mzXML's precursorIntensity, MGF's
// PEPMASS):
//
// - the parent's peaks are the instrument's own centroids where the parent
//   has them (FT scans), else its mass list where the parent is centroid
//   data, else the centroids the caller's centroider picks from its profile;
// - of those peaks within a match tolerance of the selected m/z (20 ppm
//   where the parent was measured by a Fourier-transform analyzer, 0.5 m/z
//   by any other) and inside the precursor's isolation window where the
//   event records one (both ends included), the one nearest the selected
//   m/z, the more intense of two equally near, gives the intensity, as the
//   parent stores it;
// - there is none where the parent scan is not in the file or no peak
//   lies there. A parent scan whose peaks leave out the precursor (a file
//   cut down to a few peaks per scan) gives none: a neighbour's intensity
//   would be a wrong value, not a missing one.

#include "rawfile/precursors.h"
#include "rawfile/rawfile.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane::rawfile {

// The match tolerances, m/z either side of the selected m/z.
inline constexpr double kFourierTransformTolerancePpm = 20.0;
inline constexpr double kOtherAnalyzerTolerance = 0.5;

// The peak nearest mz with an m/z in [low, high] among interleaved (m/z,
// intensity) pairs, in any order; its intensity, or nullopt where none lies
// there.
std::optional<double> nearestPeakIntensity(const std::vector<double>& peaks, double mz, double low,
                                           double high);

// Reads precursor intensities from the parent scans of one file, keeping the
// peaks of the last parent read (the tandem scans of one survey scan follow
// it).
class PrecursorIntensities {
public:
    // centroid(profile, peaks) replaces `peaks` with the interleaved
    // centroids of the interleaved profile points (the picker the caller
    // writes profile scans with).
    using Centroider =
        std::function<void(const std::vector<double>& profile, std::vector<double>& peaks)>;

    PrecursorIntensities(const RawFile& raw, Centroider centroid);

    // Throws as the RawFile's reads of the parent scan do.
    std::optional<double> intensityOf(std::int32_t parentScan, double selectedMz,
                                      const std::optional<IsolationWindow>& window);
    // The precursor's, of its parent scan (addParentScans) at its selected
    // m/z (the monoisotopic m/z where the instrument determined it, else
    // the stored one); none without a parent scan.
    std::optional<double> intensityOf(const Precursor& precursor);

private:
    const std::vector<double>& peaksOf(std::int32_t scan);

    const RawFile& raw_;
    Centroider centroid_;
    std::optional<std::int32_t> cachedScan_;
    bool cachedFourierTransform_ = false;
    std::vector<double> peaks_;
    std::vector<double> points_;
};

} // namespace corvane::rawfile
