/*
 * Writes an indexed mzML document. begin writes the header sections and leaves run and
 * spectrumList open. Spectra then arrive in index order, either through writeSpectrum or as blocks
 * that an MzMlSpectrumEncoder built apart from the file. end writes the chromatograms, closes the
 * document and appends the offset index. Both spectrum paths go through appendSpectrum, which
 * records each spectrum's absolute offset and its time and currents for the TIC and base peak
 * chromatograms. Index offsets come from the sink's count of uncompressed bytes.
 */
#include "mzml/mzmlwriter.h"

#include "spectrum/base64.h"
#include "standardoutput/xmltext.h"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace corvane {
namespace {

// kSourceFileId names the sourceFile and is the run's defaultSourceFileRef; the other ids likewise
// pair a definition in the header with the references made to it.
constexpr char kSourceFileId[] = "RAW1";
constexpr char kParamGroupId[] = "CommonInstrumentParams";
constexpr char kSoftwareId[] = "corvane";
constexpr char kAcquisitionSoftwareId[] = "xcalibur";
constexpr char kDataProcessingId[] = "corvane_processing";
constexpr char kTicId[] = "TIC";
constexpr char kBasePeakId[] = "BPC";
constexpr char kInstrumentModelUserParam[] = "instrument model";
// Followed by the scan number, this forms every spectrum id and index idRef: scan 42 gives
// "controllerType=0 controllerNumber=1 scan=42".
constexpr std::string_view kNativeIdPrefix = "controllerType=0 controllerNumber=1 scan=";
// Chromatogram values encoded at a time: a multiple of 3 doubles, so that
// the pieces' base64 joins into that of the whole array.
constexpr std::size_t kChromatogramPiece = 3 * 1024;

using psims::Term;

// Two spaces a level, the mzML element itself level with the children of
// its indexedmzML wrapper, as the established converters lay it out.
std::size_t mzmlIndentation(int depth)
{
    // Depth 3, for instance, indents six spaces.
    return 2 * static_cast<std::size_t>(depth);
}

// A cvParam of the PSI-MS or UO vocabulary, told apart by the accession.
std::string_view cvRef(const Term& term)
{
    // Any accession without the "UO:" prefix is taken as PSI-MS.
    return term.accession.substr(0, 3) == "UO:" ? "UO" : "MS";
}

// The vocabulary's own texts, which need no escaping.
template <typename Xml>
Xml& openParam(Xml& xml, const Term& term)
{
    // Leaves the start tag open, so callers can add value and unit attributes before closing it
    // with empty().
    return xml.open("cvParam")
        .markup(" cvRef=\"")
        .markup(cvRef(term))
        .markup("\" accession=\"")
        .markup(term.accession)
        .markup("\" name=\"")
        .markup(term.name)
        .markup("\"");
}

template <typename Xml>
void unitAttributes(Xml& xml, const Term& unit)
{
    xml.markup(" unitCvRef=\"")
        .markup(cvRef(unit))
        .markup("\" unitAccession=\"")
        .markup(unit.accession)
        .markup("\" unitName=\"")
        .markup(unit.name)
        .markup("\"");
}

template <typename Xml>
void param(Xml& xml, const Term& term)
{
    // Terms that carry no value get an empty value attribute.
    openParam(xml, term).markup(" value=\"\"").empty();
}

template <typename Xml>
void textParam(Xml& xml, const Term& term, std::string_view value)
{
    // The value goes through attribute(), unlike the term's own texts, which are written as raw
    // markup.
    openParam(xml, term).attribute("value", value).empty();
}

template <typename Xml, typename Value>
void valueParam(Xml& xml, const Term& term, Value value, const Term* unit = nullptr)
{
    openParam(xml, term);
    // Floating values of any width are widened to double and share one attribute overload; other
    // types go to the overload of their own type.
    if constexpr (std::is_floating_point_v<Value>)
        xml.attribute("value", static_cast<double>(value));
    else
        xml.attribute("value", value);
    if (unit)
        unitAttributes(xml, *unit);
    xml.empty();
}

template <typename Xml>
void nativeIdAttribute(Xml& xml, std::string_view name, std::int32_t scanNumber)
{
    // Writes the attribute piece by piece, so the prefix and the number are never joined into one
    // string.
    xml.startAttribute(name).markup(kNativeIdPrefix).integer(scanNumber).endAttribute();
}

template <typename Xml>
void writeIsolationWindow(Xml& xml, std::string_view element, const IsolationWindow& window,
                          std::optional<std::int32_t> msLevel = std::nullopt)
{
    // Serves precursors, SRM precursors and SRM products alike; the offsets are distances from the
    // target, not bounds.
    xml.open(element).children();
    valueParam(xml, psims::kIsolationTarget, window.targetMz, &psims::kMz);
    valueParam(xml, psims::kIsolationLowerOffset, window.lowerOffset, &psims::kMz);
    valueParam(xml, psims::kIsolationUpperOffset, window.upperOffset, &psims::kMz);
    // The level the ions were isolated from, as the established converters
    // say it: what tells the stages of an MS3 scan apart.
    if (msLevel)
        xml.open("userParam").attribute("name", "ms level").attribute("value", *msLevel).empty();
    xml.close(element);
}

// The primary step's energy as the collision energy, a supplemental step's
// as the supplemental collision energy, as the instrument reports them.
template <typename Xml>
void writeActivation(Xml& xml, const std::vector<ActivationStep>& steps)
{
    xml.open("activation").children();
    // Two passes, method terms first and energies after: steps of CID at 35 and supplemental CID
    // at 20 give two method terms, then collision energy 35 and supplemental collision energy 20.
    for (const ActivationStep& step : steps)
        param(xml, psims::activationTerm(step.method));
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].collisionEnergy)
            valueParam(xml, k == 0 ? psims::kCollisionEnergy : psims::kSupplementalCollisionEnergy,
                       *steps[k].collisionEnergy, &psims::kElectronvolt);
    xml.close("activation");
}

