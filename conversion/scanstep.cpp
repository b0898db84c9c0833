/*
 * Writes one scan in the reduced form, line by line.
 */
#include "conversion/scanstep.h"

#include "conversion/scanheader.h"
#include "spectrum/peakretrieval.h"

#include <optional>

namespace corvane {

void convertScan(const RawReader& reader, MzXmlWriter& writer, LONG scanNumber)
{
    const std::optional<ScanHeader> header = readScanHeader(reader, scanNumber);
    if (!header)
        return;
    writer.writeScanHeader(*header);
    // Only an MS2 scan has a precursor line; orders 0 and 1 go straight to peaks.
    if (header->msLevel == 2)
        writer.writePrecursor(readPrecursorInfo(reader, scanNumber));
    writer.writePeaks(readEncodedPeaks(reader, scanNumber));
    writer.endScan();
}

} // namespace corvane
