#pragma once
// The trailer-extra labels whose values Corvane interprets, exactly as the
// instruments store them (trailing colon kept). The reader's precursor rule
// (precursors.cpp) reads the first two; the reduced conversion reads the
// same two through the reader component (conversion/scanheader.cpp), and the
// standard conversion the others.

namespace corvane::rawfile::trailer {

// The precursor's monoisotopic m/z; 0 or -1 when the instrument found none.
inline constexpr char kMonoisotopicMzLabel[] = "Monoisotopic M/Z:";
// The precursor's charge; 0 when the instrument did not determine it.
inline constexpr char kChargeStateLabel[] = "Charge State:";
// The scan the precursor was selected from, where the instrument records it.
inline constexpr char kMasterScanLabel[] = "Master Scan Number:";
inline constexpr char kInjectionTimeLabel[] = "Ion Injection Time (ms):";

} // namespace corvane::rawfile::trailer
