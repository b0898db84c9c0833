#pragma once
// Writes one indexed mzML 1.1 document: the run's description, its spectra
// in the order given, the total ion current chromatogram (collected from the
// spectra as they pass), any SRM transition chromatograms, and the index of
// every spectrum and chromatogram with the document's SHA-1.
//
// Every number is written in its shortest round-trip form; binary arrays are
// little-endian at the run's precisions, zlib-compressed when asked. Failures
// to write throw std::runtime_error naming the file; a document left
// unfinished by an exception is incomplete, and its owner removes it.

#include "mzml/documentsink.h"
#include "mzml/spectrumdescription.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// "controllerType=0 controllerNumber=1 scan=N", the spectrum id of scan N of
// the mass spectrometer's controller.
std::string thermoNativeId(std::int32_t scanNumber);

class MzMlWriter {
public:
    // Creates the file (gzip-compressed as a whole when asked).
    MzMlWriter(const std::string& utf8Path, bool gzip);

    MzMlWriter(const MzMlWriter&) = delete;
    MzMlWriter& operator=(const MzMlWriter&) = delete;

    // Everything up to the first spectrum; spectrumCount is the number of
    // writeSpectrum calls that follow.
    void begin(const RunDescription& run, std::size_t spectrumCount);
    void writeSpectrum(const SpectrumDescription& spectrum);
    // The chromatograms, the index and the checksum; closes the file.
    void end(const std::vector<TransitionTrace>& transitions = {});

private:
    void writeHeader(const RunDescription& run);
    void writeInstrumentConfigurations(const RunDescription& run);
    void writeChromatogram(const std::string& id, std::string_view params,
                           const std::vector<double>& times,
                           const std::vector<double>& intensities);
    std::string configurationRef(MassAnalyzer analyzer) const;

    DocumentSink sink_;
    BinaryOptions binary_;
    std::vector<MassAnalyzer> configurations_;
    std::size_t spectrumIndex_ = 0;
    // By scan number, not by id: a run of a million spectra keeps 16 bytes
    // a spectrum until the index is written, not its id text.
    std::vector<std::pair<std::int32_t, std::uint64_t>> spectrumOffsets_;
    std::vector<std::pair<std::string, std::uint64_t>> chromatogramOffsets_;
    std::vector<double> ticTimes_;
    std::vector<double> ticIntensities_;
    std::string text_; // the element being built, reused between spectra
};

} // namespace corvane
