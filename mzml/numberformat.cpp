#include "mzml/numberformat.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace corvane {
namespace {

// Longest shortest form of a double: sign, 17 digits, point, exponent.
constexpr std::size_t kBufferSize = 32;

template <typename Real>
void appendShortest(std::string& out, Real value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "INF" : "-INF";
        return;
    }
    char buffer[kBufferSize];
    const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, value);
    // The buffer holds every shortest form, so to_chars cannot run out of room.
    out.append(buffer, result.ptr);
}

} // namespace

void appendNumber(std::string& out, double value)
{
    appendShortest(out, value);
}
void appendNumber(std::string& out, float value)
{
    appendShortest(out, value);
}

std::string formatNumber(double value)
{
    std::string out;
    appendNumber(out, value);
    return out;
}

std::string formatNumber(float value)
{
    std::string out;
    appendNumber(out, value);
    return out;
}

} // namespace corvane
