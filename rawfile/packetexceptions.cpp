#include "rawfile/packetexceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::rawfile::detail {

ExceptionThresholds::ExceptionThresholds(const std::vector<ExceptionPeak>& inCentroidOrder)
{
    byMass_.reserve(inCentroidOrder.size());
    std::uint32_t order = 0;
    for (const ExceptionPeak& peak : inCentroidOrder) {
        // A NaN mass lies in no span; leaving it out keeps the ordering below
        // a strict weak order.
        if (!std::isnan(peak.mass))
            byMass_.push_back({peak.mass, peak.intensity, peak.flag, order});
        ++order;
    }

    const auto byMass = [](const Entry& a, const Entry& b) { return a.mass < b.mass; };
    if (std::is_sorted(byMass_.begin(), byMass_.end(), byMass))
        return;

    std::stable_sort(byMass_.begin(), byMass_.end(), byMass);
    const std::size_t n = byMass_.size();
    earliest_.assign(2 * n, 0);
    for (std::size_t i = 0; i < n; ++i)
        earliest_[n + i] = static_cast<std::uint32_t>(i);
    for (std::size_t node = n - 1; node >= 1; --node) {
        const std::uint32_t left = earliest_[2 * node];
        const std::uint32_t right = earliest_[2 * node + 1];
        earliest_[node] = byMass_[left].order <= byMass_[right].order ? left : right;
    }
}

std::size_t ExceptionThresholds::firstAtOrAbove(double low)
{
    const auto massBelow = [](const Entry& entry, double mass) { return entry.mass < mass; };
    if (cursor_ > 0 && !(byMass_[cursor_ - 1].mass < low)) {
        // The span starts below the previous one: search afresh.
        cursor_ = static_cast<std::size_t>(
            std::lower_bound(byMass_.begin(), byMass_.begin() + cursor_, low, massBelow)
            - byMass_.begin());
        return cursor_;
    }
    // Chunks come in ascending m/z, so the answer is usually at or just past
    // the cursor; a long jump falls back to a binary search.
    constexpr int kLinearSteps = 8;
    for (int step = 0; step < kLinearSteps; ++step) {
        if (cursor_ == byMass_.size() || !(byMass_[cursor_].mass < low))
            return cursor_;
        ++cursor_;
    }
    cursor_ = static_cast<std::size_t>(
        std::lower_bound(byMass_.begin() + cursor_, byMass_.end(), low, massBelow)
        - byMass_.begin());
    return cursor_;
}

std::size_t ExceptionThresholds::earliestInRange(std::size_t first, std::size_t last) const
{
    const std::size_t n = byMass_.size();
    std::size_t best = first;
    const auto consider = [&](std::uint32_t candidate) {
        if (byMass_[candidate].order < byMass_[best].order)
            best = candidate;
    };
    for (std::size_t lo = first + n, hi = last + n; lo < hi; lo /= 2, hi /= 2) {
        if (lo & 1)
            consider(earliest_[lo++]);
        if (hi & 1)
            consider(earliest_[--hi]);
    }
    return best;
}

std::optional<float> ExceptionThresholds::thresholdWithin(double low, double high)
{
    if (byMass_.empty() || !(low <= high))
        return std::nullopt;
    const std::size_t first = firstAtOrAbove(low);
    if (first == byMass_.size() || byMass_[first].mass > high)
        return std::nullopt;
    if (earliest_.empty())
        return byMass_[first].intensity;

    const auto massAbove = [](double mass, const Entry& entry) { return mass < entry.mass; };
    const std::size_t last = static_cast<std::size_t>(
        std::upper_bound(byMass_.begin() + first, byMass_.end(), high, massAbove)
        - byMass_.begin());
    return byMass_[earliestInRange(first, last)].intensity;
}

std::optional<ExceptionPeak> ExceptionThresholds::takeFirstWithin(double low, double high)
{
    if (byMass_.empty() || !(low <= high))
        return std::nullopt;
    if (taken_.empty())
        taken_.assign(byMass_.size(), false);
    // Spans rarely hold more than a few centroids and rarely overlap, so the
    // walk over the span costs about one visit per centroid over a packet.
    std::optional<std::size_t> found;
    for (std::size_t k = firstAtOrAbove(low); k < byMass_.size() && !(byMass_[k].mass > high);
         ++k) {
        if (taken_[k])
            continue;
        taken_[k] = true;
        if (!found || byMass_[k].order < byMass_[*found].order)
            found = k;
    }
    if (!found)
        return std::nullopt;
    const Entry& entry = byMass_[*found];
    return ExceptionPeak{entry.mass, entry.intensity, entry.flag};
}

} // namespace corvane::rawfile::detail
