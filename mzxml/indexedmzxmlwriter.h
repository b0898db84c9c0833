#pragma once
// Writes one indexed mzXML 3.2 document: the run with its source file,
// instrument and processing, every scan in the order given (siblings, not
// nested), the byte offset of every scan and the document's SHA-1. The
// reduced form of the window is MzXmlWriter's; this is the full format that
// search engines and other readers take.
//
// Every number is written in its shortest round-trip form; retention times
// as xs:duration "PT<seconds>S". Peaks are (m/z, intensity) pairs in network
// byte order at one precision: 64-bit when either of the run's precisions is
// 64, so that no value is rounded, else 32-bit. Failures to write throw
// std::runtime_error naming the file.

#include "mzml/documentsink.h"
#include "mzml/spectrumdescription.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class IndexedMzXmlWriter {
public:
    // Creates the file (gzip-compressed as a whole when asked).
    IndexedMzXmlWriter(const std::string& utf8Path, bool gzip);

    IndexedMzXmlWriter(const IndexedMzXmlWriter&) = delete;
    IndexedMzXmlWriter& operator=(const IndexedMzXmlWriter&) = delete;

    // Everything up to the first scan; scanCount is the number of
    // writeScan calls that follow.
    void begin(const RunDescription& run, std::size_t scanCount);
    void writeScan(const SpectrumDescription& spectrum);
    // The index, its offset and the checksum; closes the file.
    void end();

    // The precision of the peaks of a run written with these options.
    static int peakPrecision(const BinaryOptions& binary);

private:
    // The msInstrumentID of the instrument with this analyzer ("1" for one
    // the run does not list).
    std::string instrumentId(MassAnalyzer analyzer) const;

    DocumentSink sink_;
    BinaryOptions binary_;
    std::vector<MassAnalyzer> analyzers_; // one msInstrument each, in this order
    std::vector<std::pair<std::int32_t, std::uint64_t>> scanOffsets_;
    std::string text_; // the element being built, reused between scans
};

// The mzXML name of an activation method ("CID", "HCD", "ETD", ...).
std::string_view mzXmlActivationName(Activation activation);

} // namespace corvane
