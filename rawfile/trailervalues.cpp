/*
 * Reads trailer-extra values as numbers. The two extractors map a TypedValue's variant to a double
 * or a 64-bit integer. The two trailer helpers look up a scan's value by label on the RawFile and
 * pass it through those extractors, so a missing field and a field of the wrong type both come
 * back as nullopt.
 */
#include "rawfile/trailervalues.h"

#include "rawfile/rawfile.h"

#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

namespace corvane::rawfile {

double decimalWidening(float value)
{
    // NaN and the infinities have no digits to round-trip, so they are widened directly.
    if (!std::isfinite(value))
        return static_cast<double>(value);
    // Enough for every shortest float form: sign, 9 digits, point, exponent.
    char buffer[32];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // float. Reading that text into a double gives the double nearest the decimal, not the float's
    // exact binary value.
    const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = 0.0;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

std::optional<double> realValueOf(const TypedValue& value)
{
    if (const auto* single = std::get_if<float>(&value.value))
        return decimalWidening(*single);
    if (const auto* real = std::get_if<double>(&value.value))
        return *real;
    return std::nullopt;
}

std::optional<std::int64_t> integerValueOf(const TypedValue& value)
{
    return std::visit(
        [](const auto& held) -> std::optional<std::int64_t> {
            using Held = std::decay_t<decltype(held)>;
            // bool counts as integral in C++, so it is excluded by name; any other integral
            // alternative, signed or unsigned, is cast to int64.
            if constexpr (std::is_integral_v<Held> && !std::is_same_v<Held, bool>)
                return static_cast<std::int64_t>(held);
            else
                return std::nullopt;
        },
        value.value);
}

std::optional<double> realTrailerValue(const RawFile& raw, std::int32_t scan,
                                       std::string_view label)
{
    const std::optional<TypedValue> value = raw.trailerValue(scan, label);
    return value ? realValueOf(*value) : std::nullopt;
}

std::optional<std::int64_t> integerTrailerValue(const RawFile& raw, std::int32_t scan,
                                                std::string_view label)
{
    const std::optional<TypedValue> value = raw.trailerValue(scan, label);
    return value ? integerValueOf(*value) : std::nullopt;
}

} // namespace corvane::rawfile
