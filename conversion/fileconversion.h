#pragma once
// The conversion of one opened .RAW file into one reduced mzXML document:
// the document's first line, the MS controller, the run's scan range, every
// scan number of it in ascending order, the document's last line. Qt-free, so
// that the window's driver, the command-line converter, the benchmarks and
// the Windows tests all run this one loop.

#include "mzxml/mzxmlwriter.h"
#include "platform/com.h"
#include "vendor/rawreader.h"

namespace corvane {

// The run's inclusive range of scan numbers; empty when last < first.
struct ScanRange {
    LONG first = 0;
    LONG last = 0;

    bool empty() const { return last < first; }
};

// What a front end hears of a conversion in progress. Either call may throw
// to abandon the conversion (the exception leaves convertOpenedFile as it is).
class ConversionObserver {
public:
    // Once the run's range is known, before the first scan.
    virtual void rangeRead(const ScanRange& range) { static_cast<void>(range); }
    // Before each scan number of the range, converted or not.
    virtual void scanStarting(LONG scanNumber) { static_cast<void>(scanNumber); }

protected:
    ~ConversionObserver() = default;
};

// Converts the reader's open file into the writer, which has written nothing
// yet. The reader's file stays open: opening and closing it is the caller's.
// Every ReaderError leaves at once; the writer then holds every line
// completed before it.
void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer, ConversionObserver& observer);

// The same without an observer.
void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer);

} // namespace corvane
