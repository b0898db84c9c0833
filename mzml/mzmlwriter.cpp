#include "mzml/mzmlwriter.h"

#include "mzml/binaryarray.h"
#include "mzml/numberformat.h"
#include "mzml/psimsterms.h"
#include "mzml/xmltext.h"

#include <algorithm>
#include <type_traits>

namespace corvane {
namespace {

constexpr char kSourceFileId[] = "RAW1";
constexpr char kParamGroupId[] = "CommonInstrumentParams";
constexpr char kSoftwareId[] = "corvane";
constexpr char kAcquisitionSoftwareId[] = "xcalibur";
constexpr char kDataProcessingId[] = "corvane_processing";
constexpr char kTicId[] = "TIC";
constexpr char kInstrumentModelUserParam[] = "instrument model";

using psims::Term;

// A cvParam of the PSI-MS or UO vocabulary, told apart by the accession.
std::string_view cvRef(const Term& term)
{
    return term.accession.substr(0, 3) == "UO:" ? "UO" : "MS";
}

void appendTermAttributes(std::string& out, const Term& term)
{
    out += "cvRef=\"";
    out += cvRef(term);
    out += "\" accession=\"";
    out += term.accession;
    out += "\" name=\"";
    out += term.name;
    out += '"';
}

void appendUnit(std::string& out, const Term& unit)
{
    out += " unitCvRef=\"";
    out += cvRef(unit);
    out += "\" unitAccession=\"";
    out += unit.accession;
    out += "\" unitName=\"";
    out += unit.name;
    out += '"';
}

void appendParam(std::string& out, std::string_view indent, const Term& term)
{
    out += indent;
    out += "<cvParam ";
    appendTermAttributes(out, term);
    out += " value=\"\"/>\n";
}

void appendTextParam(std::string& out, std::string_view indent, const Term& term,
                     std::string_view value)
{
    out += indent;
    out += "<cvParam ";
    appendTermAttributes(out, term);
    out += " value=\"";
    appendEscaped(out, value);
    out += "\"/>\n";
}

template <typename Value>
void appendValueParam(std::string& out, std::string_view indent, const Term& term, Value value,
                      const Term* unit = nullptr)
{
    out += indent;
    out += "<cvParam ";
    appendTermAttributes(out, term);
    out += " value=\"";
    if constexpr (std::is_floating_point_v<Value>)
        appendNumber(out, value);
    else
        out += std::to_string(value);
    out += '"';
    if (unit)
        appendUnit(out, *unit);
    out += "/>\n";
}

void appendBinaryArray(std::string& out, std::string_view indent, const std::vector<double>& values,
                       int precision, bool zlib, const Term& arrayTerm, const Term& unit)
{
    const EncodedArray encoded = encodeArray(values, precision, ByteOrder::LittleEndian, zlib);
    const std::string inner = std::string(indent) + "  ";
    out += indent;
    out += "<binaryDataArray encodedLength=\"";
    out += std::to_string(encoded.text.size());
    out += "\">\n";
    appendParam(out, inner, precision == 32 ? psims::kFloat32 : psims::kFloat64);
    appendParam(out, inner, zlib ? psims::kZlibCompression : psims::kNoCompression);
    out += inner;
    out += "<cvParam ";
    appendTermAttributes(out, arrayTerm);
    out += " value=\"\"";
    appendUnit(out, unit);
    out += "/>\n";
    out += inner;
    out += "<binary>";
    out += encoded.text;
    out += "</binary>\n";
    out += indent;
    out += "</binaryDataArray>\n";
}

void appendIsolationWindow(std::string& out, std::string_view indent, const IsolationWindow& window)
{
    const std::string inner = std::string(indent) + "  ";
    out += indent;
    out += "<isolationWindow>\n";
    appendValueParam(out, inner, psims::kIsolationTarget, window.targetMz, &psims::kMz);
    appendValueParam(out, inner, psims::kIsolationLowerOffset, window.lowerOffset, &psims::kMz);
    appendValueParam(out, inner, psims::kIsolationUpperOffset, window.upperOffset, &psims::kMz);
    out += indent;
    out += "</isolationWindow>\n";
}

void appendPrecursor(std::string& out, const PrecursorDescription& precursor)
{
    out += "          <precursor";
    if (precursor.parentScan) {
        out += " spectrumRef=\"";
        out += thermoNativeId(*precursor.parentScan);
        out += '"';
    }
    out += ">\n";
    if (precursor.isolation)
        appendIsolationWindow(out, "            ", *precursor.isolation);
    out += "            <selectedIonList count=\"1\">\n"
           "              <selectedIon>\n";
    constexpr std::string_view ionIndent = "                ";
    appendValueParam(out, ionIndent, psims::kSelectedIonMz, precursor.selectedMz, &psims::kMz);
    if (precursor.charge)
        appendValueParam(out, ionIndent, psims::kChargeState, *precursor.charge);
    if (precursor.intensity)
        appendValueParam(out, ionIndent, psims::kPeakIntensity, *precursor.intensity,
                         &psims::kDetectorCounts);
    out += "              </selectedIon>\n"
           "            </selectedIonList>\n"
           "            <activation>\n";
    constexpr std::string_view activationIndent = "              ";
    for (const ActivationStep& step : precursor.activation)
        appendParam(out, activationIndent, psims::activationTerm(step.method));
    // One energy per activation: the primary step's, as the instrument
    // reports it for the reaction.
    const auto withEnergy =
        std::find_if(precursor.activation.begin(), precursor.activation.end(),
                     [](const ActivationStep& step) { return step.collisionEnergy.has_value(); });
    if (withEnergy != precursor.activation.end())
        appendValueParam(out, activationIndent, psims::kCollisionEnergy,
                         *withEnergy->collisionEnergy, &psims::kElectronvolt);
    out += "            </activation>\n"
           "          </precursor>\n";
}

const std::string& idOf(const std::pair<std::string, std::uint64_t>& entry)
{
    return entry.first;
}

std::string idOf(const std::pair<std::int32_t, std::uint64_t>& entry)
{
    return thermoNativeId(entry.first);
}

// One index of the index list, handed to the sink in pieces of a few
// thousand offsets, so that the index of a large run is never held whole.
template <typename Entry>
void writeOffsets(DocumentSink& sink, std::string_view name, const std::vector<Entry>& offsets)
{
    constexpr std::size_t kOffsetsPerPiece = 4096;
    std::string out = "    <index name=\"";
    out += name;
    out += "\">\n";
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        out += "      <offset idRef=\"";
        appendEscaped(out, idOf(offsets[i]));
        out += "\">";
        out += std::to_string(offsets[i].second);
        out += "</offset>\n";
        if ((i + 1) % kOffsetsPerPiece == 0) {
            sink.write(out);
            out.clear();
        }
    }
    out += "    </index>\n";
    sink.write(out);
}

} // namespace

