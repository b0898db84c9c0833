/*
 * Builds an SRM scan's transitions from its event, one per stored mass range, all sharing the
 * first reaction's precursor, and measures a transition in a scan by summing the intensities of
 * the points inside its product window.
 */
#include "rawfile/srmtransitions.h"

#include <algorithm>

namespace corvane::rawfile {

std::vector<SrmTransition> srmTransitionsOf(const ScanEvent& event)
{
    std::vector<SrmTransition> transitions;
    if (event.reactions.empty())
        return transitions;
    // Only the first reaction's precursor is used, even when the event holds more.
    const double precursorMz = event.reactions.front().precursorMass;
    for (const MassRange& range : event.massRanges)
        transitions.push_back({precursorMz, range, event.polarity});
    return transitions;
}

double srmTransitionIntensity(const SrmTransition& transition, const std::vector<double>& mz,
                              const std::vector<double>& intensity)
{
    // Points equal to either end are kept because the low end uses lower_bound and the high end
    // uses upper_bound. For a window of 100 to 101 over m/z 99.9, 100, 100.5, 101 and 101.2, the
    // middle three are summed.
    const auto first = std::lower_bound(mz.begin(), mz.end(), transition.product.low);
    const auto last = std::upper_bound(first, mz.end(), transition.product.high);
    double sum = 0.0;
    for (auto i = first; i != last; ++i)
        sum += intensity[static_cast<std::size_t>(i - mz.begin())];
    return sum;
}

} // namespace corvane::rawfile