template <typename Xml>
void writePrecursor(Xml& xml, const PrecursorDescription& precursor)
{
    xml.open("precursor");
    // spectrumRef must be added while the start tag is still open, before children() ends it.
    if (precursor.parentScan)
        nativeIdAttribute(xml, "spectrumRef", *precursor.parentScan);
    xml.children();
    if (precursor.isolation)
        writeIsolationWindow(xml, "isolationWindow", *precursor.isolation, precursor.msLevel);
    // One selected ion per precursor, so the count is fixed at 1.
    xml.open("selectedIonList").attribute("count", 1).children();
    xml.open("selectedIon").children();
    valueParam(xml, psims::kSelectedIonMz, precursor.selectedMz, &psims::kMz);
    if (precursor.charge)
        valueParam(xml, psims::kChargeState, *precursor.charge);
    if (precursor.intensity)
        valueParam(xml, psims::kPeakIntensity, *precursor.intensity, &psims::kDetectorCounts);
    xml.close("selectedIon");
    xml.close("selectedIonList");
    writeActivation(xml, precursor.activation);
    xml.close("precursor");
}

template <typename Xml>
void writePolarity(Xml& xml, Polarity polarity)
{
    // Any other polarity writes no term.
    if (polarity == Polarity::Positive)
        param(xml, psims::kPositiveScan);
    else if (polarity == Polarity::Negative)
        param(xml, psims::kNegativeScan);
}

// The start of a binaryDataArray up to its <binary>: the data type, the
// compression and the array's own term, with its unit where it has one.
template <typename Xml>
void openTypedBinaryArray(Xml& xml, std::size_t encodedLength, const Term& dataType, bool zlib,
                          const Term& arrayTerm, const Term* unit)
{
    // encodedLength is the length of the base64 text, which the caller knows before the text is
    // written.
    xml.open("binaryDataArray").attribute("encodedLength", encodedLength).children();
    param(xml, dataType);
    param(xml, zlib ? psims::kZlibCompression : psims::kNoCompression);
    // The array term takes an empty value and then its unit, if any, in one element.
    openParam(xml, arrayTerm).markup(" value=\"\"");
    if (unit)
        unitAttributes(xml, *unit);
    xml.empty();
    xml.open("binary").text();
}

template <typename Xml>
void openBinaryArray(Xml& xml, std::size_t encodedLength, int precision, bool zlib,
                     const Term& arrayTerm, const Term& unit)
{
    // Only precision 32 selects float32; any other precision is labelled float64.
    openTypedBinaryArray(xml, encodedLength, precision == 32 ? psims::kFloat32 : psims::kFloat64,
                         zlib, arrayTerm, &unit);
}

template <typename Xml>
void closeBinaryArray(Xml& xml)
{
    xml.close("binary");
    xml.close("binaryDataArray");
}

// The id of the instrument configuration of the analyzer (the first one's
// for an analyzer the run does not list).
std::string configurationRef(const std::vector<MassAnalyzer>& configurations, MassAnalyzer analyzer)
{
    // find returns the first match, so the run's first analyzer always maps to "IC1". With
    // analyzers [Orbitrap, ion trap], an ion-trap scan gets "IC2" and an Unknown one "IC1".
    const auto found = std::find(configurations.begin(), configurations.end(), analyzer);
    const std::size_t index = found == configurations.end()
        ? 0
        : static_cast<std::size_t>(found - configurations.begin());
    return "IC" + std::to_string(index + 1);
}

} // namespace

