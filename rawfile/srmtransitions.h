#pragma once
// The transitions of selected reaction monitoring: what a triple
// quadrupole's SRM scan measures, one intensity per transition and scan.
// The rule every front end traces them by (the standard documents'
// chromatograms, the Python module's srm_traces()).

#include "rawfile/scanvalues.h"

#include <vector>

namespace corvane::rawfile {

// Q1's precursor m/z and one product window of Q3, in one polarity.
struct SrmTransition {
    double precursorMz = 0;
    MassRange product;
    Polarity polarity = Polarity::Any;
};

// The transitions an SRM scan measures: its first reaction's precursor with
// each of its mass ranges, in stored order; none for a scan without
// reactions.
std::vector<SrmTransition> srmTransitionsOf(const ScanEvent& event);

// A transition's intensity in a scan: the sum of the intensities of the
// scan's points within its product window, both ends included, in m/z
// order. `mz` is sorted ascending, `intensity` beside it.
double srmTransitionIntensity(const SrmTransition& transition, const std::vector<double>& mz,
                              const std::vector<double>& intensity);

} // namespace corvane::rawfile
