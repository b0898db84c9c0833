#pragma once
// Exception and reference (lock-mass) peaks hide the profile bins around
// them: a chunk whose m/z span holds one or more such centroids has its
// bins at or below the intensity of the first of them, in centroid order,
// reported as zero, flagged as that centroid is. A centroid serves the first
// chunk whose span holds it only: where neighbouring chunks overlap (their
// m/z corrections differ by more than a bin), the next one is not hidden by
// it. This class answers "which threshold applies to the span
// [low, high]" for every chunk of a packet in O(1) amortised time when chunks
// come in ascending m/z (as they do), and O(log n) otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane::rawfile::detail {

struct ExceptionPeak {
    double mass = 0;
    float intensity = 0;
    std::uint8_t flag = 0; // peakflag bits: exception or reference
};

class ExceptionThresholds {
public:
    ExceptionThresholds() = default;
    // `inCentroidOrder`: the packet's exception centroids in the order of
    // the centroid block.
    explicit ExceptionThresholds(const std::vector<ExceptionPeak>& inCentroidOrder);

    bool empty() const noexcept { return byMass_.empty(); }

    // The stored intensity of the first exception centroid (in centroid
    // order) whose mass lies in [low, high], ends included; none when no
    // exception centroid lies there.
    std::optional<float> thresholdWithin(double low, double high);
    // That centroid itself, among the centroids no earlier call took; every
    // centroid in the span is taken.
    std::optional<ExceptionPeak> takeFirstWithin(double low, double high);

private:
    struct Entry {
        double mass;
        float intensity;
        std::uint8_t flag;
        std::uint32_t order; // position in centroid order
    };

    std::size_t firstAtOrAbove(double low);
    std::size_t earliestInRange(std::size_t first, std::size_t last) const;

    std::vector<Entry> byMass_; // ascending mass, ties in centroid order
    std::vector<bool> taken_;   // by byMass_ index
    // Segment tree over byMass_ holding, per node, the index of the entry
    // with the lowest centroid order. Empty when masses already ascend in
    // centroid order (then the first entry of any range is the earliest).
    std::vector<std::uint32_t> earliest_;
    std::size_t cursor_ = 0; // first entry with mass >= the previous low
};

} // namespace corvane::rawfile::detail
