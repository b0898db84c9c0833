#include "spectrum/apexscan.h"

#include "spectrum/kerneldispatch.h"

#include <cstddef>

#if CORVANE_X86_KERNELS
#include <immintrin.h>
#endif

namespace corvane::apexscan {
namespace {

// The three tests are combined without short-circuiting: on real traces
// whether a point is an apex is close to random, and branches on it would
// mostly be mispredicted.
bool isApex(const PeakPair* p, std::int32_t i)
{
    const float here = p[i].intensity;
    const float left = p[i - 1].intensity;
    const float right = p[i + 1].intensity;
    const bool strictMaximum = (here > left) & (here > right);
    const bool rightOfFlatPair = (here == left) & (here > p[i - 2].intensity) & (here > right);
    const bool leftOfFlatPair = (here > left) & (here == right) & (here > p[i + 2].intensity);
    return strictMaximum | rightOfFlatPair | leftOfFlatPair;
}

std::uint64_t scalarMask(const PeakPair* p, std::int32_t first, std::int32_t count)
{
    std::uint64_t mask = 0;
    for (std::int32_t k = 0; k < count; ++k)
        mask |= std::uint64_t{isApex(p, first + k)} << k;
    return mask;
}

#if CORVANE_X86_KERNELS

// A register holds four pairs, m/z in the even lanes and intensity in the odd
// ones. The comparisons run on all eight lanes; only the odd lanes' bits are
// kept, packed into four consecutive bits.
__attribute__((target("avx2"))) unsigned intensityLaneBits(__m256 lanes)
{
    unsigned bits = static_cast<unsigned>(_mm256_movemask_ps(lanes));
    bits = (bits >> 1) & 0x55u;
    bits = (bits | (bits >> 1)) & 0x33u;
    return (bits | (bits >> 2)) & 0x0fu;
}

__attribute__((target("avx2"))) std::uint64_t avx2Mask(const PeakPair* p, std::int32_t first,
                                                       std::int32_t count, std::int32_t n)
{
    std::uint64_t mask = 0;
    std::int32_t k = 0;
    // The step for candidates i to i+3 loads pairs i-2 to i+5. _OQ: ordered
    // and quiet, false when either side is NaN, like the scalar operators.
    for (; k + 4 <= count && first + k + 5 <= n - 1; k += 4) {
        const std::int32_t i = first + k;
        const __m256 farLeft = _mm256_loadu_ps(&p[i - 2].mz);
        const __m256 left = _mm256_loadu_ps(&p[i - 1].mz);
        const __m256 here = _mm256_loadu_ps(&p[i].mz);
        const __m256 right = _mm256_loadu_ps(&p[i + 1].mz);
        const __m256 farRight = _mm256_loadu_ps(&p[i + 2].mz);
        const __m256 aboveLeft = _mm256_cmp_ps(here, left, _CMP_GT_OQ);
        const __m256 aboveRight = _mm256_cmp_ps(here, right, _CMP_GT_OQ);
        const __m256 strictMaximum = _mm256_and_ps(aboveLeft, aboveRight);
        const __m256 rightOfFlatPair =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(here, left, _CMP_EQ_OQ),
                                        _mm256_cmp_ps(here, farLeft, _CMP_GT_OQ)),
                          aboveRight);
        const __m256 leftOfFlatPair =
            _mm256_and_ps(_mm256_and_ps(aboveLeft, _mm256_cmp_ps(here, right, _CMP_EQ_OQ)),
                          _mm256_cmp_ps(here, farRight, _CMP_GT_OQ));
        const __m256 apex =
            _mm256_or_ps(strictMaximum, _mm256_or_ps(rightOfFlatPair, leftOfFlatPair));
        mask |= std::uint64_t{intensityLaneBits(apex)} << k;
    }
    if (k < count)
        mask |= scalarMask(p, first + k, count - k) << k;
    return mask;
}

#endif // CORVANE_X86_KERNELS

constexpr kernels::KernelInfo<Kernel> kernelRows[] = {
    {Kernel::scalar, "scalar", kernels::Feature::none},
    {Kernel::avx2, "avx2", kernels::Feature::avx2},
};

} // namespace

kernels::KernelTable<Kernel> kernelTable()
{
    return kernelRows;
}

std::uint64_t apexMask(Kernel kernel, const PeakList& profile, std::int32_t first,
                       std::int32_t count)
{
#if CORVANE_X86_KERNELS
    if (kernel == Kernel::avx2)
        return avx2Mask(profile.data(), first, count, static_cast<std::int32_t>(profile.size()));
#else
    static_cast<void>(kernel);
#endif
    return scalarMask(profile.data(), first, count);
}

} // namespace corvane::apexscan
