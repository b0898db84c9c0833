#pragma once
// Writes one MGF file (Mascot generic format), the peak list form that most
// search engines, de novo and rescoring tools read: one block per spectrum,
//
//   BEGIN IONS
//   TITLE=RUN.SCAN.SCAN.CHARGE
//   SCANS=SCAN
//   RTINSECONDS=SECONDS
//   PEPMASS=MZ[ INTENSITY]
//   CHARGE=Z+
//   MZ INTENSITY
//   ...
//   END IONS
//
// TITLE is the form search engines and rescoring tools parse (the charge 0
// where it is not known); SCANS, RTINSECONDS, PEPMASS and CHARGE carry the
// values a TITLE cannot. PEPMASS is the first precursor's (the last isolation
// stage's) selected m/z and, where known, its intensity; CHARGE is left out
// where the charge is not known, and a negative spectrum's charge is "Z-".
// A spectrum without precursors goes without PEPMASS and CHARGE. Every
// number is written in its shortest round-trip form, the peaks at the
// precisions the options ask for. Failures to write throw std::runtime_error
// naming the file; a file left unfinished by an exception is incomplete, and
// its owner removes it.

#include "standardoutput/documentsink.h"
#include "standardoutput/encodedspectra.h"
#include "standardoutput/spectrumdescription.h"

#include <cstddef>
#include <memory>
#include <string>

namespace corvane {

// Encodes spectra of one run as MGF blocks apart from the file, for
// MgfWriter::appendSpectrum: one per thread that encodes.
class MgfSpectrumEncoder {
public:
    // The run's name starts every TITLE; its precisions shape the peaks.
    explicit MgfSpectrumEncoder(const RunDescription& run);

    // Adds the spectrum's block, the file's index-th, to `out`.
    void encode(const SpectrumDescription& spectrum, std::size_t index, EncodedSpectra& out);

private:
    std::string runName_;
    BinaryOptions precision_;
};

class MgfWriter {
public:
    // Creates the file (gzip-compressed as a whole when asked).
    MgfWriter(const std::string& utf8Path, bool gzip);

    MgfWriter(const MgfWriter&) = delete;
    MgfWriter& operator=(const MgfWriter&) = delete;

    // The run's name starts every TITLE; its precisions shape the peaks.
    void begin(const RunDescription& run);
    void writeSpectrum(const SpectrumDescription& spectrum);
    // Appends spectrum `which` of what an MgfSpectrumEncoder of this run
    // encoded; spectra come in the order of their indexes.
    void appendSpectrum(const EncodedSpectra& encoded, std::size_t which);
    // Writes what is left and closes the file.
    void end();

private:
    DocumentSink sink_;
    std::unique_ptr<MgfSpectrumEncoder> encoder_; // writeSpectrum's
    EncodedSpectra scratch_;
    std::size_t written_ = 0;
};

// The run's name as a TITLE holds it: one line, so a control character
// (a line break in a file name) becomes '_'.
std::string mgfRunName(const std::string& name);

} // namespace corvane
