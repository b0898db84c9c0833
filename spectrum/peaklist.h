#pragma once
// One peak of a scan and a scan's list of peaks. The byte image of a PeakList
// is what gets encoded into the output file, so the layout of PeakPair is a
// contract: two IEEE-754 single floats, m/z first, with no padding.

#include <cstddef>
#include <limits>
#include <type_traits>
#include <vector>

namespace corvane {

struct PeakPair {
    float mz;
    float intensity;
};

static_assert(std::numeric_limits<float>::is_iec559, "peak data are IEEE-754 single floats");
static_assert(sizeof(float) == 4, "peak values are 32-bit");
static_assert(std::is_standard_layout_v<PeakPair>, "PeakPair is encoded as raw bytes");
static_assert(std::is_trivially_copyable_v<PeakPair>, "PeakPair is encoded as raw bytes");
static_assert(sizeof(PeakPair) == 8, "a pair is two floats with nothing between or after them");
static_assert(offsetof(PeakPair, mz) == 0, "m/z comes first in a pair");
static_assert(offsetof(PeakPair, intensity) == 4, "intensity follows m/z directly");

// The peaks of one scan, in the order the reader delivered them; nothing
// sorts it.
using PeakList = std::vector<PeakPair>;

} // namespace corvane
