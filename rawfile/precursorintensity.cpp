/*
 * Finds a precursor's intensity in its parent scan, keeping the peaks of the last parent read so
 * that successive tandem scans of one survey scan reuse them. intensityOf takes the peaks from
 * peaksOf, chooses the tolerance from the analyzer flag cached alongside them, narrows the range
 * to the isolation window, and lets nearestPeakIntensity pick the peak.
 */
#include "rawfile/precursorintensity.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::rawfile {

std::optional<double> nearestPeakIntensity(const std::vector<double>& peaks, double mz, double low,
                                           double high)
{
    std::optional<double> intensity;
    double distance = 0;
    // The condition i + 1 < size drops a trailing unpaired value. A NaN m/z fails the range test
    // below and never matches.
    for (std::size_t i = 0; i + 1 < peaks.size(); i += 2) {
        const double peakMz = peaks[i];
        if (!(peakMz >= low && peakMz <= high))
            continue;
        const double d = std::fabs(peakMz - mz);
        // On equal distance the larger intensity wins: with mz 500 and peaks 499 (10) and 501
        // (30), both are 1 away, so the result is 30.
        if (!intensity || d < distance || (d == distance && peaks[i + 1] > *intensity)) {
            intensity = peaks[i + 1];
            distance = d;
        }
    }
    return intensity;
}

PrecursorIntensities::PrecursorIntensities(const RawFile& raw, Centroider centroid)
    : raw_(raw), centroid_(std::move(centroid))
{
}

const std::vector<double>& PrecursorIntensities::peaksOf(std::int32_t scan)
{
    if (cachedScan_ == scan)
        return peaks_;
    // The cache mark is cleared before the reads, so a throw part way through leaves no scan
    // marked as cached with partial peaks.
    cachedScan_.reset();
    cachedFourierTransform_ = raw_.scanEvent(scan).analyzer == MassAnalyzer::Ftms;
    if (!raw_.centroidStream(scan, peaks_)) {
        if (raw_.isProfile(scan)) {
            raw_.massList(scan, points_);
            centroid_(points_, peaks_);
        } else {
            raw_.massList(scan, peaks_);
        }
    }
    cachedScan_ = scan;
    return peaks_;
}

std::optional<double>
PrecursorIntensities::intensityOf(std::int32_t parentScan, double selectedMz,
                                  const std::optional<IsolationWindow>& window)
{
    if (parentScan < raw_.firstScan() || parentScan > raw_.lastScan())
        return std::nullopt;
    const std::vector<double>& peaks = peaksOf(parentScan);
    // For example, a selected m/z of 500 gives 500 * 20e-6 = 0.01 m/z on either side.
    const double tolerance = cachedFourierTransform_
        ? selectedMz * kFourierTransformTolerancePpm * 1e-6
        : kOtherAnalyzerTolerance;
    double low = selectedMz - tolerance;
    double high = selectedMz + tolerance;
    // The window can only narrow the range. If it lies outside the tolerance, low exceeds high and
    // the result is nullopt.
    if (window) {
        low = std::max(low, window->targetMz - window->lowerOffset);
        high = std::min(high, window->targetMz + window->upperOffset);
    }
    return nearestPeakIntensity(peaks, selectedMz, low, high);
}

std::optional<double> PrecursorIntensities::intensityOf(const Precursor& precursor)
{
    if (!precursor.parentScan)
        return std::nullopt;
    return intensityOf(*precursor.parentScan, precursor.monoisotopicMz.value_or(precursor.mz),
                       precursor.isolation);
}

} // namespace corvane::rawfile