std::string thermoNativeId(std::int32_t scanNumber)
{
    return "controllerType=0 controllerNumber=1 scan=" + std::to_string(scanNumber);
}

MzMlWriter::MzMlWriter(const std::string& utf8Path, bool gzip) : sink_(utf8Path, gzip) {}

void MzMlWriter::begin(const RunDescription& run, std::size_t spectrumCount)
{
    binary_ = run.binary;
    configurations_ = run.instrument.analyzers;
    writeHeader(run);

    text_.clear();
    text_ += "  <run id=\"";
    text_ += xmlName(run.id);
    text_ += "\" defaultInstrumentConfigurationRef=\"";
    text_ +=
        configurationRef(configurations_.empty() ? MassAnalyzer::Unknown : configurations_.front());
    text_ += "\" defaultSourceFileRef=\"";
    text_ += kSourceFileId;
    text_ += '"';
    if (run.startTimeStamp) {
        text_ += " startTimeStamp=\"";
        appendEscaped(text_, *run.startTimeStamp);
        text_ += '"';
    }
    text_ += ">\n    <spectrumList count=\"";
    text_ += std::to_string(spectrumCount);
    text_ += "\" defaultDataProcessingRef=\"";
    text_ += kDataProcessingId;
    text_ += "\">\n";
    sink_.write(text_);
}

