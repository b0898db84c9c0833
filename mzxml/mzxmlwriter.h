#pragma once
// Writes one reduced mzXML file, line by line.
//
// Every line ends with CR LF on every platform and is flushed as soon as it
// is complete, so a job that stops early leaves every finished line on disk.
// Numbers are always written in the classic C locale: integers in plain
// decimal, floating values in fixed-point notation with exactly 15 decimals
// and never an exponent. Values that are not finite are written in the
// lexical forms of XML Schema's float type, which mzXML readers parse:
// "NaN" for any NaN, "INF" for +infinity and "-INF" for -infinity.
//
// The writer reports nothing and throws nothing while it writes: a file that
// could not be created, or a write that failed, only puts the writer into the
// failed state, after which further text is discarded. Its owner asks
// failed() once the document is done, to tell the user.

#include "mzxml/scanrecords.h"

#include <fstream>
#include <string>

namespace corvane {

class MzXmlWriter {
public:
    // Creates the file at the UTF-8 path, or truncates an existing one.
    explicit MzXmlWriter(const std::string& utf8Path);

    MzXmlWriter(const MzXmlWriter&) = delete;
    MzXmlWriter& operator=(const MzXmlWriter&) = delete;

    void beginDocument();
    void writeScanHeader(const ScanHeader& header);
    void writePrecursor(const PrecursorInfo& precursor);
    void writePeaks(const std::string& encodedPeaks);
    void endScan();
    void endDocument();

    // True when the file could not be created or any write or flush failed;
    // stays true for the rest of the writer's life.
    bool failed() const;

private:
    void writeDecimals(double value);
    void endLine();

    std::ofstream out_;
};

} // namespace corvane
