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
// 64, so that no value is rounded, else 32-bit. The scans' offsets wait for
// the index in a spool, so the memory a run takes does not grow with it.
// Failures to write throw std::runtime_error naming the file.

#include "standardoutput/announcedcount.h"
#include "standardoutput/binaryarray.h"
#include "standardoutput/documentsink.h"
#include "standardoutput/spectrumdescription.h"
#include "standardoutput/spool.h"
#include "standardoutput/xmlwriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class IndexedMzXmlWriter {
public:
    // Creates the file (gzip-compressed as a whole when asked).
    IndexedMzXmlWriter(const std::string& utf8Path, bool gzip);

    IndexedMzXmlWriter(const IndexedMzXmlWriter&) = delete;
    IndexedMzXmlWriter& operator=(const IndexedMzXmlWriter&) = delete;

    // Everything up to the first scan; scanCount is the number of
    // writeScan calls that follow (one more, or fewer by end(), throws
    // std::logic_error).
    void begin(const RunDescription& run, std::size_t scanCount);
    // One scan at a time, in the order of the run.
    void writeScan(const SpectrumDescription& spectrum);
    // The index, its offset and the checksum; closes the file.
    void end();

    // The precision of the peaks of a run written with these options.
    static int peakPrecision(const BinaryOptions& binary);

private:
    struct ScanOffset {
        std::uint64_t offset;
        std::int32_t scanNumber;
    };

    void writeInstruments(const RunDescription& run);
    void writeScanAttributes(const SpectrumDescription& spectrum);
    void writePeaks(const SpectrumDescription& spectrum);
    // The msInstrumentID of the instrument with this analyzer (1 for one
    // the run does not list).
    std::size_t instrumentId(MassAnalyzer analyzer) const;

    DocumentSink sink_;
    XmlWriter xml_;
    BinaryOptions binary_;
    std::unique_ptr<ArrayEncoder> encoder_;
    std::vector<MassAnalyzer> analyzers_; // one msInstrument each, in this order
    Spool<ScanOffset> scanOffsets_;
    AnnouncedCount scans_{"scans"};
};

// The mzXML name of an activation method ("CID", "HCD", "ETD", ...).
std::string_view mzXmlActivationName(Activation activation);

} // namespace corvane