void MzMlWriter::writeHeader(const RunDescription& run)
{
    std::string& out = text_;
    out.clear();
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
           "http://psidev.info/files/ms/mzML/xsd/mzML1.1.2_idx.xsd\">\n"
           "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
           "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" id=\"";
    out += xmlName(run.id);
    out +=
        "\" version=\"1.1.0\">\n"
        "  <cvList count=\"2\">\n"
        "    <cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry Ontology\" "
        "version=\"4.1.28\" "
        "URI=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n"
        "    <cv id=\"UO\" fullName=\"Unit Ontology\" version=\"09:04:2014\" "
        "URI=\"https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/master/"
        "unit.obo\"/>\n"
        "  </cvList>\n"
        "  <fileDescription>\n"
        "    <fileContent>\n";
    constexpr std::string_view contentIndent = "      ";
    for (const SpectrumType type : run.spectrumTypes)
        appendParam(out, contentIndent, psims::spectrumTypeTerm(type));
    // Every document holds the TIC, so a run without spectra names content too.
    appendParam(out, contentIndent, psims::kTicChromatogram);
    // The vocabulary's mapping rules allow one representation here: a run
    // of both kinds names neither, and each spectrum says its own.
    if (run.hasCentroidSpectra != run.hasProfileSpectra)
        appendParam(out, contentIndent,
                    run.hasCentroidSpectra ? psims::kCentroidSpectrum : psims::kProfileSpectrum);
    out += "    </fileContent>\n"
           "    <sourceFileList count=\"1\">\n"
           "      <sourceFile id=\"";
    out += kSourceFileId;
    out += "\" name=\"";
    appendEscaped(out, run.source.name);
    out += "\" location=\"";
    appendEscaped(out, run.source.location);
    out += "\">\n";
    constexpr std::string_view sourceIndent = "        ";
    appendParam(out, sourceIndent, psims::kThermoNativeIdFormat);
    appendParam(out, sourceIndent, psims::kThermoRawFormat);
    appendTextParam(out, sourceIndent, psims::kSha1, run.source.sha1);
    out += "      </sourceFile>\n"
           "    </sourceFileList>\n"
           "  </fileDescription>\n"
           "  <referenceableParamGroupList count=\"1\">\n"
           "    <referenceableParamGroup id=\"";
    out += kParamGroupId;
    out += "\">\n";
    constexpr std::string_view groupIndent = "      ";
    const InstrumentDescription& instrument = run.instrument;
    const std::optional<Term> model =
        instrument.model ? psims::instrumentModelTerm(*instrument.model) : std::nullopt;
    // The vocabulary's mapping rules take the generic model term without a
    // value: a model it does not list is named in a user parameter, which
    // the schema places after every cvParam.
    appendParam(out, groupIndent, model ? *model : psims::kThermoInstrumentModel);
    if (instrument.serialNumber)
        appendTextParam(out, groupIndent, psims::kInstrumentSerialNumber, *instrument.serialNumber);
    if (!model && instrument.model) {
        out += groupIndent;
        out += "<userParam name=\"";
        out += kInstrumentModelUserParam;
        out += "\" type=\"xsd:string\" value=\"";
        appendEscaped(out, *instrument.model);
        out += "\"/>\n";
    }
    out += "    </referenceableParamGroup>\n"
           "  </referenceableParamGroupList>\n";

    const bool hasAcquisitionSoftware = instrument.softwareVersion.has_value();
    out += "  <softwareList count=\"";
    out += hasAcquisitionSoftware ? "2" : "1";
    out += "\">\n";
    if (hasAcquisitionSoftware) {
        out += "    <software id=\"";
        out += kAcquisitionSoftwareId;
        out += "\" version=\"";
        appendEscaped(out, *instrument.softwareVersion);
        out += "\">\n";
        appendParam(out, "      ", psims::kXcalibur);
        out += "    </software>\n";
    }
    out += "    <software id=\"";
    out += kSoftwareId;
    out += "\" version=\"";
    appendEscaped(out, run.softwareVersion);
    out += "\">\n";
    appendTextParam(out, "      ", psims::kCustomSoftware, "Corvane");
    out += "    </software>\n"
           "  </softwareList>\n";
    sink_.write(out);

    writeInstrumentConfigurations(run);

    out.clear();
    out += "  <dataProcessingList count=\"1\">\n"
           "    <dataProcessing id=\"";
    out += kDataProcessingId;
    out += "\">\n"
           "      <processingMethod order=\"0\" softwareRef=\"";
    out += kSoftwareId;
    out += "\">\n";
    appendParam(out, "        ", psims::kConversionToMzml);
    out += "      </processingMethod>\n";
    if (run.peakPicking) {
        out += "      <processingMethod order=\"1\" softwareRef=\"";
        out += kSoftwareId;
        out += "\">\n";
        appendParam(out, "        ", psims::kPeakPicking);
        out += "      </processingMethod>\n";
    }
    out += "    </dataProcessing>\n"
           "  </dataProcessingList>\n";
    sink_.write(out);
}

