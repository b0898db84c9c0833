#pragma once
// The trailer-extra labels the conversions read, exactly as the instruments
// store them (trailing colon kept). The reduced form reads them through the
// reader component (scanheader.cpp), the standard forms through the plain
// reader API (standardconversion.cpp). Qt-free.

namespace corvane::trailer {

inline constexpr char kMonoisotopicMzLabel[] = "Monoisotopic M/Z:";
inline constexpr char kChargeStateLabel[] = "Charge State:";

} // namespace corvane::trailer
