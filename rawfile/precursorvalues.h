#pragma once
// The value rules of a scan's precursor that every front end reads by: which
// stored monoisotopic m/z and charge count as determined, and the names of
// the activation type codes. Header-only and free of the reader's types, so
// that the reduced conversion, which reads its values through the reader
// component, applies the same rules as the reader's own precursor rule
// (precursors.cpp) and the filter text (scannames.cpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::rawfile {

// Instruments store 0 or -1 when they found no monoisotopic peak; such a
// value (and a NaN) must not stand in for the measured precursor mass.
constexpr bool isDeterminedMonoisotopicMz(double mz)
{
    return mz > 0.0;
}

// Instruments store 0 when they did not determine the charge; a charge below
// it is no charge either.
constexpr bool isDeterminedCharge(std::int64_t charge)
{
    return charge > 0;
}

// The activation type codes the vendor's library names, by code: 0 "CID" to
// 13 "ElectronEnergy". 6, "Any", is what triple quadrupoles store.
inline constexpr std::array<std::string_view, 14> kActivationTypeNames = {
    "CID", "MPD", "ECD",  "PQD",  "ETD",  "HCD", "Any",
    "SA",  "PTR", "NETD", "NPTR", "UVPD", "EID", "ElectronEnergy",
};
inline constexpr std::uint32_t kAnyActivationCode = 6;

// The library's name of an activation type code; nullopt beyond the known
// codes.
constexpr std::optional<std::string_view> activationTypeName(std::uint32_t code)
{
    if (code >= kActivationTypeNames.size())
        return std::nullopt;
    return kActivationTypeNames[code];
}

} // namespace corvane::rawfile
