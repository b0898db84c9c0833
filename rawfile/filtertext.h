#pragma once
// The scan filter text, as the vendor's library formats it from a scan
// event, for example "FTMS + p NSI Full ms [350.00-1200.00]" or
// "ITMS + c NSI d w Full ms2 398.54@cid35.00 [95.00-1210.00]".

#include "rawfile/byteview.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile {

// Formats `event`, whose stored preamble is `preamble`, with `precision`
// digits after the point in the masses (the run's filter mass precision).
// Only the forms verified against the library are produced: an event that
// holds anything else (a preamble flag set to a value no verified file
// holds, a scan type, analyzer, ionization, activation or MS order whose
// text is not known, an unusual reaction) raises UnknownLayout naming the
// value and, for preamble flags, the byte, e.g. "filter text: unknown
// preamble flag 0x00 at byte 9".
std::string formatFilterText(const ScanEvent& event, ByteView preamble, std::int32_t precision);

} // namespace corvane::rawfile
