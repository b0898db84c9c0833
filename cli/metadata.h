#pragma once
// NAME.json beside an output: what the .RAW file tells of its run, for
// pipelines that want it without parsing the converted file.

#include <string>

namespace corvane::cli {

// Reads the .RAW file at inputPath through the reader's plain API and
// writes the JSON document to outputPath, whole or not at all. Throws
// ConversionFailure (cli/fileconverter.h) when either fails.
void writeMetadata(const std::string& inputPath, const std::string& outputPath);

} // namespace corvane::cli
