#pragma once
// The apex test of the peak picker over many candidates at once. A point i
// of a profile is an apex when
//   I[i] > I[i-1] and I[i] > I[i+1]                    (a strict maximum), or
//   I[i] = I[i-1], I[i] > I[i-2] and I[i] > I[i+1]     (right point of a flat pair), or
//   I[i] > I[i-1], I[i] = I[i+1] and I[i] > I[i+2]     (left point of a flat pair),
// every comparison the plain IEEE one, so NaN is never an apex.

#include "spectrum/kerneldispatch.h"
#include "spectrum/peaklist.h"

#include <cstdint>
#include <vector>

namespace corvane::apexscan {

// Interchangeable implementations with equal results; the vector one runs
// only where the processor has the instructions.
enum class Kernel {
    scalar, // one candidate at a time, without branches; runs anywhere
    avx2,   // four candidates per step in 256-bit registers
};

// The kernels, slowest first: every one, its name, whether it can run here,
// and the fastest that can.
kernels::KernelTable<Kernel> kernelTable();

// The most candidates one mask holds.
constexpr std::int32_t maskWidth = 64;

// Bit k is set when candidate first + k is an apex, for k < count. Needs
// 2 <= first, first + count <= n - 2 and count <= maskWidth, so that every
// point read (first - 2 to first + count + 1) exists. The kernel must be
// supported.
std::uint64_t apexMask(Kernel kernel, const PeakList& profile, std::int32_t first,
                       std::int32_t count);

} // namespace corvane::apexscan
