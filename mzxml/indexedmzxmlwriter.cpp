#include "mzxml/indexedmzxmlwriter.h"

#include "mzml/binaryarray.h"
#include "mzml/numberformat.h"
#include "mzml/xmltext.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

std::string_view scanTypeName(ScanMode mode)
{
    switch (mode) {
    case ScanMode::Zoom: return "Zoom";
    case ScanMode::Sim: return "SIM";
    case ScanMode::Srm: return "SRM";
    case ScanMode::Crm: return "CRM";
    case ScanMode::Q1: return "Q1";
    case ScanMode::Q3: return "Q3";
    case ScanMode::Full: break;
    }
    return "Full";
}

std::string_view ionisationName(IonSource source)
{
    switch (source) {
    case IonSource::Esi: return "ESI";
    case IonSource::Nsi: return "NSI";
    case IonSource::Apci: return "APCI";
    case IonSource::Appi: return "APPI";
    case IonSource::Maldi: return "MALDI";
    case IonSource::Ei: return "EI";
    case IonSource::Ci: return "CI";
    case IonSource::Unknown: break;
    }
    return "";
}

std::string_view analyzerName(MassAnalyzer analyzer)
{
    switch (analyzer) {
    case MassAnalyzer::Orbitrap: return "orbitrap";
    case MassAnalyzer::FtIcr: return "FTICR";
    case MassAnalyzer::RadialEjectionLinearIonTrap: return "radial ejection linear ion trap";
    case MassAnalyzer::Quadrupole: return "quadrupole";
    case MassAnalyzer::Unknown: break;
    }
    return "";
}

std::string_view detectorName(MassAnalyzer analyzer)
{
    return analyzer == MassAnalyzer::Orbitrap || analyzer == MassAnalyzer::FtIcr
        ? "inductive detector"
        : "electron multiplier";
}

void appendNumberAttribute(std::string& out, std::string_view name, double value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendNumber(out, value);
    out += '"';
}

void appendTextAttribute(std::string& out, std::string_view name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
}

void appendDuration(std::string& out, std::string_view name, double minutes)
{
    out += ' ';
    out += name;
    out += "=\"PT";
    appendNumber(out, minutes * 60.0);
    out += "S\"";
}

void appendCategory(std::string& out, std::string_view element, std::string_view value)
{
    out += "    <";
    out += element;
    out += " category=\"";
    out += element;
    out += "\" value=\"";
    appendEscaped(out, value);
    out += "\"/>\n";
}

void appendPrecursor(std::string& out, const PrecursorDescription& precursor)
{
    out += "    <precursorMz";
    if (precursor.parentScan)
        appendTextAttribute(out, "precursorScanNum", std::to_string(*precursor.parentScan));
    // Required by the schema; readers take 0 for an intensity not known.
    appendNumberAttribute(out, "precursorIntensity", precursor.intensity.value_or(0.0));
    if (precursor.charge)
        appendTextAttribute(out, "precursorCharge", std::to_string(*precursor.charge));
    if (!precursor.activation.empty())
        appendTextAttribute(out, "activationMethod",
                            mzXmlActivationName(precursor.activation.front().method));
    if (precursor.isolation)
        appendNumberAttribute(out, "windowWideness",
                              precursor.isolation->lowerOffset + precursor.isolation->upperOffset);
    out += '>';
    appendNumber(out, precursor.selectedMz);
    out += "</precursorMz>\n";
}

} // namespace

std::string_view mzXmlActivationName(Activation activation)
{
    switch (activation) {
    case Activation::Hcd: return "HCD";
    case Activation::Etd: return "ETD";
    case Activation::Ecd: return "ECD";
    case Activation::Pqd: return "PQD";
    case Activation::Mpd: return "MPD";
    case Activation::SupplementalCid:
    case Activation::SupplementalHcd:
    case Activation::Cid: break;
    }
    return "CID";
}

int IndexedMzXmlWriter::peakPrecision(const BinaryOptions& binary)
{
    return binary.mzPrecision == 64 || binary.intensityPrecision == 64 ? 64 : 32;
}

IndexedMzXmlWriter::IndexedMzXmlWriter(const std::string& utf8Path, bool gzip)
    : sink_(utf8Path, gzip)
{
}

void IndexedMzXmlWriter::begin(const RunDescription& run, std::size_t scanCount)
{
    binary_ = run.binary;
    std::string& out = text_;
    out.clear();
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mzXML xmlns=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2 "
           "http://sashimi.sourceforge.net/schema_revision/mzXML_3.2/mzXML_idx_3.2.xsd\">\n"
           " <msRun scanCount=\"";
    out += std::to_string(scanCount);
    out += '"';
    if (run.startTimeMinutes)
        appendDuration(out, "startTime", *run.startTimeMinutes);
    if (run.endTimeMinutes)
        appendDuration(out, "endTime", *run.endTimeMinutes);
    out += ">\n  <parentFile";
    std::string location = run.source.location;
    if (!location.empty() && location.back() != '/')
        location += '/';
    appendTextAttribute(out, "fileName", location + run.source.name);
    appendTextAttribute(out, "fileType", "RAWData");
    appendTextAttribute(out, "fileSha1", run.source.sha1);
    out += "/>\n";
    // One instrument per analyzer the run uses (an Orbitrap with its linear
    // trap is two), each scan naming its own.
    const InstrumentDescription& instrument = run.instrument;
    analyzers_ = instrument.analyzers;
    const std::size_t count = std::max<std::size_t>(1, analyzers_.size());
    for (std::size_t i = 0; i < count; ++i) {
        out += "  <msInstrument msInstrumentID=\"";
        out += std::to_string(i + 1);
        out += "\">\n";
        appendCategory(out, "msManufacturer", "Thermo Scientific");
        if (instrument.model)
            appendCategory(out, "msModel", *instrument.model);
        if (instrument.source != IonSource::Unknown)
            appendCategory(out, "msIonisation", ionisationName(instrument.source));
        if (i < analyzers_.size()) {
            appendCategory(out, "msMassAnalyzer", analyzerName(analyzers_[i]));
            appendCategory(out, "msDetector", detectorName(analyzers_[i]));
        }
        if (instrument.softwareVersion) {
            out += "    <software type=\"acquisition\" name=\"Xcalibur\"";
            appendTextAttribute(out, "version", *instrument.softwareVersion);
            out += "/>\n";
        }
        out += "  </msInstrument>\n";
    }
    out += "  <dataProcessing centroided=\"";
    out += run.hasProfileSpectra ? "0" : "1";
    out += "\">\n    <software type=\"conversion\" name=\"Corvane\"";
    appendTextAttribute(out, "version", run.softwareVersion);
    out += "/>\n";
    if (run.peakPicking)
        out += "    <processingOperation name=\"peak picking\"/>\n";
    out += "  </dataProcessing>\n";
    sink_.write(out);
}