void MzMlWriter::writeInstrumentConfigurations(const RunDescription& run)
{
    std::string& out = text_;
    out.clear();
    const InstrumentDescription& instrument = run.instrument;
    const std::size_t count = std::max<std::size_t>(1, configurations_.size());
    out += "  <instrumentConfigurationList count=\"";
    out += std::to_string(count);
    out += "\">\n";
    for (std::size_t i = 0; i < count; ++i) {
        const MassAnalyzer analyzer =
            i < configurations_.size() ? configurations_[i] : MassAnalyzer::Unknown;
        out += "    <instrumentConfiguration id=\"";
        out += configurationRef(analyzer);
        out += "\">\n"
               "      <referenceableParamGroupRef ref=\"";
        out += kParamGroupId;
        out += "\"/>\n";
        // A component list names source, analyzer and detector; without the
        // source or the analyzer it would claim what the file does not say.
        if (analyzer != MassAnalyzer::Unknown && instrument.source != IonSource::Unknown) {
            out += "      <componentList count=\"3\">\n"
                   "        <source order=\"1\">\n";
            appendParam(out, "          ", psims::ionSourceTerm(instrument.source));
            out += "        </source>\n"
                   "        <analyzer order=\"2\">\n";
            appendParam(out, "          ", psims::analyzerTerm(analyzer));
            out += "        </analyzer>\n"
                   "        <detector order=\"3\">\n";
            appendParam(out, "          ", psims::detectorTerm(analyzer));
            out += "        </detector>\n"
                   "      </componentList>\n";
        }
        if (instrument.softwareVersion) {
            out += "      <softwareRef ref=\"";
            out += kAcquisitionSoftwareId;
            out += "\"/>\n";
        }
        out += "    </instrumentConfiguration>\n";
    }
    out += "  </instrumentConfigurationList>\n";
    sink_.write(out);
}

std::string MzMlWriter::configurationRef(MassAnalyzer analyzer) const
{
    const auto found = std::find(configurations_.begin(), configurations_.end(), analyzer);
    const std::size_t index = found == configurations_.end()
        ? 0
        : static_cast<std::size_t>(found - configurations_.begin());
    return "IC" + std::to_string(index + 1);
}

