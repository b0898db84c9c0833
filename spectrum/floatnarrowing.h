#pragma once
// Narrowing of 64-bit reals to the 32-bit floats that peak data are kept in.

#include <limits>

namespace corvane {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "narrowing relies on IEEE-754 conversion");

// Rounds to the nearest float, ties to even; a value beyond the float range
// becomes the infinity of its sign, NaN stays NaN. On IEEE-754 targets the
// compiler's double-to-float conversion is exactly the IEEE operation under
// the default rounding mode, which the tests pin down at the boundaries.
inline float narrowToFloat(double value) noexcept
{
    return static_cast<float>(value);
}

} // namespace corvane
