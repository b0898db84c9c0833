#include "spectrum/apexscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace corvane::apexscan {
namespace {

// Traces drawn from a handful of values, so that ties, flat pairs and
// triples, zeros of both signs, NaN and infinities all occur often. The m/z
// values are random bits (NaN among them): the test must not look at them.
PeakList trickyTrace(std::int32_t n, std::mt19937& random)
{
    const float values[] = {0.0f,
                            -0.0f,
                            1.0f,
                            2.0f,
                            3.0f,
                            -1.0f,
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<std::uint32_t> bits;
    PeakList trace(static_cast<std::size_t>(n));
    for (PeakPair& p : trace) {
        const std::uint32_t mzBits = bits(random);
        std::memcpy(&p.mz, &mzBits, sizeof p.mz);
        p.intensity = values[pick(random)];
    }
    return trace;
}

class ApexScanKernel : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!kernelTable().isSupported(GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << kernelTable().name(GetParam())
                         << " kernel";
    }
};

TEST_P(ApexScanKernel, MatchesTheScalarKernelOnEveryBlock)
{
    std::mt19937 random(99);
    for (std::int32_t n = 5; n <= 150; ++n) {
        const PeakList trace = trickyTrace(n, random);
        const std::int32_t end = n - 2;
        for (std::int32_t first = 2; first < end; ++first) {
            const std::int32_t count = std::min(maskWidth, end - first);
            ASSERT_EQ(apexMask(GetParam(), trace, first, count),
                      apexMask(Kernel::scalar, trace, first, count))
                << "n " << n << ", first " << first << ", count " << count;
        }
    }
}

TEST_P(ApexScanKernel, FindsEachKindOfApex)
{
    // Candidates 2..7: a strict maximum at 2, a flat pair at 4-5 (left point
    // by the third test, right point by the second), and a flat triple at
    // 7-9 that is none.
    const PeakList trace = {{0, 0}, {0, 1}, {0, 5}, {0, 1}, {0, 4}, {0, 4},
                            {0, 1}, {0, 6}, {0, 6}, {0, 6}, {0, 0}, {0, 0}};
    EXPECT_EQ(apexMask(GetParam(), trace, 2, 8), 0b001101u);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ApexScanKernel, testing::ValuesIn(kernelTable().all()),
                         [](const testing::TestParamInfo<Kernel>& info) {
                             return std::string(kernelTable().name(info.param));
                         });

} // namespace
} // namespace corvane::apexscan
