#pragma once
// The scan filter text, as the vendor's library formats it from a scan
// event, for example "FTMS + p NSI Full ms [350.00-1200.00]" or
// "ITMS + c NSI r d Full ms2 1554.0940@cid30.00 [423.0000-2000.0000]".

#include "rawfile/scanvalues.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile {

// Formats `event` token by token by the filter grammar (docs/raw-format-
// notes.md, section 7), with `precision` digits after the point in the
// masses (the run's filter mass precision). Raises UnknownLayout, naming
// the value, when the text cannot be known: the event holds a preamble
// value the reader cannot interpret (`event.uninterpreted`: "unknown
// preamble flag 0x03 at byte 44"), or a setting whose spelling in the text
// is not known (a detector value, a source fragmentation ramp, ...).
std::string formatFilterText(const ScanEvent& event, std::int32_t precision);

} // namespace corvane::rawfile
