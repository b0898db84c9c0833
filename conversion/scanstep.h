#pragma once
// One scan of a conversion: its header line, the precursor line of an MS2
// scan, its peaks and its end line. Qt-free, so the driver, the benchmarks
// and the Windows build share the one definition.

#include "mzxml/mzxmlwriter.h"
#include "readerclient/rawreader.h"

namespace corvane {

// Writes scan `scanNumber` of the reader's open file, or nothing when its MS
// order is not 0, 1 or 2. Every value of a line is read before the line is
// started, so a ReaderError never leaves a line half written.
void convertScan(const RawReader& reader, MzXmlWriter& writer, LONG scanNumber);

} // namespace corvane
