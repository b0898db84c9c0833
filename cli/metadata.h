#pragma once
// NAME.json beside an output: what the .RAW file tells of its run, for
// pipelines that want it without parsing the converted file. Made from what
// the conversion read (conversion/runsummary.h), not from a second reading.

#include "conversion/missingvalues.h"
#include "conversion/runsummary.h"

#include <string>

namespace corvane::cli {

// The JSON document: the source (path, SHA-1), the instrument, the run and,
// for a standard document (when `missing` is given), the number of scans of
// each kind of value that the document goes without.
std::string metadataDocument(const std::string& inputPath, const RunSummary& run,
                             const MissingValues* missing);

// The summary of the .RAW file at inputPath for a conversion that does not
// read it through the reader's plain API (the reduced form): opened for its
// run values and read once for its SHA-1. Throws ConversionFailure
// (cli/fileconverter.h) when it cannot be read.
RunSummary readRunSummary(const std::string& inputPath);

} // namespace corvane::cli
