/*
 * Walks the per-scan scan events of a .RAW image with the rawfile reader and overwrites one
 * preamble byte in each of the first count events. All event starts are collected before any byte
 * is written, so parsing sees only unmodified bytes.
 */
#include "tests/support/eventpatch.h"

#include "rawfile/layout.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanevent.h"

#include <stdexcept>
#include <string>

namespace corvane::test {

void patchEventPreambles(std::vector<std::uint8_t>& bytes, std::uint64_t byte, std::uint8_t value,
                         std::uint64_t count)
{
    const rawfile::ByteView view(bytes.data(), bytes.size());
    const rawfile::RawFile file = rawfile::RawFile::fromBytes(view);
    const rawfile::RunHeader& run = file.runHeader();
    const rawfile::FormatLayout layout = rawfile::layoutForVersion(file.formatVersion());
    // A count of zero on a file with per-scan events passes both checks and changes nothing.
    if (run.scanEventCount <= 0 || static_cast<std::uint64_t>(run.scanEventCount) < count)
        throw std::runtime_error("the file has " + std::to_string(run.scanEventCount)
                                 + " per-scan scan events, not " + std::to_string(count));
    // byte is an offset relative to each event's start.
    if (byte >= layout.scanEventPreambleSize)
        throw std::runtime_error("byte " + std::to_string(byte) + " lies beyond the "
                                 + std::to_string(layout.scanEventPreambleSize) + "-byte preamble");
    // The events follow a leading word, one after the other, as the reader
    // walks them.
    std::uint64_t start = run.scanEventsAddress + 4;
    std::vector<std::uint64_t> starts;
    for (std::uint64_t i = 0; i < count; ++i) {
        const rawfile::ScanEventView event = rawfile::parseScanEvent(view, start, layout);
        starts.push_back(event.start);
        start = event.end;
    }
    // bytes.at throws std::out_of_range if an offset falls past the end of the vector.
    for (const std::uint64_t eventStart : starts)
        bytes.at(eventStart + byte) = value;
}

} // namespace corvane::test
