#pragma once
// Numbers in the standard documents: the shortest decimal text that reads
// back to the very same value, in the classic C notation whatever the
// process locale. A double is written as a double and a float as a float, so
// 0.1f becomes "0.1" and not the seventeen digits of its double widening.
// Values that are not finite take XML Schema's lexical forms "NaN", "INF"
// and "-INF".

#include <cstddef>
#include <string>

namespace corvane {

// The longest text writeNumber gives: sign, 17 digits, point and exponent.
inline constexpr std::size_t kMaxNumberLength = 32;

// Writes the text at `out`, which has room for kMaxNumberLength characters,
// and returns the end of what it wrote.
char* writeNumber(char* out, double value) noexcept;
char* writeNumber(char* out, float value) noexcept;

std::string formatNumber(double value);
std::string formatNumber(float value);

} // namespace corvane
