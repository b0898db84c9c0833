#pragma once
// The conversion of one .RAW file into one standard document, indexed mzML
// 1.1, indexed mzXML 3.2 or MGF, of the scans options.selection takes (see
// effectiveSelection), read through the reader's plain C++ API. Qt-free, for
// the command-line converter.

#include "conversion/conversionobserver.h"
#include "conversion/missingvalues.h"
#include "conversion/runsummary.h"
#include "conversion/standardoptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// What a conversion learnt of the run besides the document: the run's values
// and the input's SHA-1 (computed for the document anyway), and the values
// that the document goes without.
struct StandardConversionResult {
    RunSummary run; // scansPerMsOrder (of the whole run) and sha1 included
    MissingValues missing;
    std::uint64_t spectraWritten = 0; // the scans the selection took
};

// Converts the .RAW file at inputPath into one standard document at
// outputPath (gzip-compressed as a whole when options.gzip). observer hears
// the scan range and each scan of it. Throws std::exception-derived errors
// whose message says what failed: the reader's FormatError for a file it
// cannot read, std::runtime_error for an output that cannot be written,
// std::invalid_argument for a precision other than 32 or 64, std::bad_alloc.
// An output left by an exception is incomplete; removing it is the caller's.
// The part of an output's name that tells its FAIMS compensation voltage
// under --split-by cv: "cv-45", "cv30", "cv-42.5" (the voltage's shortest
// text); empty for the scans that applied none.
std::string compensationVoltageSuffix(const std::optional<double>& voltage);

StandardConversionResult convertToStandard(const std::string& inputPath,
                                           const std::string& outputPath,
                                           const StandardOptions& options,
                                           ConversionObserver& observer);

} // namespace corvane