void MzMlWriter::writeSpectrum(const SpectrumDescription& spectrum)
{
    std::string& out = text_;
    out.clear();
    const std::string id = thermoNativeId(spectrum.scanNumber);
    ticTimes_.push_back(spectrum.startTimeMinutes);
    ticIntensities_.push_back(spectrum.totalIonCurrent.value_or(0.0));

    // The index points at the element's "<", after its indentation.
    out += "      ";
    spectrumOffsets_.emplace_back(spectrum.scanNumber, sink_.offset() + out.size());
    out += "<spectrum index=\"";
    out += std::to_string(spectrumIndex_++);
    out += "\" id=\"";
    out += id;
    out += "\" defaultArrayLength=\"";
    out += std::to_string(spectrum.peaks.mz.size());
    out += "\">\n";
    constexpr std::string_view indent = "        ";
    appendValueParam(out, indent, psims::kMsLevel, spectrum.msLevel);
    appendParam(out, indent, psims::spectrumTypeTerm(spectrum.type));
    if (spectrum.polarity == Polarity::Positive)
        appendParam(out, indent, psims::kPositiveScan);
    else if (spectrum.polarity == Polarity::Negative)
        appendParam(out, indent, psims::kNegativeScan);
    appendParam(out, indent,
                spectrum.centroided ? psims::kCentroidSpectrum : psims::kProfileSpectrum);
    if (spectrum.basePeakMz)
        appendValueParam(out, indent, psims::kBasePeakMz, *spectrum.basePeakMz, &psims::kMz);
    if (spectrum.basePeakIntensity)
        appendValueParam(out, indent, psims::kBasePeakIntensity, *spectrum.basePeakIntensity,
                         &psims::kDetectorCounts);
    if (spectrum.totalIonCurrent)
        appendValueParam(out, indent, psims::kTotalIonCurrent, *spectrum.totalIonCurrent);
    if (spectrum.lowestMz)
        appendValueParam(out, indent, psims::kLowestObservedMz, *spectrum.lowestMz, &psims::kMz);
    if (spectrum.highestMz)
        appendValueParam(out, indent, psims::kHighestObservedMz, *spectrum.highestMz, &psims::kMz);

    out += "        <scanList count=\"1\">\n";
    appendParam(out, "          ", psims::kNoCombination);
    out += "          <scan";
    if (configurations_.size() > 1) {
        out += " instrumentConfigurationRef=\"";
        out += configurationRef(spectrum.analyzer);
        out += '"';
    }
    out += ">\n";
    constexpr std::string_view scanIndent = "            ";
    appendValueParam(out, scanIndent, psims::kScanStartTime, spectrum.startTimeMinutes,
                     &psims::kMinute);
    if (spectrum.filterString)
        appendTextParam(out, scanIndent, psims::kFilterString, *spectrum.filterString);
    if (spectrum.injectionTimeMs)
        appendValueParam(out, scanIndent, psims::kIonInjectionTime, *spectrum.injectionTimeMs,
                         &psims::kMillisecond);
    if (!spectrum.scanWindows.empty()) {
        out += "            <scanWindowList count=\"";
        out += std::to_string(spectrum.scanWindows.size());
        out += "\">\n";
        for (const MzRange& window : spectrum.scanWindows) {
            out += "              <scanWindow>\n";
            appendValueParam(out, "                ", psims::kScanWindowLowerLimit, window.low,
                             &psims::kMz);
            appendValueParam(out, "                ", psims::kScanWindowUpperLimit, window.high,
                             &psims::kMz);
            out += "              </scanWindow>\n";
        }
        out += "            </scanWindowList>\n";
    }
    out += "          </scan>\n"
           "        </scanList>\n";

    if (!spectrum.precursors.empty()) {
        out += "        <precursorList count=\"";
        out += std::to_string(spectrum.precursors.size());
        out += "\">\n";
        for (const PrecursorDescription& precursor : spectrum.precursors)
            appendPrecursor(out, precursor);
        out += "        </precursorList>\n";
    }

    out += "        <binaryDataArrayList count=\"2\">\n";
    appendBinaryArray(out, "          ", spectrum.peaks.mz, binary_.mzPrecision, binary_.zlib,
                      psims::kMzArray, psims::kMz);
    appendBinaryArray(out, "          ", spectrum.peaks.intensity, binary_.intensityPrecision,
                      binary_.zlib, psims::kIntensityArray, psims::kDetectorCounts);
    out += "        </binaryDataArrayList>\n"
           "      </spectrum>\n";
    sink_.write(out);
}