void IndexedMzXmlWriter::writeScan(const SpectrumDescription& spectrum)
{
    std::string& out = text_;
    out.clear();
    // The index points at the element's "<", after its indentation.
    out += "  ";
    scanOffsets_.emplace_back(spectrum.scanNumber, sink_.offset() + out.size());
    out += "<scan num=\"";
    out += std::to_string(spectrum.scanNumber);
    out += "\" msLevel=\"";
    out += std::to_string(spectrum.msLevel);
    out += "\" peaksCount=\"";
    out += std::to_string(spectrum.peaks.mz.size());
    out += '"';
    if (spectrum.polarity != Polarity::Unknown)
        appendTextAttribute(out, "polarity", spectrum.polarity == Polarity::Positive ? "+" : "-");
    appendTextAttribute(out, "scanType", scanTypeName(spectrum.mode));
    if (spectrum.filterString)
        appendTextAttribute(out, "filterLine", *spectrum.filterString);
    appendDuration(out, "retentionTime", spectrum.startTimeMinutes);
    if (spectrum.lowestMz)
        appendNumberAttribute(out, "lowMz", *spectrum.lowestMz);
    if (spectrum.highestMz)
        appendNumberAttribute(out, "highMz", *spectrum.highestMz);
    if (!spectrum.scanWindows.empty()) {
        appendNumberAttribute(out, "startMz", spectrum.scanWindows.front().low);
        appendNumberAttribute(out, "endMz", spectrum.scanWindows.back().high);
    }
    if (spectrum.basePeakMz)
        appendNumberAttribute(out, "basePeakMz", *spectrum.basePeakMz);
    if (spectrum.basePeakIntensity)
        appendNumberAttribute(out, "basePeakIntensity", *spectrum.basePeakIntensity);
    if (spectrum.totalIonCurrent)
        appendNumberAttribute(out, "totIonCurrent", *spectrum.totalIonCurrent);
    if (!spectrum.precursors.empty()) {
        const auto& activation = spectrum.precursors.back().activation;
        if (!activation.empty() && activation.front().collisionEnergy)
            appendNumberAttribute(out, "collisionEnergy", *activation.front().collisionEnergy);
    }
    appendTextAttribute(out, "centroided", spectrum.centroided ? "1" : "0");
    appendTextAttribute(out, "msInstrumentID", instrumentId(spectrum.analyzer));
    out += ">\n";
    for (const PrecursorDescription& precursor : spectrum.precursors)
        appendPrecursor(out, precursor);

    const int precision = peakPrecision(binary_);
    const EncodedArray peaks = encodePairs(spectrum.peaks.mz, spectrum.peaks.intensity, precision,
                                           ByteOrder::BigEndian, binary_.zlib);
    out += "    <peaks precision=\"";
    out += std::to_string(precision);
    out += "\" byteOrder=\"network\" contentType=\"m/z-int\" compressionType=\"";
    out += binary_.zlib ? "zlib" : "none";
    out += "\" compressedLen=\"";
    out += std::to_string(binary_.zlib ? peaks.byteLength : 0);
    out += "\">";
    out += peaks.text;
    out += "</peaks>\n"
           "  </scan>\n";
    sink_.write(out);
}

std::string IndexedMzXmlWriter::instrumentId(MassAnalyzer analyzer) const
{
    const auto found = std::find(analyzers_.begin(), analyzers_.end(), analyzer);
    return std::to_string(found == analyzers_.end() ? 1 : found - analyzers_.begin() + 1);
}

void IndexedMzXmlWriter::end()
{
    std::string& out = text_;
    out.clear();
    out += " </msRun>\n ";
    sink_.write(out);
    const std::uint64_t indexOffset = sink_.offset();
    out.clear();
    out += "<index name=\"scan\">\n";
    for (const auto& [scan, offset] : scanOffsets_) {
        out += "  <offset id=\"";
        out += std::to_string(scan);
        out += "\">";
        out += std::to_string(offset);
        out += "</offset>\n";
    }
    out += " </index>\n <indexOffset>";
    out += std::to_string(indexOffset);
    out += "</indexOffset>\n <sha1>";
    sink_.write(out);
    // The digest covers the document up to and including this start tag.
    sink_.write(sink_.checksum());
    sink_.write("</sha1>\n</mzXML>\n");
    sink_.finish();
}

} // namespace corvane
