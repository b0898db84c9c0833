#pragma once
// The conversion of one opened .RAW file into one reduced mzXML document:
// the document's first line, the MS controller, the run's scan range, every
// scan number of it in ascending order, the document's last line. Qt-free, so
// that the window's driver, the command-line converter, the benchmarks and
// the Windows tests all run this one loop.

#include "conversion/conversionobserver.h"
#include "mzxml/mzxmlwriter.h"
#include "readerclient/rawreader.h"

namespace corvane {

// Converts the reader's open file into the writer, which has written nothing
// yet. The reader's file stays open: opening and closing it is the caller's.
// Every ReaderError leaves at once; the writer then holds every line
// completed before it.
void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer, ConversionObserver& observer);

// The same without an observer.
void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer);

} // namespace corvane
