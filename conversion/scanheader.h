#pragma once
// Reads the values of one scan's header line and, for an MS2 scan, of its
// precursor line from the vendor reader. Plain C++ over the reader handle;
// every reader failure arrives as ReaderError and is not caught here.

#include "mzxml/scanrecords.h"
#include "platform/com.h"
#include "readerclient/rawreader.h"

#include <optional>
#include <string_view>

namespace corvane {

// The header of a scan of MS order 0, 1 or 2; nothing for every other order,
// negative ones included, in which case only the MS order was asked for.
// The retention time is converted from the reader's minutes to seconds.
std::optional<ScanHeader> readScanHeader(const RawReader& reader, LONG scanNumber);

// The precursor of an MS2 scan: its activation method, its charge from the
// "Charge State:" trailer value (0 unless that holds an integer), and its
// m/z, which is the "Monoisotopic M/Z:" trailer value when that is a real
// greater than zero and the reader's precursor mass otherwise.
PrecursorInfo readPrecursorInfo(const RawReader& reader, LONG scanNumber);

// The name of an activation type code; empty for a code the vendor does not
// define (every negative code among them).
std::string_view activationMethodText(LONG activationType);

} // namespace corvane
