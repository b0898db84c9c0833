/*
 * Formats each spectrum as one MGF text block in an EncodedSpectra buffer and copies finished
 * blocks to a DocumentSink in index order. MgfSpectrumEncoder does the formatting apart from the
 * file. MgfWriter keeps one encoder of its own for writeSpectrum and a written_ counter that
 * appendSpectrum checks and advances. begin must therefore come before any spectrum, and end after
 * the last one.
 */
#include "mgf/mgfwriter.h"

#include "spectrum/floatnarrowing.h"
#include "standardoutput/numberformat.h"

#include <optional>
#include <stdexcept>
#include <string_view>

namespace corvane {

std::string mgfRunName(const std::string& name)
{
    std::string text = name;
    // The unsigned cast keeps bytes of 0x80 and above, such as UTF-8 sequences, from reading as
    // negative and being replaced.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    return text;
}

namespace {

void writeValue(TextBuffer& out, double value, int precision)
{
    char* at = out.room(kMaxNumberLength);
    // At precision 32 the value is narrowed to float and written through the float overload; any
    // other precision writes the double.
    out.commit(precision == 32 ? writeNumber(at, narrowToFloat(value)) : writeNumber(at, value));
}

void writeLine(TextBuffer& out, const char* key, double value)
{
    out.write(key);
    writeValue(out, value, 64);
    out.write('\n');
}

} // namespace

MgfSpectrumEncoder::MgfSpectrumEncoder(const RunDescription& run)
    : runName_(mgfRunName(run.id)), precision_(run.binary)
{
}

void MgfSpectrumEncoder::encode(const SpectrumDescription& spectrum, std::size_t index,
                                EncodedSpectra& encoded)
{
    TextBuffer& out = encoded.text;
    EncodedSpectrum entry = recordOf(spectrum, index, out);

    const PrecursorDescription* precursor =
        spectrum.precursors.empty() ? nullptr : &spectrum.precursors.front();
    const bool chargeKnown = precursor && precursor->charge;
    // An unknown charge becomes 0, which only the TITLE uses; CHARGE is then left out.
    const std::int32_t charge = chargeKnown ? *precursor->charge : 0;
    const std::string scan = std::to_string(spectrum.scanNumber);

    out.write("BEGIN IONS\nTITLE=");
    out.write(runName_);
    out.write('.');
    out.write(scan);
    out.write('.');
    // The scan number appears twice, so scan 1234 of run R with charge 2 gives
    // TITLE=R.1234.1234.2.
    out.write(scan);
    out.write('.');
    out.write(std::to_string(charge));
    out.write("\nSCANS=");
    out.write(scan);
    out.write('\n');
    // Start times are stored in minutes, so 12.5 minutes writes RTINSECONDS=750.
    writeLine(out, "RTINSECONDS=", spectrum.startTimeMinutes * 60.0);
    if (precursor) {
        out.write("PEPMASS=");
        writeValue(out, precursor->selectedMz, 64);
        if (precursor->intensity) {
            out.write(' ');
            writeValue(out, *precursor->intensity, 64);
        }
        out.write('\n');
        if (chargeKnown) {
            out.write("CHARGE=");
            out.write(std::to_string(charge));
            // The sign follows the polarity, not the stored value: charge 2 on a negative spectrum
            // writes CHARGE=2-.
            out.write(spectrum.polarity == Polarity::Negative ? "-\n" : "+\n");
        }
    }
    const PeakArrays& peaks = spectrum.peaks;
    for (std::size_t i = 0; i < peaks.mz.size(); ++i) {
        writeValue(out, peaks.mz[i], precision_.mzPrecision);
        out.write(' ');
        // The loop runs over the m/z array, so the intensity array must be at least as long.
        writeValue(out, peaks.intensity[i], precision_.intensityPrecision);
        out.write('\n');
    }
    out.write("END IONS\n\n");
    entry.end = out.offset();
    encoded.spectra.push_back(entry);
}

MgfWriter::MgfWriter(const std::string& utf8Path, bool gzip) : sink_(utf8Path, gzip) {}

void MgfWriter::begin(const RunDescription& run)
{
    encoder_ = std::make_unique<MgfSpectrumEncoder>(run);
}

void MgfWriter::writeSpectrum(const SpectrumDescription& spectrum)
{
    scratch_.clear();
    // The index passed is written_, so the order check in appendSpectrum passes for a block
    // encoded here; begin must have created encoder_.
    encoder_->encode(spectrum, written_, scratch_);
    appendSpectrum(scratch_, 0);
}

void MgfWriter::appendSpectrum(const EncodedSpectra& encoded, std::size_t which)
{
    const EncodedSpectrum& spectrum = encoded.spectra.at(which);
    // An index other than the count written so far throws, so blocks encoded elsewhere must arrive
    // in the order of their indexes.
    if (spectrum.index != written_)
        throw std::logic_error("MGF writer: spectrum " + std::to_string(spectrum.index)
                               + " appended out of order");
    ++written_;
    appendText(sink_, encoded.text.view(spectrum.begin, spectrum.end));
}

void MgfWriter::end()
{
    sink_.finish();
}

} // namespace corvane
