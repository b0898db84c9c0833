#pragma once
// NAME.json beside an output: what the .RAW file tells of its run, for
// pipelines that want it without parsing the converted file. Made from what
// the conversion read (conversion/runsummary.h), not from a second reading.

#include "conversion/missingvalues.h"
#include "conversion/runsummary.h"
#include "conversion/standardoptions.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanselection.h"

#include <cstdint>
#include <string>

namespace corvane::cli {

// Which peaks a standard document's spectra carry (--peaks,
// --centroid-arrays).
struct WrittenPeaks {
    PeakSource source = kDefaultPeakSource;
    std::vector<LevelPeakSource> byLevel;
    bool centroidArrays = false;
};

// Which scans a standard document holds: the selection it was written with
// and the number of spectra that took; and which peaks they carry.
struct WrittenSelection {
    rawfile::ScanSelection selection;
    std::uint64_t spectra = 0;
    WrittenPeaks peaks;
};

// The JSON document: the source (path, SHA-1), the instrument, the run and,
// for a standard document (when `missing` is given), the number of scans of
// each kind of value that the document goes without, and (when `written` is
// given) the selection, the number of spectra written and the peak source.
std::string metadataDocument(const std::string& inputPath, const RunSummary& run,
                             const MissingValues* missing,
                             const WrittenSelection* written = nullptr);

// The .RAW file at inputPath opened for the summary of a conversion that
// does not read it through the reader's plain API (the reduced form). Throws
// ConversionFailure (cli/conversionfailure.h) when it cannot be opened.
rawfile::RawFile openForSummary(const std::string& inputPath);

// The summary of that file, its SHA-1 of the very bytes it opened. Throws
// ConversionFailure when it cannot be read, or when the file changed or its
// path names another file since it was opened: the summary must describe
// the file the document was made from.
RunSummary readRunSummary(const rawfile::RawFile& file);

} // namespace corvane::cli
