#pragma once
// Writes one reduced mzXML file, line by line.
//
// Every line ends with CR LF on every platform. Numbers are always written
// in the classic C locale: integers in plain decimal, floating values in
// fixed-point notation with exactly 15 decimals and never an exponent.
// Values that are not finite are written in the lexical forms of XML
// Schema's float type, which mzXML readers parse: "NaN" for any NaN, "INF"
// for +infinity and "-INF" for -infinity.
//
// The writer reports nothing and throws nothing while it writes: a file that
// could not be created, or a write that failed, only puts the writer into the
// failed state, after which further text is discarded. Its owner asks
// failed() once the document is done, to tell the user, and failureReason()
// for why.

#include "mzxml/scanrecords.h"

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace corvane {

class MzXmlWriter {
public:
    // When the text reaches the file.
    enum class Flushing {
        // Each line as soon as it is complete, so that a job that stops
        // early leaves every finished line on disk: the window's files,
        // written in place.
        EveryLine,
        // In blocks of kBlockSize bytes, and the rest at close(): one system
        // call per block, not per line, for a file that its owner removes
        // when the job fails (corvane-convert's temporaries).
        Blocks,
    };
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // Creates the file at the UTF-8 path, or truncates an existing one.
    explicit MzXmlWriter(const std::string& utf8Path, Flushing flushing = Flushing::EveryLine);
    // Closes the file if close() has not; a failure then goes untold.
    ~MzXmlWriter();

    MzXmlWriter(const MzXmlWriter&) = delete;
    MzXmlWriter& operator=(const MzXmlWriter&) = delete;

    void beginDocument();
    void writeScanHeader(const ScanHeader& header);
    void writePrecursor(const PrecursorInfo& precursor);
    void writePeaks(const std::string& encodedPeaks);
    void endScan();
    void endDocument();

    // Writes out what is held and closes the file. A file system may report
    // a failed write only here (a quota, a network file system), so an owner
    // that must know the file is whole calls it before failed().
    void close();

    // True when the file could not be created or any write, flush or the
    // close failed; stays true for the rest of the writer's life.
    bool failed() const;
    // The system's words for the first failure ("No space left on device"),
    // "" while there is none.
    std::string failureReason() const;

private:
    class FileBuffer;

    void writeDecimals(double value);
    void writeInteger(std::int32_t value);
    void endLine();

    const Flushing flushing_;
    std::unique_ptr<FileBuffer> file_;
    std::ostream out_;
};

} // namespace corvane
