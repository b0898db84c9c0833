#pragma once
// The conversion of one .RAW file into one standard document, indexed mzML
// 1.1 or indexed mzXML 3.2, read through the reader's plain C++ API. Qt-free,
// for the command-line converter.

#include "conversion/fileconversion.h"

#include <string>

namespace corvane {

enum class StandardFormat { Mzml, Mzxml };

// Which peaks each spectrum carries.
enum class PeakSource {
    Picked,     // Corvane's picker on profile scans, centroid scans as stored
    Instrument, // the instrument's own centroids where the scan has them, else picked
    Profile,    // every scan as stored
};

struct StandardOptions {
    StandardFormat format = StandardFormat::Mzml;
    PeakSource peaks = PeakSource::Picked;
    int mzPrecision = 64;        // 32 or 64
    int intensityPrecision = 32; // 32 or 64
    bool zlib = false;           // zlib-compressed binary arrays
    bool gzip = false;           // the whole document gzip-compressed
};

// Converts the .RAW file at inputPath into one standard document at
// outputPath (gzip-compressed as a whole when options.gzip). observer hears
// the scan range and each scan of it. Throws std::exception-derived errors
// whose message says what failed: the reader's FormatError for a file it
// cannot read, std::runtime_error for an output that cannot be written,
// std::invalid_argument for a precision other than 32 or 64. An output left
// by an exception is incomplete; removing it is the caller's.
void convertToStandard(const std::string& inputPath, const std::string& outputPath,
                       const StandardOptions& options, ConversionObserver& observer);

} // namespace corvane
