/*
 * Checks formatNumber on doubles and floats. Fixed cases cover shortest texts, signed zero,
 * exponents and the NaN and INF spellings. Random bit patterns are then formatted and read back
 * through strtod and strtof, and must give the same value.
 */
#include "standardoutput/numberformat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace corvane {
namespace {

TEST(NumberFormat, WritesTheShortestTextOfADouble)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {445.125, "445.125"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-300, "1e-300"},
        {123456789012345680.0, "123456789012345680"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text);
}

TEST(NumberFormat, WritesAFloatAsAFloat)
{
    EXPECT_EQ(formatNumber(0.1f), "0.1");
    EXPECT_EQ(formatNumber(200.25f), "200.25");
    // Widened to double, the float's value is no longer the shortest text '0.1', so each type is
    // written at its own precision.
    EXPECT_EQ(formatNumber(static_cast<double>(0.1f)), "0.10000000149011612");
    EXPECT_EQ(formatNumber(std::numeric_limits<float>::infinity()), "INF");
}

TEST(NumberFormat, EveryDoubleAndFloatReadsBackToItself)
{
    // A fixed seed gives the same patterns on every run, so a failure can be repeated.
    std::mt19937_64 random(12);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // NaN never compares equal to itself, so non-finite patterns are left to the fixed cases.
        if (!std::isfinite(value))
            continue;
        const std::string text = formatNumber(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;

        // Multiplying by 1e-300 brings even the largest double down to about 1.8e8, inside the
        // float range. Small values become subnormal or zero.
        const float single = static_cast<float>(value * 1e-300);
        const std::string singleText = formatNumber(single);
        EXPECT_EQ(std::strtof(singleText.c_str(), nullptr), single) << singleText;
    }
}

} // namespace
} // namespace corvane
