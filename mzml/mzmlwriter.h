#pragma once
// Writes one indexed mzML 1.1 document: the run's description, its spectra
// in the order given, one at a time, the total ion current chromatogram and
// the base-peak chromatogram (collected from the spectra as they pass, the
// TIC first), any SRM transition
// chromatograms, and the index of every spectrum and chromatogram with the
// document's SHA-1.
//
// Every number is written in its shortest round-trip form; binary arrays are
// little-endian at the run's precisions, zlib-compressed when asked. What
// waits for the end (the index offsets, the TIC) is spooled, so the memory a
// run takes does not grow with it. Failures to write throw
// std::runtime_error naming the file; a document left unfinished by an
// exception is incomplete, and its owner removes it.

#include "standardoutput/announcedcount.h"
#include "standardoutput/binaryarray.h"
#include "standardoutput/documentsink.h"
#include "standardoutput/encodedspectra.h"
#include "standardoutput/psimsterms.h"
#include "standardoutput/spectrumdescription.h"
#include "standardoutput/spool.h"
#include "standardoutput/xmlwriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// Encodes spectra of one run as the mzML spectrum elements of its document,
// apart from the document, for MzMlWriter::appendSpectrum: one per thread
// that encodes. It takes from the run only what the elements depend on (the
// binary options and the instrument configurations), so the run's
// description need not be complete yet (its input's checksum).
class MzMlSpectrumEncoder {
public:
    // A spectrum's depth in the document: indexedmzML, run, spectrumList
    // (the mzML element is markup of its wrapper's level).
    static constexpr int kSpectrumDepth = 3;

    explicit MzMlSpectrumEncoder(const RunDescription& run);

    MzMlSpectrumEncoder(const MzMlSpectrumEncoder&) = delete;
    MzMlSpectrumEncoder& operator=(const MzMlSpectrumEncoder&) = delete;

    // Adds the spectrum, the document's index-th, to `out`.
    void encode(const SpectrumDescription& spectrum, std::size_t index, EncodedSpectra& out);

private:
    void writeScanList(FragmentXmlWriter& xml, const SpectrumDescription& spectrum);
    void writeBinaryArray(FragmentXmlWriter& xml, const std::vector<double>& values, int precision,
                          const psims::Term& arrayTerm, const psims::Term& unit);
    // The instrument's values of each centroid (PeakArrays' noise, baseline,
    // resolution and charge), where the spectrum carries them.
    struct CentroidArray {
        const std::vector<double>* values;
        psims::Term term;
        const psims::Term* unit;
    };
    static std::vector<CentroidArray> centroidArraysOf(const PeakArrays& peaks);
    static bool hasCharges(const PeakArrays& peaks);
    static std::size_t centroidArrayCount(const PeakArrays& peaks);
    void writeCentroidArrays(FragmentXmlWriter& xml, const PeakArrays& peaks);

    BinaryOptions binary_;
    ArrayEncoder encoder_;
    std::vector<MassAnalyzer> configurations_;
};

class MzMlWriter {
public:
    // Creates the file (gzip-compressed as a whole when asked).
    MzMlWriter(const std::string& utf8Path, bool gzip);

    MzMlWriter(const MzMlWriter&) = delete;
    MzMlWriter& operator=(const MzMlWriter&) = delete;

    // Everything up to the first spectrum; spectrumCount is the number of
    // writeSpectrum calls that follow (one more, or fewer by end(), throws
    // std::logic_error).
    void begin(const RunDescription& run, std::size_t spectrumCount);
    void writeSpectrum(const SpectrumDescription& spectrum);
    // Appends spectrum `which` of what an MzMlSpectrumEncoder of this run
    // encoded; spectra come in the order of their indexes, as writeSpectrum
    // takes them (and the document is the same).
    void appendSpectrum(const EncodedSpectra& encoded, std::size_t which);
    // The chromatograms, the index and the checksum; closes the file.
    void end(const std::vector<TransitionTrace>& transitions = {});

private:
    struct SpectrumOffset {
        std::uint64_t offset;
        std::int32_t scanNumber;
    };
    // A spectrum's point of the TIC and of the base-peak chromatogram.
    struct TicPoint {
        double minutes;
        double intensity;
        double basePeakIntensity;
    };

    void writeHeader(const RunDescription& run);
    void writeFileDescription(const RunDescription& run);
    void writeParamGroupAndSoftware(const RunDescription& run);
    void writeInstrumentConfigurations(const RunDescription& run);
    void writeDataProcessing(const RunDescription& run);
    template <typename Params, typename ForEachPoint>
    void writeChromatogram(const std::string& id, std::size_t points, Params&& params,
                           ForEachPoint&& forEachPoint);
    template <typename ForEachValue>
    void writeChromatogramArray(std::size_t count, ForEachValue&& forEachValue,
                                const psims::Term& arrayTerm, const psims::Term& unit);
    void writeIndex();

    DocumentSink sink_;
    XmlWriter xml_;
    BinaryOptions binary_;
    std::unique_ptr<ArrayEncoder> encoder_;                // the chromatograms'
    std::unique_ptr<MzMlSpectrumEncoder> spectrumEncoder_; // writeSpectrum's
    EncodedSpectra scratch_;
    std::vector<MassAnalyzer> configurations_;
    AnnouncedCount spectra_{"spectra"};
    Spool<SpectrumOffset> spectrumOffsets_;
    Spool<TicPoint> tic_;
    std::vector<std::pair<std::string, std::uint64_t>> chromatogramOffsets_;
    std::vector<double> piece_; // chromatogram values on their way to the encoder
};

} // namespace corvane