void MzMlWriter::writeChromatogram(const std::string& id, std::string_view children,
                                   const std::vector<double>& times,
                                   const std::vector<double>& intensities)
{
    std::string& out = text_;
    out.clear();
    out += "      ";
    chromatogramOffsets_.emplace_back(id, sink_.offset() + out.size());
    out += "<chromatogram index=\"";
    out += std::to_string(chromatogramOffsets_.size() - 1);
    out += "\" id=\"";
    appendEscaped(out, id);
    out += "\" defaultArrayLength=\"";
    out += std::to_string(times.size());
    out += "\">\n";
    out += children;
    out += "        <binaryDataArrayList count=\"2\">\n";
    // Times and summed currents as doubles: they are computed values, not
    // stored floats, and a float would round them.
    appendBinaryArray(out, "          ", times, 64, binary_.zlib, psims::kTimeArray,
                      psims::kMinute);
    appendBinaryArray(out, "          ", intensities, 64, binary_.zlib, psims::kIntensityArray,
                      psims::kDetectorCounts);
    out += "        </binaryDataArrayList>\n"
           "      </chromatogram>\n";
    sink_.write(out);
}

void MzMlWriter::end(const std::vector<TransitionTrace>& transitions)
{
    sink_.write("    </spectrumList>\n    <chromatogramList count=\""
                + std::to_string(1 + transitions.size()) + "\" defaultDataProcessingRef=\""
                + kDataProcessingId + "\">\n");

    std::string children;
    appendParam(children, "        ", psims::kTicChromatogram);
    writeChromatogram(kTicId, children, ticTimes_, ticIntensities_);

    for (const TransitionTrace& transition : transitions) {
        std::string id = "SRM SIC Q1=" + formatNumber(transition.precursorMz)
            + " Q3=" + formatNumber((transition.product.low + transition.product.high) / 2);
        children.clear();
        appendParam(children, "        ", psims::kSrmChromatogram);
        if (transition.polarity == Polarity::Positive)
            appendParam(children, "        ", psims::kPositiveScan);
        else if (transition.polarity == Polarity::Negative)
            appendParam(children, "        ", psims::kNegativeScan);
        children += "        <precursor>\n";
        appendIsolationWindow(children, "          ",
                              transition.precursorIsolation.value_or(
                                  IsolationWindow{transition.precursorMz, 0.0, 0.0}));
        // The vocabulary's mapping rules name no terms for a chromatogram's
        // activation (the collision of an SRM transition goes without saying).
        children += "          <activation/>\n"
                    "        </precursor>\n"
                    "        <product>\n";
        const double centre = (transition.product.low + transition.product.high) / 2;
        appendIsolationWindow(
            children, "          ",
            {centre, centre - transition.product.low, transition.product.high - centre});
        children += "        </product>\n";
        writeChromatogram(id, children, transition.timesMinutes, transition.intensities);
    }

    std::string out = "    </chromatogramList>\n  </run>\n</mzML>\n  ";
    sink_.write(out);
    const std::uint64_t indexListOffset = sink_.offset();
    out.clear();
    // An index holds at least one offset: a run without spectra indexes
    // only its chromatograms (the TIC is always there).
    const bool indexSpectra = !spectrumOffsets_.empty();
    out += "<indexList count=\"";
    out += indexSpectra ? "2" : "1";
    out += "\">\n";
    sink_.write(out);
    if (indexSpectra)
        writeOffsets(sink_, "spectrum", spectrumOffsets_);
    writeOffsets(sink_, "chromatogram", chromatogramOffsets_);
    out = "  </indexList>\n  <indexListOffset>";
    out += std::to_string(indexListOffset);
    out += "</indexListOffset>\n  <fileChecksum>";
    sink_.write(out);
    // The checksum covers the document up to and including this start tag.
    sink_.write(sink_.checksum());
    sink_.write("</fileChecksum>\n</indexedmzML>\n");
    sink_.finish();
}

} // namespace corvane
