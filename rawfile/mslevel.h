#pragma once
// The MS level of a scan, as the standard formats and their readers count:
// from the MS order its event stores (MsOrder in scanvalues.h).

#include <cstdint>

namespace corvane::rawfile {

// MSn scans are level n and a plain scan (order 0) level 1. The triple
// quadrupole's parent, neutral-loss and neutral-gain scans (orders -1 to -3)
// select with one quadrupole and fragment in the collision cell: tandem
// spectra, level 2.
constexpr std::int32_t msLevelOf(std::int32_t msOrder)
{
    if (msOrder >= 1)
        return msOrder;
    return msOrder == 0 ? 1 : 2;
}

} // namespace corvane::rawfile