// xml_ writes through sink_, so the sink's byte offsets are positions in the XML.
MzMlWriter::MzMlWriter(const std::string& utf8Path, bool gzip)
    : sink_(utf8Path, gzip), xml_(sink_, mzmlIndentation)
{
}

void MzMlWriter::begin(const RunDescription& run, std::size_t spectrumCount)
{
    // The writer's own array encoder serves only the chromatograms; spectrumEncoder_ holds another
    // one for writeSpectrum.
    binary_ = run.binary;
    encoder_ = std::make_unique<ArrayEncoder>(binary_.zlib);
    spectrumEncoder_ = std::make_unique<MzMlSpectrumEncoder>(run);
    configurations_ = run.instrument.analyzers;
    spectra_.announce(spectrumCount);
    writeHeader(run);

    // The default configuration is always IC1: the front analyzer is found at index 0, and an
    // empty list maps Unknown to index 0 too.
    xml_.open("run")
        .attribute("id", xmlName(run.id))
        .attribute("defaultInstrumentConfigurationRef",
                   configurationRef(configurations_,
                                    configurations_.empty() ? MassAnalyzer::Unknown
                                                            : configurations_.front()))
        .attribute("defaultSourceFileRef", kSourceFileId);
    if (run.startTimeStamp)
        xml_.attribute("startTimeStamp", *run.startTimeStamp);
    // run and spectrumList stay open for the spectra. Because the mzML tag is plain markup, the
    // open elements are indexedmzML, run and spectrumList, the three that appendSpectrum requires.
    xml_.children();
    xml_.open("spectrumList")
        .attribute("count", spectrumCount)
        .attribute("defaultDataProcessingRef", kDataProcessingId)
        .children();
}

