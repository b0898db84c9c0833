#include "mgf/mgfwriter.h"

#include "spectrum/floatnarrowing.h"
#include "standardoutput/numberformat.h"

#include <string_view>

namespace corvane {

std::string mgfRunName(const std::string& name)
{
    std::string text = name;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    return text;
}

MgfWriter::MgfWriter(const std::string& utf8Path, bool gzip) : sink_(utf8Path, gzip) {}

void MgfWriter::begin(const RunDescription& run)
{
    runName_ = mgfRunName(run.id);
    precision_ = run.binary;
}

void MgfWriter::number(double value, int precision)
{
    char* out = sink_.room(kMaxNumberLength);
    sink_.commit(precision == 32 ? writeNumber(out, narrowToFloat(value))
                                 : writeNumber(out, value));
}

void MgfWriter::line(const char* key, double value)
{
    sink_.write(key);
    number(value, 64);
    sink_.write('\n');
}

void MgfWriter::writeSpectrum(const SpectrumDescription& spectrum)
{
    const PrecursorDescription* precursor =
        spectrum.precursors.empty() ? nullptr : &spectrum.precursors.front();
    const std::optional<std::int32_t> charge =
        precursor ? precursor->charge : std::optional<std::int32_t>();
    const std::string scan = std::to_string(spectrum.scanNumber);

    sink_.write("BEGIN IONS\nTITLE=");
    sink_.write(runName_);
    sink_.write('.');
    sink_.write(scan);
    sink_.write('.');
    sink_.write(scan);
    sink_.write('.');
    sink_.write(std::to_string(charge.value_or(0)));
    sink_.write("\nSCANS=");
    sink_.write(scan);
    sink_.write('\n');
    line("RTINSECONDS=", spectrum.startTimeMinutes * 60.0);
    if (precursor) {
        sink_.write("PEPMASS=");
        number(precursor->selectedMz, 64);
        if (precursor->intensity) {
            sink_.write(' ');
            number(*precursor->intensity, 64);
        }
        sink_.write('\n');
        if (charge) {
            sink_.write("CHARGE=");
            sink_.write(std::to_string(*charge));
            sink_.write(spectrum.polarity == Polarity::Negative ? "-\n" : "+\n");
        }
    }
    const PeakArrays& peaks = spectrum.peaks;
    for (std::size_t i = 0; i < peaks.mz.size(); ++i) {
        number(peaks.mz[i], precision_.mzPrecision);
        sink_.write(' ');
        number(peaks.intensity[i], precision_.intensityPrecision);
        sink_.write('\n');
    }
    sink_.write("END IONS\n\n");
}

void MgfWriter::end()
{
    sink_.finish();
}

} // namespace corvane
