/*
 * Writes an indexed mzXML document in three phases. begin writes everything before the first scan
 * and leaves mzXML and msRun open. Scans then arrive through writeScan, or through appendScan
 * after an IndexedMzXmlScanEncoder has turned them into text elsewhere; each records its byte
 * offset and scan number in a spool. end closes msRun and writes the index from the spool,
 * followed by the index offset and checksum. The encoder and appendScan agree on depth 2 and on
 * scan indexes in order, and appendScan checks both.
 */
#include "mzxml/indexedmzxmlwriter.h"

#include "standardoutput/psimsterms.h"

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// Full, and any value no case names, gives "Full".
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

// Unknown gives the empty string; begin and writeInstruments skip msIonisation in that case.
std::string_view ionisationName(IonSource source)
{
    switch (source) {
    case IonSource::Esi: return "ESI";
    case IonSource::Nsi: return "NSI";
    case IonSource::Apci: return "APCI";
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

// One space a level for the run and its children, two below them, as the
// established converters lay mzXML out.
std::size_t mzxmlIndentation(int depth)
{
    return depth <= 2 ? static_cast<std::size_t>(depth) : 2 * static_cast<std::size_t>(depth - 1);
}

// xs:duration in seconds: "PT<seconds>S".
template <typename Xml>
void durationAttribute(Xml& xml, std::string_view name, double minutes)
{
    // Minutes are turned into seconds: 1.5 minutes is written as the number 90 inside "PT" and
    // "S".
    xml.startAttribute(name).markup("PT").number(minutes * 60.0).markup("S").endAttribute();
}

void writeCategory(XmlWriter& xml, std::string_view element, std::string_view value)
{
    // The category attribute repeats the element's own name, for example msModel with category
    // "msModel".
    xml.open(element).attribute("category", element).attribute("value", value).empty();
}

template <typename Xml>
void writePrecursor(Xml& xml, const PrecursorDescription& precursor)
{
    xml.open("precursorMz");
    if (precursor.parentScan)
        xml.attribute("precursorScanNum", *precursor.parentScan);
    // Required by the schema; readers take 0 for an intensity not known.
    xml.attribute("precursorIntensity", precursor.intensity.value_or(0.0));
    if (precursor.charge)
        xml.attribute("precursorCharge", *precursor.charge);
    if (!precursor.activation.empty())
        xml.attribute("activationMethod", mzXmlActivationName(precursor.activation.front().method));
    if (precursor.isolation)
        xml.attribute("windowWideness",
                      precursor.isolation->lowerOffset + precursor.isolation->upperOffset);
    xml.text();
    // The selected m/z is the element's text and comes after all of its attributes.
    xml.number(precursor.selectedMz).close("precursorMz");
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
    // The supplemental methods, CID itself and any value no case names all give "CID".
    case Activation::SupplementalCid:
    case Activation::SupplementalHcd:
    case Activation::Cid: break;
    }
    return "CID";
}

int IndexedMzXmlWriter::peakPrecision(const BinaryOptions& binary)
{
    // For example, m/z at 64 bits with intensity at 32 bits gives 64, so no m/z value is rounded.
    return binary.mzPrecision == 64 || binary.intensityPrecision == 64 ? 64 : 32;
}

IndexedMzXmlWriter::IndexedMzXmlWriter(const std::string& utf8Path, bool gzip)
    : sink_(utf8Path, gzip), xml_(sink_, mzxmlIndentation)
{
}

void IndexedMzXmlWriter::begin(const RunDescription& run, std::size_t scanCount)
{
    // A new encoder for each run; writeScan uses it, and it reads only the run's binary options
    // and analyzers.
    scanEncoder_ = std::make_unique<IndexedMzXmlScanEncoder>(run);
    scans_.announce(scanCount);
    xml_.markup("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    xml_.open("mzXML")
        .markup(" xmlns=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:schemaLocation=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2 "
                "http://sashimi.sourceforge.net/schema_revision/mzXML_3.2/mzXML_idx_3.2.xsd\"")
        .children();
    // msRun stays open after begin, so that scans become its children at depth 2.
    xml_.open("msRun").attribute("scanCount", scanCount);
    if (run.startTimeMinutes)
        durationAttribute(xml_, "startTime", *run.startTimeMinutes);
    if (run.endTimeMinutes)
        durationAttribute(xml_, "endTime", *run.endTimeMinutes);
    xml_.children();
    xml_.open("parentFile")
        .attribute("fileName", run.source.uri)
        .attribute("fileType", "RAWData")
        .attribute("fileSha1", run.source.sha1)
        .empty();
    writeInstruments(run);
    // Any profile spectrum in the run makes centroided 0 for the whole run.
    xml_.open("dataProcessing").attribute("centroided", run.hasProfileSpectra ? 0 : 1).children();
    xml_.open("software")
        .attribute("type", "conversion")
        .attribute("name", "Corvane")
        .attribute("version", run.softwareVersion)
        .empty();
    if (run.peakPicking)
        xml_.open("processingOperation").attribute("name", "peak picking").empty();
    // Closing dataProcessing leaves exactly mzXML and msRun open, which is the state appendScan
    // requires.
    xml_.close("dataProcessing");
}

// One instrument per analyzer the run uses (an Orbitrap with its linear
// trap is two), each scan naming its own.
void IndexedMzXmlWriter::writeInstruments(const RunDescription& run)
{
    const InstrumentDescription& instrument = run.instrument;
    const std::vector<MassAnalyzer>& analyzers = instrument.analyzers;
    // At least one msInstrument is written. Without listed analyzers it has ID 1 and no analyzer
    // or detector entries, which matches instrumentId's fallback to 1.
    const std::size_t count = std::max<std::size_t>(1, analyzers.size());
    for (std::size_t i = 0; i < count; ++i) {
        // IDs count from 1 in the order of the analyzers, the same order instrumentId searches.
        xml_.open("msInstrument").attribute("msInstrumentID", i + 1).children();
        writeCategory(xml_, "msManufacturer", "Thermo Scientific");
        if (instrument.model)
            writeCategory(xml_, "msModel", *instrument.model);
        if (instrument.source != IonSource::Unknown)
            writeCategory(xml_, "msIonisation", ionisationName(instrument.source));
        if (i < analyzers.size()) {
            writeCategory(xml_, "msMassAnalyzer", analyzerName(analyzers[i]));
            writeCategory(xml_, "msDetector", psims::detectorTerm(analyzers[i]).name);
        }
        if (instrument.softwareVersion)
            xml_.open("software")
                .attribute("type", "acquisition")
                .attribute("name", "Xcalibur")
                .attribute("version", *instrument.softwareVersion)
                .empty();
        xml_.close("msInstrument");
    }
}

IndexedMzXmlScanEncoder::IndexedMzXmlScanEncoder(const RunDescription& run)
    : binary_(run.binary), encoder_(run.binary.zlib), analyzers_(run.instrument.analyzers)
{
}

void IndexedMzXmlScanEncoder::encode(const SpectrumDescription& spectrum, std::size_t index,
                                     EncodedSpectra& out)
{
    TextBuffer& text = out.text;
    EncodedSpectrum entry = recordOf(spectrum, index, text);

    FragmentXmlWriter xml(text, mzxmlIndentation, kScanDepth);
    // elementStart is the scan element's offset within the entry's text, which may begin with
    // indentation. appendScan adds it to the sink's offset, so the index points at the scan
    // element itself.
    entry.elementStart = xml.nextElementOffset() - entry.begin;
    xml.open("scan");
    writeScanAttributes(xml, spectrum);
    xml.children();
    for (const PrecursorDescription& precursor : spectrum.precursors)
        writePrecursor(xml, precursor);
    writePeaks(xml, spectrum);
    xml.close("scan");
    // The entry spans [begin, end) of the shared text, which appendScan copies as it stands.
    entry.end = text.offset();
    out.spectra.push_back(entry);
}

void IndexedMzXmlScanEncoder::writeScanAttributes(FragmentXmlWriter& xml,
                                                  const SpectrumDescription& spectrum) const
{
    xml.attribute("num", spectrum.scanNumber)
        .attribute("msLevel", spectrum.msLevel)
        .attribute("peaksCount", spectrum.peaks.mz.size());
    if (spectrum.polarity != Polarity::Unknown)
        xml.attribute("polarity", spectrum.polarity == Polarity::Positive ? "+" : "-");
    xml.attribute("scanType", scanTypeName(spectrum.mode));
    if (spectrum.filterString)
        xml.attribute("filterLine", *spectrum.filterString);
    durationAttribute(xml, "retentionTime", spectrum.startTimeMinutes);
    if (spectrum.lowestMz)
        xml.attribute("lowMz", *spectrum.lowestMz);
    if (spectrum.highestMz)
        xml.attribute("highMz", *spectrum.highestMz);
    if (!spectrum.scanWindows.empty()) {
        // The window range runs from the first window's low edge to the last window's high edge.
        xml.attribute("startMz", spectrum.scanWindows.front().low);
        xml.attribute("endMz", spectrum.scanWindows.back().high);
    }
    if (spectrum.basePeakMz)
        xml.attribute("basePeakMz", *spectrum.basePeakMz);
    if (spectrum.basePeakIntensity)
        xml.attribute("basePeakIntensity", *spectrum.basePeakIntensity);
    if (spectrum.totalIonCurrent)
        xml.attribute("totIonCurrent", *spectrum.totalIonCurrent);
    // The energy the scan's fragments came from: the last stage's, the
    // first precursor.
    if (!spectrum.precursors.empty()) {
        // Only the first precursor's first activation is consulted; if it has no energy, no
        // attribute is written.
        const auto& activation = spectrum.precursors.front().activation;
        if (!activation.empty() && activation.front().collisionEnergy)
            xml.attribute("collisionEnergy", *activation.front().collisionEnergy);
    }
    xml.attribute("centroided", spectrum.centroided ? "1" : "0");
    xml.attribute("msInstrumentID", instrumentId(spectrum.analyzer));
}

void IndexedMzXmlScanEncoder::writePeaks(FragmentXmlWriter& xml,
                                         const SpectrumDescription& spectrum)
{
    const int precision = IndexedMzXmlWriter::peakPrecision(binary_);
    // Big-endian pairs, to match the "network" byteOrder written below.
    const ByteSpan peaks = encoder_.encodePairs(spectrum.peaks.mz, spectrum.peaks.intensity,
                                                precision, ByteOrder::BigEndian);
    xml.open("peaks")
        .attribute("precision", precision)
        .attribute("byteOrder", "network")
        .attribute("contentType", "m/z-int")
        .attribute("compressionType", binary_.zlib ? "zlib" : "none")
        .attribute("compressedLen", binary_.zlib ? peaks.size : 0)
        .text();
    xml.base64(peaks).close("peaks");
}

std::size_t IndexedMzXmlScanEncoder::instrumentId(MassAnalyzer analyzer) const
{
    const auto found = std::find(analyzers_.begin(), analyzers_.end(), analyzer);
    // For example, with analyzers {Orbitrap, radial ejection linear ion trap}, the trap gives 2
    // and an unlisted FT-ICR gives 1.
    return found == analyzers_.end() ? 1 : static_cast<std::size_t>(found - analyzers_.begin()) + 1;
}

void IndexedMzXmlWriter::writeScan(const SpectrumDescription& spectrum)
{
    // One scratch buffer is reused for every scan; clearing it makes the new scan entry 0.
    scratch_.clear();
    // The index is the count written so far, so it passes appendScan's order check.
    scanEncoder_->encode(spectrum, scans_.written(), scratch_);
    appendScan(scratch_, 0);
}

void IndexedMzXmlWriter::appendScan(const EncodedSpectra& encoded, std::size_t which)
{
    const EncodedSpectrum& scan = encoded.spectra.at(which);
    // Both counts must show a scan going directly into msRun; this rejects a call before begin has
    // run, or after end has closed msRun.
    if (xml_.depth() != IndexedMzXmlScanEncoder::kScanDepth || xml_.openElements() != 2)
        throw std::logic_error("mzXML writer: a scan appended outside the run");
    if (scans_.next() != scan.index)
        throw std::logic_error("mzXML writer: scan " + std::to_string(scan.index)
                               + " appended out of order");
    // The offset is taken before the text is appended, so it is the file position where this
    // scan's element starts.
    scanOffsets_.push({sink_.offset() + scan.elementStart, scan.scanNumber});
    appendText(sink_, encoded.text.view(scan.begin, scan.end));
}

void IndexedMzXmlWriter::end()
{
    // Throws unless every scan that begin announced has been written.
    scans_.checkAllWritten();
    xml_.close("msRun");
    // Taken after msRun closes and before the index opens, so it is the index element's own
    // position.
    const std::uint64_t indexOffset = xml_.nextElementOffset();
    xml_.open("index").attribute("name", "scan").children();
    // Offsets come back in the order scans were appended, which is the index order.
    scanOffsets_.forEach([&](const ScanOffset& entry) {
        xml_.open("offset").attribute("id", entry.scanNumber).text();
        xml_.integer(entry.offset).close("offset");
    });
    xml_.close("index");
    writeIndexOffsetAndChecksum(xml_, "indexOffset", indexOffset, "sha1", "mzXML");
}

} // namespace corvane