void MzMlWriter::writeHeader(const RunDescription& run)
{
    xml_.markup("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    xml_.open("indexedmzML")
        .markup(" xmlns=\"http://psi.hupo.org/ms/mzml\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
                "http://psidev.info/files/ms/mzML/xsd/mzML1.1.2_idx.xsd\"")
        .children();
    // The mzML element stands level with its wrapper's children, so its
    // tags, attributes included, are markup rather than a level of their own.
    xml_.markup("<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
                "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
                "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" id=\"")
        .escaped(xmlName(run.id))
        .markup("\" version=\"1.1.0\">\n");
    // Two vocabularies, matching the two values cvRef() produces.
    xml_.open("cvList").attribute("count", 2).children();
    xml_.open("cv")
        .attribute("id", "MS")
        .attribute("fullName", "Proteomics Standards Initiative Mass Spectrometry Ontology")
        .attribute("version", "4.1.28")
        .attribute("URI", "https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo")
        .empty();
    xml_.open("cv")
        .attribute("id", "UO")
        .attribute("fullName", "Unit Ontology")
        .attribute("version", "09:04:2014")
        .attribute("URI",
                   "https://raw.githubusercontent.com/bio-ontology-research-group/"
                   "unit-ontology/master/unit.obo")
        .empty();
    xml_.close("cvList");
    // The header sections follow the cvList in this order, and each writer opens and closes its
    // own elements.
    writeFileDescription(run);
    writeParamGroupAndSoftware(run);
    writeInstrumentConfigurations(run);
    writeDataProcessing(run);
}

void MzMlWriter::writeFileDescription(const RunDescription& run)
{
    xml_.open("fileDescription").children();
    xml_.open("fileContent").children();
    // One content term for each spectrum type the run holds.
    for (const SpectrumType type : run.spectrumTypes)
        param(xml_, psims::spectrumTypeTerm(type));
    // Every document holds the TIC, so a run without spectra names content too.
    param(xml_, psims::kTicChromatogram);
    // The vocabulary's mapping rules allow one representation here: a run
    // of both kinds names neither, and each spectrum says its own.
    if (run.hasCentroidSpectra != run.hasProfileSpectra)
        param(xml_, run.hasCentroidSpectra ? psims::kCentroidSpectrum : psims::kProfileSpectrum);
    xml_.close("fileContent");
    xml_.open("sourceFileList").attribute("count", 1).children();
    xml_.open("sourceFile")
        .attribute("id", kSourceFileId)
        .attribute("name", run.source.name)
        .attribute("location", run.source.location)
        .children();
    // Names the native id format of the kNativeIdPrefix ids and the file type, then the source's
    // SHA-1 as run.source gives it.
    param(xml_, psims::kThermoNativeIdFormat);
    param(xml_, psims::kThermoRawFormat);
    textParam(xml_, psims::kSha1, run.source.sha1);
    xml_.close("sourceFile");
    xml_.close("sourceFileList");
    xml_.close("fileDescription");
}

void MzMlWriter::writeParamGroupAndSoftware(const RunDescription& run)
{
    xml_.open("referenceableParamGroupList").attribute("count", 1).children();
    xml_.open("referenceableParamGroup").attribute("id", kParamGroupId).children();
    const InstrumentDescription& instrument = run.instrument;
    // nullopt both for a run without a model and for a model that instrumentModelTerm does not
    // list.
    const std::optional<Term> model =
        instrument.model ? psims::instrumentModelTerm(*instrument.model) : std::nullopt;
    // The vocabulary's mapping rules take the generic model term without a
    // value: a model it does not list is named in a user parameter, which
    // the schema places after every cvParam.
    param(xml_, model ? *model : psims::kThermoInstrumentModel);
    if (instrument.serialNumber)
        textParam(xml_, psims::kInstrumentSerialNumber, *instrument.serialNumber);
    // The user parameter appears only when a model is known but has no term.
    if (!model && instrument.model)
        xml_.open("userParam")
            .attribute("name", kInstrumentModelUserParam)
            .attribute("type", "xsd:string")
            .attribute("value", *instrument.model)
            .empty();
    xml_.close("referenceableParamGroup");
    xml_.close("referenceableParamGroupList");

    const bool hasAcquisitionSoftware = instrument.softwareVersion.has_value();
    // The count uses the same test as the software element below, so it is 2 exactly when an
    // acquisition software version is known.
    xml_.open("softwareList").attribute("count", hasAcquisitionSoftware ? 2 : 1).children();
    if (hasAcquisitionSoftware) {
        xml_.open("software")
            .attribute("id", kAcquisitionSoftwareId)
            .attribute("version", *instrument.softwareVersion)
            .children();
        param(xml_, psims::kXcalibur);
        xml_.close("software");
    }
    xml_.open("software")
        .attribute("id", kSoftwareId)
        .attribute("version", run.softwareVersion)
        .children();
    // The converter's software entry is always listed, because every processingMethod refers to
    // kSoftwareId.
    textParam(xml_, psims::kCustomSoftware, "Corvane");
    xml_.close("software");
    xml_.close("softwareList");
}

void MzMlWriter::writeInstrumentConfigurations(const RunDescription& run)
{
    const InstrumentDescription& instrument = run.instrument;
    // At least one configuration, so a run listing no analyzer still defines "IC1", the id the run
    // element refers to.
    const std::size_t count = std::max<std::size_t>(1, configurations_.size());
    xml_.open("instrumentConfigurationList").attribute("count", count).children();
    for (std::size_t i = 0; i < count; ++i) {
        const MassAnalyzer analyzer =
            i < configurations_.size() ? configurations_[i] : MassAnalyzer::Unknown;
        xml_.open("instrumentConfiguration")
            .attribute("id", configurationRef(configurations_, analyzer))
            .children();
        xml_.open("referenceableParamGroupRef").attribute("ref", kParamGroupId).empty();
        // A component list names source, analyzer and detector; without the
        // source or the analyzer it would claim what the file does not say.
        if (analyzer != MassAnalyzer::Unknown && instrument.source != IonSource::Unknown) {
            xml_.open("componentList").attribute("count", 3).children();
            // The detector term is derived from the analyzer, as detectorTerm gives it.
            const std::pair<const char*, Term> components[] = {
                {"source", psims::ionSourceTerm(instrument.source)},
                {"analyzer", psims::analyzerTerm(analyzer)},
                {"detector", psims::detectorTerm(analyzer)},
            };
            // Orders 1 to 3 follow the array: source, analyzer, detector.
            for (std::size_t order = 0; order < std::size(components); ++order) {
                const auto& [element, term] = components[order];
                xml_.open(element).attribute("order", order + 1).children();
                param(xml_, term);
                xml_.close(element);
            }
            xml_.close("componentList");
        }
        // Refers to the acquisition software only when softwareList defined it.
        if (instrument.softwareVersion)
            xml_.open("softwareRef").attribute("ref", kAcquisitionSoftwareId).empty();
        xml_.close("instrumentConfiguration");
    }
    xml_.close("instrumentConfigurationList");
}

void MzMlWriter::writeDataProcessing(const RunDescription& run)
{
    xml_.open("dataProcessingList").attribute("count", 1).children();
    xml_.open("dataProcessing").attribute("id", kDataProcessingId).children();
    // Orders count from 0: conversion is 0, and peak picking, when the run had it, is 1.
    const auto method = [&](int order, const Term& term) {
        xml_.open("processingMethod")
            .attribute("order", order)
            .attribute("softwareRef", kSoftwareId)
            .children();
        param(xml_, term);
        xml_.close("processingMethod");
    };
    method(0, psims::kConversionToMzml);
    if (run.peakPicking)
        method(1, psims::kPeakPicking);
    xml_.close("dataProcessing");
    xml_.close("dataProcessingList");
}

// Holds its own ArrayEncoder with the run's zlib choice, apart from the writer's.
MzMlSpectrumEncoder::MzMlSpectrumEncoder(const RunDescription& run)
    : binary_(run.binary), encoder_(run.binary.zlib), configurations_(run.instrument.analyzers)
{
}

void MzMlSpectrumEncoder::encode(const SpectrumDescription& spectrum, std::size_t index,
                                 EncodedSpectra& out)
{
    TextBuffer& text = out.text;
    EncodedSpectrum entry = recordOf(spectrum, index, text);

    // kSpectrumDepth indents the fragment the way children of spectrumList stand once the block is
    // appended.
    FragmentXmlWriter xml(text, mzmlIndentation, kSpectrumDepth);
    // Measured before the element opens, elementStart is the <spectrum> tag's distance from the
    // block's beginning; appendSpectrum adds the sink's offset to it.
    entry.elementStart = xml.nextElementOffset() - entry.begin;
    // index is the spectrum's position in the document, which appendSpectrum checks against the
    // next expected one.
    xml.open("spectrum").attribute("index", index);
    nativeIdAttribute(xml, "id", spectrum.scanNumber);
    // defaultArrayLength counts the m/z values.
    xml.attribute("defaultArrayLength", spectrum.peaks.mz.size()).children();
    valueParam(xml, psims::kMsLevel, spectrum.msLevel);
    param(xml, psims::spectrumTypeTerm(spectrum.type));
    if (spectrum.mode == ScanMode::Zoom)
        param(xml, psims::kZoomScan);
    writePolarity(xml, spectrum.polarity);
    // Each spectrum names its own representation, which the file description does only for runs of
    // one kind.
    param(xml, spectrum.centroided ? psims::kCentroidSpectrum : psims::kProfileSpectrum);
    if (spectrum.basePeakMz)
        valueParam(xml, psims::kBasePeakMz, *spectrum.basePeakMz, &psims::kMz);
    if (spectrum.basePeakIntensity)
        valueParam(xml, psims::kBasePeakIntensity, *spectrum.basePeakIntensity,
                   &psims::kDetectorCounts);
    if (spectrum.totalIonCurrent)
        valueParam(xml, psims::kTotalIonCurrent, *spectrum.totalIonCurrent);
    if (spectrum.lowestMz)
        valueParam(xml, psims::kLowestObservedMz, *spectrum.lowestMz, &psims::kMz);
    if (spectrum.highestMz)
        valueParam(xml, psims::kHighestObservedMz, *spectrum.highestMz, &psims::kMz);
    writeScanList(xml, spectrum);

    // precursorList is written only for spectra with precursors, in their stored order.
    if (!spectrum.precursors.empty()) {
        xml.open("precursorList").attribute("count", spectrum.precursors.size()).children();
        for (const PrecursorDescription& precursor : spectrum.precursors)
            writePrecursor(xml, precursor);
        xml.close("precursorList");
    }

    // The count must match what writeCentroidArrays writes, and both use centroidArraysOf and
    // hasCharges: matching noise and baseline, empty resolution and matching charges give 2 + 2 +
    // 1 = 5.
    xml.open("binaryDataArrayList")
        .attribute("count", 2 + centroidArrayCount(spectrum.peaks))
        .children();
    writeBinaryArray(xml, spectrum.peaks.mz, binary_.mzPrecision, psims::kMzArray, psims::kMz);
    writeBinaryArray(xml, spectrum.peaks.intensity, binary_.intensityPrecision,
                     psims::kIntensityArray, psims::kDetectorCounts);
    writeCentroidArrays(xml, spectrum.peaks);
    xml.close("binaryDataArrayList");
    xml.close("spectrum");
    entry.end = text.offset();
    out.spectra.push_back(entry);
}

void MzMlSpectrumEncoder::writeScanList(FragmentXmlWriter& xml, const SpectrumDescription& spectrum)
{
    xml.open("scanList").attribute("count", 1).children();
    param(xml, psims::kNoCombination);
    xml.open("scan");
    // With one configuration or none, the run's default reference already applies.
    if (configurations_.size() > 1)
        xml.attribute("instrumentConfigurationRef",
                      configurationRef(configurations_, spectrum.analyzer));
    xml.children();
    valueParam(xml, psims::kScanStartTime, spectrum.startTimeMinutes, &psims::kMinute);
    if (spectrum.filterString)
        textParam(xml, psims::kFilterString, *spectrum.filterString);
    // A scan attribute, though one established converter writes it at
    // spectrum level: the mapping rules allow it only here.
    if (spectrum.compensationVoltage)
        valueParam(xml, psims::kFaimsCompensationVoltage, *spectrum.compensationVoltage);
    if (spectrum.injectionTimeMs)
        valueParam(xml, psims::kIonInjectionTime, *spectrum.injectionTimeMs, &psims::kMillisecond);
    // The vocabulary's "offset voltage" is a source attribute, which the
    // mapping rules do not allow in a scan: the scan's in-source CID voltage
    // goes in a user parameter of that name.
    if (spectrum.sourceOffsetVoltage) {
        xml.open("userParam")
            .attribute("name", psims::kOffsetVoltage.name)
            .attribute("type", "xsd:double")
            .attribute("value", *spectrum.sourceOffsetVoltage);
        unitAttributes(xml, psims::kVolt);
        xml.empty();
    }
    // The window list is left out when the spectrum has no windows.
    if (!spectrum.scanWindows.empty()) {
        xml.open("scanWindowList").attribute("count", spectrum.scanWindows.size()).children();
        for (const MzRange& window : spectrum.scanWindows) {
            xml.open("scanWindow").children();
            valueParam(xml, psims::kScanWindowLowerLimit, window.low, &psims::kMz);
            valueParam(xml, psims::kScanWindowUpperLimit, window.high, &psims::kMz);
            xml.close("scanWindow");
        }
        xml.close("scanWindowList");
    }
    xml.close("scan");
    xml.close("scanList");
}

// The instrument's values of each centroid, beside m/z and intensity: the
// arrays the peaks carry, each as long as the m/z array. Noise, baseline and
// resolution are the instrument's floats, exact at 32 bits, without a unit
// (the mapping rules allow none on these terms); charges are
// integers, as the vocabulary types the charge array.
std::vector<MzMlSpectrumEncoder::CentroidArray>
MzMlSpectrumEncoder::centroidArraysOf(const PeakArrays& peaks)
{
    std::vector<CentroidArray> arrays;
    const auto add = [&](const std::vector<double>& values, const Term& term, const Term* unit) {
        // An array is skipped when it is empty or not as long as the m/z array, for instance 10
        // noise values for 12 peaks.
        if (!values.empty() && values.size() == peaks.mz.size())
            arrays.push_back({&values, term, unit});
    };
    add(peaks.noise, psims::kNoiseArray, nullptr);
    add(peaks.baseline, psims::kBaselineArray, nullptr);
    add(peaks.resolution, psims::kResolutionArray, nullptr);
    return arrays;
}

bool MzMlSpectrumEncoder::hasCharges(const PeakArrays& peaks)
{
    // The same length test the float arrays get.
    return !peaks.charge.empty() && peaks.charge.size() == peaks.mz.size();
}

std::size_t MzMlSpectrumEncoder::centroidArrayCount(const PeakArrays& peaks)
{
    return centroidArraysOf(peaks).size() + (hasCharges(peaks) ? 1 : 0);
}

void MzMlSpectrumEncoder::writeCentroidArrays(FragmentXmlWriter& xml, const PeakArrays& peaks)
{
    // The centroid arrays always go out as float32, whatever precision the options set for m/z and
    // intensity.
    constexpr int kInstrumentFloat = 32;
    for (const CentroidArray& array : centroidArraysOf(peaks)) {
        const ByteSpan bytes =
            encoder_.encode(*array.values, kInstrumentFloat, ByteOrder::LittleEndian);
        // encodedLength is the base64 length of the bytes the encoder returns, compressed or not.
        openTypedBinaryArray(xml, base64::encodedLength(bytes.size), psims::kFloat32, binary_.zlib,
                             array.term, array.unit);
        xml.base64(bytes);
        closeBinaryArray(xml);
    }
    if (hasCharges(peaks)) {
        const ByteSpan bytes = encoder_.encodeIntegers(peaks.charge, ByteOrder::LittleEndian);
        openTypedBinaryArray(xml, base64::encodedLength(bytes.size), psims::kInt32, binary_.zlib,
                             psims::kChargeArray, nullptr);
        xml.base64(bytes);
        closeBinaryArray(xml);
    }
}

void MzMlSpectrumEncoder::writeBinaryArray(FragmentXmlWriter& xml,
                                           const std::vector<double>& values, int precision,
                                           const Term& arrayTerm, const Term& unit)
{
    // Always little-endian, the byte order every array of the document uses.
    const ByteSpan bytes = encoder_.encode(values, precision, ByteOrder::LittleEndian);
    openBinaryArray(xml, base64::encodedLength(bytes.size), precision, binary_.zlib, arrayTerm,
                    unit);
    xml.base64(bytes);
    closeBinaryArray(xml);
}

void MzMlWriter::writeSpectrum(const SpectrumDescription& spectrum)
{
    scratch_.clear();
    // Indexes by spectra_.written(), so appendSpectrum's order check passes for spectra encoded
    // here.
    spectrumEncoder_->encode(spectrum, spectra_.written(), scratch_);
    appendSpectrum(scratch_, 0);
}

void MzMlWriter::appendSpectrum(const EncodedSpectra& encoded, std::size_t which)
{
    const EncodedSpectrum& spectrum = encoded.spectra.at(which);
    // This depth and the three open elements (indexedmzML, run, spectrumList) hold only between
    // begin and end.
    if (xml_.depth() != MzMlSpectrumEncoder::kSpectrumDepth || xml_.openElements() != 3)
        throw std::logic_error("mzML writer: a spectrum appended outside the spectrum list");
    if (spectra_.next() != spectrum.index)
        throw std::logic_error("mzML writer: spectrum " + std::to_string(spectrum.index)
                               + " appended out of order");
    // The point feeds the TIC and base peak chromatograms that end() writes.
    tic_.push({spectrum.startTimeMinutes, spectrum.totalIonCurrent, spectrum.basePeakIntensity});
    // The offset is absolute and is taken before the append moves the sink on: a sink at 5000 and
    // an elementStart of 4 give 5004, the tag itself rather than any indentation before it.
    spectrumOffsets_.push({sink_.offset() + spectrum.elementStart, spectrum.scanNumber});
    appendText(sink_, encoded.text.view(spectrum.begin, spectrum.end));
}

// Times and summed currents as doubles: they are computed values, not
// stored floats, and a float would round them. Uncompressed, the array goes
// out in pieces as the values come; compressed, its length is known only
// once the whole array is.
template <typename ForEachValue>
void MzMlWriter::writeChromatogramArray(std::size_t count, ForEachValue&& forEachValue,
                                        const Term& arrayTerm, const Term& unit)
{
    constexpr int kPrecision = 64;
    piece_.clear();
    if (binary_.zlib) {
        forEachValue([&](double value) { piece_.push_back(value); });
        const ByteSpan bytes = encoder_->encode(piece_, kPrecision, ByteOrder::LittleEndian);
        openBinaryArray(xml_, base64::encodedLength(bytes.size), kPrecision, true, arrayTerm, unit);
        xml_.base64(bytes);
        closeBinaryArray(xml_);
        return;
    }
    // Uncompressed, the length follows from the count: 1000 points are 8000 bytes. count must
    // equal the number of values forEachValue yields.
    openBinaryArray(xml_, base64::encodedLength(count * sizeof(double)), kPrecision, false,
                    arrayTerm, unit);
    const auto encodePiece = [&] {
        xml_.base64(encoder_->encode(piece_, kPrecision, ByteOrder::LittleEndian));
        piece_.clear();
    };
    forEachValue([&](double value) {
        piece_.push_back(value);
        // 3072 doubles are 24576 bytes, a multiple of 3, so each full piece encodes to whole
        // base64 groups and only the last piece may end in a partial group.
        if (piece_.size() == kChromatogramPiece)
            encodePiece();
    });
    // Encodes the remainder, which is empty when the count is a multiple of the piece size.
    encodePiece();
    closeBinaryArray(xml_);
}

// forEachPoint(visit) calls visit(minutes, intensity) for every point.
template <typename Params, typename ForEachPoint>
void MzMlWriter::writeChromatogram(const std::string& id, std::size_t points, Params&& params,
                                   ForEachPoint&& forEachPoint)
{
    // Recorded before the element opens, so the index points at the start tag; the index attribute
    // is the chromatogram's position, counted from 0.
    chromatogramOffsets_.emplace_back(id, xml_.nextElementOffset());
    xml_.open("chromatogram")
        .attribute("index", chromatogramOffsets_.size() - 1)
        .attribute("id", id)
        .attribute("defaultArrayLength", points)
        .children();
    // params writes the chromatogram's cvParams and, for SRM, its precursor and product, all
    // before the arrays.
    params();
    xml_.open("binaryDataArrayList").attribute("count", 2).children();
    // forEachPoint runs once per array, first for times and then for intensities.
    writeChromatogramArray(
        points,
        [&](auto&& visit) { forEachPoint([&](double minutes, double) { visit(minutes); }); },
        psims::kTimeArray, psims::kMinute);
    writeChromatogramArray(
        points,
        [&](auto&& visit) { forEachPoint([&](double, double intensity) { visit(intensity); }); },
        psims::kIntensityArray, psims::kDetectorCounts);
    xml_.close("binaryDataArrayList");
    xml_.close("chromatogram");
}

void MzMlWriter::end(const std::vector<TransitionTrace>& transitions)
{
    spectra_.checkAllWritten();
    xml_.close("spectrumList");
    // The TIC and base peak chromatograms are always written, so the count is 2 plus the number of
    // transitions.
    xml_.open("chromatogramList")
        .attribute("count", 2 + transitions.size())
        .attribute("defaultDataProcessingRef", kDataProcessingId)
        .children();

    writeChromatogram(
        kTicId, tic_.size(), [&] { param(xml_, psims::kTicChromatogram); },
        [&](auto&& visit) {
            tic_.forEach([&](const TicPoint& point) { visit(point.minutes, point.intensity); });
        });
    // The same points as the TIC, with each spectrum's base peak intensity in place of its
    // current.
    writeChromatogram(
        kBasePeakId, tic_.size(), [&] { param(xml_, psims::kBasePeakChromatogram); },
        [&](auto&& visit) {
            tic_.forEach(
                [&](const TicPoint& point) { visit(point.minutes, point.basePeakIntensity); });
        });

    for (const TransitionTrace& transition : transitions) {
        // The product's centre names it: a product range of 300.1 to 300.3 gives Q3 at 300.2 with
        // offsets of 0.1 on each side.
        const double centre = (transition.product.low + transition.product.high) / 2;
        const std::string id =
            "SRM SIC Q1=" + formatNumber(transition.precursorMz) + " Q3=" + formatNumber(centre);
        const auto params = [&] {
            param(xml_, psims::kSrmChromatogram);
            writePolarity(xml_, transition.polarity);
            xml_.open("precursor").children();
            // Without a stored precursor isolation window, the window is the precursor m/z with
            // zero offsets.
            writeIsolationWindow(xml_, "isolationWindow",
                                 transition.precursorIsolation.value_or(
                                     IsolationWindow{transition.precursorMz, 0.0, 0.0}));
            // The vocabulary's mapping rules name no terms for a
            // chromatogram's activation (the collision of an SRM transition
            // goes without saying).
            xml_.open("activation").empty();
            xml_.close("precursor");
            xml_.open("product").children();
            writeIsolationWindow(
                xml_, "isolationWindow",
                {centre, centre - transition.product.low, transition.product.high - centre});
            xml_.close("product");
        };
        // Times and intensities pair by position, and the longer array's extra values are not
        // written.
        const std::size_t points =
            std::min(transition.timesMinutes.size(), transition.intensities.size());
        writeChromatogram(id, points, params, [&](auto&& visit) {
            for (std::size_t i = 0; i < points; ++i)
                visit(transition.timesMinutes[i], transition.intensities[i]);
        });
    }

    xml_.close("chromatogramList");
    xml_.close("run");
    // Closes the mzML element that writeHeader opened as markup.
    xml_.markup("</mzML>\n");
    writeIndex();
}

void MzMlWriter::writeIndex()
{
    // Taken before indexList opens; this is the position passed to writeIndexOffsetAndChecksum.
    const std::uint64_t indexListOffset = xml_.nextElementOffset();
    // An index holds at least one offset: a run without spectra indexes
    // only its chromatograms (the TIC is always there).
    const bool indexSpectra = spectrumOffsets_.size() > 0;
    xml_.open("indexList").attribute("count", indexSpectra ? 2 : 1).children();
    if (indexSpectra) {
        xml_.open("index").attribute("name", "spectrum").children();
        spectrumOffsets_.forEach([&](const SpectrumOffset& entry) {
            xml_.open("offset");
            nativeIdAttribute(xml_, "idRef", entry.scanNumber);
            xml_.text();
            xml_.integer(entry.offset).close("offset");
        });
        xml_.close("index");
    }
    xml_.open("index").attribute("name", "chromatogram").children();
    // Chromatograms come in the order they were written, each id with its start tag's offset.
    for (const auto& [id, offset] : chromatogramOffsets_) {
        xml_.open("offset").attribute("idRef", id).text();
        xml_.integer(offset).close("offset");
    }
    xml_.close("index");
    xml_.close("indexList");
    writeIndexOffsetAndChecksum(xml_, "indexListOffset", indexListOffset, "fileChecksum",
                                "indexedmzML");
}

} // namespace corvane
