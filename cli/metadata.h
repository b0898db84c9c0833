#pragma once
// NAME.json beside an output: what the .RAW file tells of its run, for
// pipelines that want it without parsing the converted file. Made from what
// the conversion read (conversion/runsummary.h), not from a second reading.

#include "conversion/missingvalues.h"
#include "conversion/runsummary.h"
#include "rawfile/scanselection.h"

#include <cstdint>
#include <string>

namespace corvane::cli {

// Which scans a standard document holds: the selection it was written with
// and the number of spectra that took.
struct WrittenSelection {
    rawfile::ScanSelection selection;
    std::uint64_t spectra = 0;
};

// The JSON document: the source (path, SHA-1), the instrument, the run and,
// for a standard document (when `missing` is given), the number of scans of
// each kind of value that the document goes without, and (when `written` is
// given) the selection and the number of spectra written.
std::string metadataDocument(const std::string& inputPath, const RunSummary& run,
                             const MissingValues* missing,
                             const WrittenSelection* written = nullptr);

// The summary of the .RAW file at inputPath for a conversion that does not
// read it through the reader's plain API (the reduced form): opened for its
// run values and read once for its SHA-1. Throws ConversionFailure
// (cli/fileconverter.h) when it cannot be read.
RunSummary readRunSummary(const std::string& inputPath);

} // namespace corvane::cli
