/*
 * Writes doubles and floats as their shortest round-trip text, into a caller's buffer or as a
 * std::string, with values that are not finite replaced by nonFiniteText's names. Every public
 * overload goes through writeShortest, and the template keeps a float's own precision.
 */
#include "standardoutput/numberformat.h"

#include "standardoutput/outputfile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace corvane {
namespace {

// Copies the word without its terminating null and returns the end, so writes can be chained.
char* writeWord(char* out, const char* word) noexcept
{
    const std::size_t length = std::strlen(word);
    std::memcpy(out, word, length);
    return out + length;
}

template <typename Real>
char* writeShortest(char* out, Real value) noexcept
{
    if (const char* text = nonFiniteText(static_cast<double>(value)))
        return writeWord(out, text);
    // The room holds every shortest form, so to_chars cannot run out of it.
    return std::to_chars(out, out + kMaxNumberLength, value).ptr;
}

template <typename Real>
std::string formatShortest(Real value)
{
    char text[kMaxNumberLength];
    return std::string(text, writeNumber(text, value));
}

} // namespace

char* writeNumber(char* out, double value) noexcept
{
    return writeShortest(out, value);
}
char* writeNumber(char* out, float value) noexcept
{
    return writeShortest(out, value);
}

std::string formatNumber(double value)
{
    return formatShortest(value);
}
std::string formatNumber(float value)
{
    return formatShortest(value);
}

} // namespace corvane
