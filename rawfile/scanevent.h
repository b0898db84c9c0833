#pragma once
// Scan events: the description of how a scan was acquired (MS order, data
// type, precursor reactions, mass calibration). A file stores one per scan in
// a stream of variable-size records, or only the templates of its scan-event
// hierarchy, from which each scan's event is chosen.

#include "rawfile/byteview.h"
#include "rawfile/cursor.h"
#include "rawfile/layout.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <vector>

namespace corvane::rawfile {

// Where the parts of one scan event lie; the preamble starts at `start`.
struct ScanEventView {
    std::uint64_t start = 0;
    std::uint64_t end = 0; // one past the event
    std::uint32_t reactionCount = 0;
    std::uint64_t reactionsAt = 0;
    std::uint32_t massRangeCount = 0;
    std::uint64_t massRangesAt = 0;
    std::uint32_t calibrationCount = 0;
    std::uint64_t calibrationAt = 0;
    std::uint32_t sourceValueCount = 0; // source fragmentation / compensation voltage values
    std::uint64_t sourceValuesAt = 0;
    std::uint32_t sourceRangeCount = 0;
    std::uint64_t sourceRangesAt = 0;
    std::uint64_t nameAt = 0; // format version 65 and up: the name's PString
};

// Parses the event that starts at `start`: checks that every part lies in the
// file and that its counts are plausible. Throws FormatError.
ScanEventView parseScanEvent(ByteView file, std::uint64_t start, const FormatLayout& layout);

// Byte `offset` of the event's preamble.
std::uint8_t preambleByte(ByteView file, const ScanEventView& event, std::uint64_t offset);

// The templates of the scan-event hierarchy, by segment and by event within
// the segment, as their start addresses.
using EventHierarchy = std::vector<std::vector<std::uint64_t>>;

// Reads the hierarchy at the cursor and leaves the cursor behind it.
EventHierarchy readEventHierarchy(ByteCursor& cursor, const FormatLayout& layout);

// Reaction `index` (< event.reactionCount) of the event.
Reaction readReaction(ByteView file, const ScanEventView& event, std::uint32_t index,
                      const FormatLayout& layout);

// The whole event: every preamble field, the reactions, the mass ranges,
// the source fragmentation values and ranges and the name. A preamble byte
// whose value the reader cannot interpret sets `uninterpreted` (the first
// such byte); it is not an error.
ScanEvent decodeScanEvent(ByteView file, const ScanEventView& event, const FormatLayout& layout);

// The preamble's fields alone (MS order, polarity, data type, scan mode,
// analyzer, ionization, every flag and setting), the reactions, mass ranges,
// source values and name left empty: for a pass over every scan that needs
// no more, without the allocations of the rest.
ScanEvent decodeScanEventPreamble(ByteView file, const ScanEventView& event,
                                  const FormatLayout& layout);

// The event's mass calibration coefficients.
std::vector<double> readCalibration(ByteView file, const ScanEventView& event);

} // namespace corvane::rawfile
