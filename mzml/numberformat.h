#pragma once
// Numbers in the standard documents: the shortest decimal text that reads
// back to the very same value, in the classic C notation whatever the
// process locale. A double is written as a double and a float as a float, so
// 0.1f becomes "0.1" and not the seventeen digits of its double widening.
// Values that are not finite take XML Schema's lexical forms "NaN", "INF"
// and "-INF".

#include <string>

namespace corvane {

void appendNumber(std::string& out, double value);
void appendNumber(std::string& out, float value);

std::string formatNumber(double value);
std::string formatNumber(float value);

} // namespace corvane
