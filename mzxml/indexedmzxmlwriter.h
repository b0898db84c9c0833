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
#include "standardoutput/encodedspectra.h"
#include "standardoutput/spectrumdescription.h"
#include "standardoutput/spool.h"
#include "standardoutput/xmlwriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// Encodes scans of one run as the scan elements of its indexed mzXML
// document, apart from the document, for IndexedMzXmlWriter::appendScan: one
// per thread that encodes. It takes from the run only what the elements
// depend on (the binary options and the analyzers).
class IndexedMzXmlScanEncoder {
public:
    // A scan's depth in the document: mzXML, msRun.
    static constexpr int kScanDepth = 2;

    explicit IndexedMzXmlScanEncoder(const RunDescription& run);

    IndexedMzXmlScanEncoder(const IndexedMzXmlScanEncoder&) = delete;
    IndexedMzXmlScanEncoder& operator=(const IndexedMzXmlScanEncoder&) = delete;

    // Adds the scan, the document's index-th, to `out`.
    void encode(const SpectrumDescription& spectrum, std::size_t index, EncodedSpectra& out);

private:
    void writeScanAttributes(FragmentXmlWriter& xml, const SpectrumDescription& spectrum) const;
    void writePeaks(FragmentXmlWriter& xml, const SpectrumDescription& spectrum);
    // The msInstrumentID of the instrument with this analyzer (1 for one
    // the run does not list).
    std::size_t instrumentId(MassAnalyzer analyzer) const;

    BinaryOptions binary_;
    ArrayEncoder encoder_;
    std::vector<MassAnalyzer> analyzers_; // one msInstrument each, in this order
};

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
    // Appends scan `which` of what an IndexedMzXmlScanEncoder of this run
    // encoded; scans come in the order of their indexes, as writeScan takes
    // them (and the document is the same).
    void appendScan(const EncodedSpectra& encoded, std::size_t which);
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

    DocumentSink sink_;
    XmlWriter xml_;
    std::unique_ptr<IndexedMzXmlScanEncoder> scanEncoder_; // writeScan's
    EncodedSpectra scratch_;
    Spool<ScanOffset> scanOffsets_;
    AnnouncedCount scans_{"scans"};
};

// The mzXML name of an activation method ("CID", "HCD", "ETD", ...).
std::string_view mzXmlActivationName(Activation activation);

} // namespace corvane
