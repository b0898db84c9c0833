#include "conversion/standardconversion.h"

#include "conversion/orderedpipeline.h"
#include "conversion/pathtext.h"
#include "conversion/vocabularymapping.h"
#include "mgf/mgfwriter.h"
#include "mzml/mzmlwriter.h"
#include "mzxml/indexedmzxmlwriter.h"
#include "rawfile/ioncurrent.h"
#include "rawfile/mslevel.h"
#include "rawfile/precursorintensity.h"
#include "rawfile/precursors.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanselection.h"
#include "rawfile/srmtransitions.h"
#include "rawfile/ticks.h"
#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"
#include "spectrum/floatnarrowing.h"
#include "spectrum/pickedpeaks.h"
#include "standardoutput/numberformat.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace corvane {
namespace {

using rawfile::msLevelOf;
using rawfile::RawFile;
using rawfile::realTrailerValue;
using rawfile::ScanEvent;
using rawfile::trailer::kInjectionTimeLabel;

// The reader's isolation window (rawfile::isolationWindowOf) as the
// writers' description of it.
std::optional<IsolationWindow> isolationOf(const std::optional<rawfile::IsolationWindow>& window)
{
    if (!window)
        return std::nullopt;
    return IsolationWindow{window->targetMz, window->lowerOffset, window->upperOffset};
}

// .NET ticks (100 ns since 0001-01-01 UTC) as xs:dateTime in UTC, the
// fraction of a second to the tick; nullopt for ticks outside years 1..9999.
std::optional<std::string> dateTimeOfTicks(std::int64_t ticks)
{
    constexpr std::int64_t kMaxTicks = 3'155'378'975'999'999'999; // 9999-12-31T23:59:59.9999999
    if (ticks <= 0 || ticks > kMaxTicks)
        return std::nullopt;
    return rawfile::isoDateTimeOfTicks(ticks, rawfile::TickFraction::Trimmed);
}

std::optional<std::string> unlessEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// What the conversion learns of the run before writing: the document's
// header lists the kinds of spectra and the time range of the spectra it
// holds; the MS orders are counted over the whole run. The scans selected
// and every scan's MS level are what the threads that describe spectra
// share, read-only: which scans they describe, and which scans a precursor
// may name as its parent.
struct RunSurvey {
    std::int32_t firstScan = 0;
    std::vector<bool> selected; // by scan - firstScan
    rawfile::ScanLevelHistory levels;

    std::vector<SpectrumType> types;
    bool anyProfile = false;  // profile scans written as profiles
    bool anyPicked = false;   // profile scans written as centroids
    bool anyCentroid = false; // centroid scans
    std::optional<double> startMinutes;
    std::optional<double> endMinutes;
    std::size_t scanCount = 0;
    std::vector<MassAnalyzer> analyzers;   // first use first
    IonSource source = IonSource::Unknown; // the first scan's that names one
    std::map<std::int32_t, std::uint64_t> scansPerMsOrder;

    bool isSelected(std::int32_t scan) const
    {
        return selected[static_cast<std::size_t>(std::int64_t{scan} - firstScan)];
    }
};

template <typename Visit>
void forEachScan(const ScanRange& range, Visit&& visit)
{
    if (range.empty())
        return;
    // Stops at last itself, so a run ending at the largest number does not overflow.
    for (std::int32_t scan = range.first;; ++scan) {
        visit(scan);
        if (scan == range.last)
            break;
    }
}

template <typename Value>
void addOnce(std::vector<Value>& values, Value value)
{
    if (std::find(values.begin(), values.end(), value) == values.end())
        values.push_back(value);
}

RunSurvey surveyRun(const RawFile& raw, const ScanRange& range, const InstrumentKind& kind,
                    const StandardOptions& options, const rawfile::ScanSelection& selection)
{
    RunSurvey survey;
    survey.firstScan = range.first;
    if (!range.empty())
        survey.selected.resize(
            static_cast<std::size_t>(std::int64_t{range.last} - range.first + 1));
    // The survey reads what the preamble holds, unless the selection asks
    // for more: the threads that describe the selected scans decode each
    // one's whole event, once.
    const bool wholeEvents = rawfile::needsWholeEvent(selection);
    forEachScan(range, [&](std::int32_t scan) {
        const ScanEvent event = wholeEvents ? raw.scanEvent(scan) : raw.scanEventPreamble(scan);
        ++survey.scansPerMsOrder[event.msOrderNumber()];
        survey.levels.record(scan, event.msOrderNumber());
        if (!rawfile::isSelected(raw, scan, event, selection))
            return;
        survey.selected[static_cast<std::size_t>(std::int64_t{scan} - range.first)] = true;
        addOnce(survey.types,
                spectrumTypeOf(event.msOrderNumber(),
                               scanModeOf(event.scanType).value_or(ScanMode::Full)));
        if (const std::optional<MassAnalyzer> analyzer = analyzerOf(event.analyzer, kind))
            addOnce(survey.analyzers, *analyzer);
        if (survey.source == IonSource::Unknown)
            survey.source = ionSourceOf(event.ionization).value_or(IonSource::Unknown);
        // The instrument's centroids of a profile scan are peak picking
        // too, as established converters declare their vendor centroiding.
        if (!event.isProfile())
            survey.anyCentroid = true;
        else if (peakSourceFor(options, msLevelOf(event.msOrderNumber())) == PeakSource::Profile)
            survey.anyProfile = true;
        else
            survey.anyPicked = true;
        const double minutes = raw.retentionTime(scan);
        if (!survey.startMinutes)
            survey.startMinutes = minutes;
        survey.endMinutes = minutes;
        ++survey.scanCount;
    });
    return survey;
}

// A file URI for the directory of the path: "file:///dir/sub", with the
// bytes that a URI cannot hold percent-encoded. Exact for a directory whose
// name is not UTF-8: the URI holds its bytes, not text.
std::string directoryUri(const std::filesystem::path& file)
{
    const std::string directory = std::filesystem::absolute(file).parent_path().generic_u8string();
    return (directory.front() == '/' ? "file://" : "file:///") + percentEncoded(directory);
}

// The values in the order given; an array of another length (an absent one)
// stays as it is.
template <typename Value>
void permute(std::vector<Value>& values, const std::vector<std::size_t>& order)
{
    if (values.size() != order.size())
        return;
    std::vector<Value> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order)
        sorted.push_back(values[i]);
    values = std::move(sorted);
}

// Readers of the standard formats take the arrays as ascending in m/z (OpenMS
// sorts them when it reads, search engines search them by bisection), but
// segmented scans and lock-mass peaks can leave the stored order otherwise.
// Equal m/z values keep their stored order; every array of a peak moves with
// its m/z.
void sortByMz(PeakArrays& peaks)
{
    if (std::is_sorted(peaks.mz.begin(), peaks.mz.end()))
        return;
    std::vector<std::size_t> order(peaks.mz.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return peaks.mz[a] < peaks.mz[b]; });
    permute(peaks.mz, order);
    permute(peaks.intensity, order);
    permute(peaks.noise, order);
    permute(peaks.baseline, order);
    permute(peaks.resolution, order);
    permute(peaks.charge, order);
}

// The reader's (m/z, intensity) pairs as the writers' parallel arrays.
void deinterleave(const std::vector<double>& points, PeakArrays& peaks)
{
    const std::size_t count = points.size() / 2;
    peaks.mz.resize(count);
    peaks.intensity.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        peaks.mz[i] = points[2 * i];
        peaks.intensity[i] = points[2 * i + 1];
    }
}

// One point of an SRM transition's trace: the transition, and the summed
// intensity of the scan's peaks in its product window at the scan's time.
struct TransitionPoint {
    double precursorMz = 0;
    std::optional<IsolationWindow> precursorIsolation;
    MzRange product;
    Polarity polarity = Polarity::Unknown;
    double minutes = 0;
    double intensity = 0;
};

// The SRM transitions of a run, each with its trace, in the order they are
// first met: gathered in scan order, by the thread that writes.
class TransitionTraces {
public:
    void add(const TransitionPoint& point)
    {
        const auto key = std::make_tuple(point.precursorMz, point.product.low, point.product.high,
                                         point.polarity);
        auto [found, added] = index_.try_emplace(key, traces_.size());
        if (added)
            traces_.push_back({point.precursorMz,
                               point.precursorIsolation,
                               point.product,
                               point.polarity,
                               {},
                               {}});
        TransitionTrace& trace = traces_[found->second];
        trace.timesMinutes.push_back(point.minutes);
        trace.intensities.push_back(point.intensity);
    }
    const std::vector<TransitionTrace>& traces() const { return traces_; }

private:
    // A transition by precursor m/z, product range and polarity.
    std::map<std::tuple<double, double, double, Polarity>, std::size_t> index_;
    std::vector<TransitionTrace> traces_;
};

// One trace point per transition of the SRM scan: each mass range is one
// product window of the scan's precursor, its intensity the sum of the
// scan's peaks inside it.
void traceTransitions(const ScanEvent& event, const SpectrumDescription& spectrum,
                      std::vector<TransitionPoint>& points)
{
    const PeakArrays& peaks = spectrum.peaks;
    for (const rawfile::SrmTransition& transition : rawfile::srmTransitionsOf(event)) {
        const rawfile::MassRange& range = transition.product;
        points.push_back({transition.precursorMz,
                          isolationOf(rawfile::isolationWindowOf(event.reactions.front())),
                          {range.low, range.high},
                          spectrum.polarity,
                          spectrum.startTimeMinutes,
                          rawfile::srmTransitionIntensity(transition, peaks.mz, peaks.intensity)});
    }
}

// Describes scans of one run as the writers' SpectrumDescription: one per
// thread that describes, on a RawFile of its own. What depends on the scans
// before one (the scans a precursor may refer to) comes from the survey; its
// own state is a cache and reused buffers, so a scan's description is the
// same whichever thread describes it, after whichever scans.
class SpectrumDescriber {
public:
    SpectrumDescriber(const RawFile& raw, const StandardOptions& options, const RunSurvey& survey,
                      const InstrumentKind& kind)
        : raw_(raw),
          options_(options),
          survey_(survey),
          kind_(kind),
          intensities_(raw, pickedProfilePeaks)
    {
    }

    // The selected scan's description; an SRM scan's trace points go to
    // `transitionPoints`.
    SpectrumDescription describeSpectrum(std::int32_t scan,
                                         std::vector<TransitionPoint>& transitionPoints);
    // The values of the scans described since the last call that the
    // document goes without.
    MissingValues takeMissing() { return std::exchange(missing_, MissingValues()); }

private:
    void readPeaks(std::int32_t scan, bool profile, PeakSource source,
                   SpectrumDescription& spectrum);
    bool readCentroidStream(std::int32_t scan, const rawfile::PointRequest& request,
                            PeakArrays& peaks);
    void readPeaksOrTell(std::int32_t scan, bool profile, PeakSource source,
                         SpectrumDescription& spectrum);
    void readStatistics(std::int32_t scan, SpectrumDescription& spectrum) const;
    void summarisePeaks(SpectrumDescription& spectrum) const;
    std::optional<std::string> filterStringOf(std::int32_t scan, const ScanEvent& event);
    void noteUnnamedValues(std::int32_t scan, const ScanEvent& event);
    std::vector<PrecursorDescription> describePrecursors(std::int32_t scan, const ScanEvent& event);

    bool isWritten(std::int32_t scan) const;

    const RawFile& raw_;
    const StandardOptions& options_;
    const RunSurvey& survey_;
    const InstrumentKind kind_;
    rawfile::PrecursorIntensities intensities_;
    MissingValues missing_;
    std::vector<double> points_; // reused between scans
    rawfile::CentroidDetails details_;
    PeakList profile_;
    PeakList centroids_;
};

RunDescription describeRun(const RawFile& raw, const StandardOptions& options,
                           const std::string& inputPath, const rawfile::InstrumentData& instrument,
                           const RunSurvey& survey)
{
    // The path's bytes as the file system gave them (a POSIX name need not
    // be UTF-8; u8path and u8string keep them as they are there). The documents hold text, so a
    // name that is not UTF-8 is written with U+FFFD for each byte sequence that is not: the
    // readers' own sign of text that could not be decoded, which no reader takes for a character of
    // the name. The exact bytes stay in the location URI, percent-encoded, and the run's id is an
    // XML name of ASCII anyway.
    const std::filesystem::path path = std::filesystem::u8path(inputPath);
    RunDescription run;
    run.id = readableText(path.stem().u8string());
    run.source.name = readableText(path.filename().u8string());
    run.source.location = directoryUri(path);
    run.source.uri = run.source.location + (run.source.location.back() == '/' ? "" : "/")
        + percentEncoded(path.filename().u8string());
    run.startTimeStamp = dateTimeOfTicks(raw.creationTicks());
    run.instrument.model =
        unlessEmpty(instrument.model.empty() ? instrument.name : instrument.model);
    run.instrument.serialNumber = unlessEmpty(instrument.serialNumber);
    run.instrument.softwareVersion = unlessEmpty(instrument.softwareVersion);
    run.instrument.source = survey.source;
    run.instrument.analyzers = survey.analyzers;
    run.spectrumTypes = survey.types;
    run.hasCentroidSpectra = survey.anyCentroid || survey.anyPicked;
    run.hasProfileSpectra = survey.anyProfile;
    run.peakPicking = survey.anyPicked;
    run.softwareVersion = CORVANE_VERSION;
    run.startTimeMinutes = survey.startMinutes;
    run.endTimeMinutes = survey.endMinutes;
    run.binary = {options.mzPrecision, options.intensityPrecision, options.zlib};
    return run;
}

SpectrumDescription
SpectrumDescriber::describeSpectrum(std::int32_t scan,
                                    std::vector<TransitionPoint>& transitionPoints)
{
    const ScanEvent event = raw_.scanEvent(scan);
    SpectrumDescription spectrum;
    const std::int32_t msOrder = event.msOrderNumber();
    spectrum.scanNumber = scan;
    spectrum.msLevel = msLevelOf(msOrder);
    spectrum.mode = scanModeOf(event.scanType).value_or(ScanMode::Full);
    spectrum.type = spectrumTypeOf(msOrder, spectrum.mode);
    spectrum.polarity = polarityOf(event.polarity).value_or(Polarity::Unknown);
    spectrum.analyzer = analyzerOf(event.analyzer, kind_).value_or(MassAnalyzer::Unknown);
    spectrum.filterString = filterStringOf(scan, event);
    noteUnnamedValues(scan, event);
    for (const rawfile::MassRange& range : event.massRanges)
        spectrum.scanWindows.push_back({range.low, range.high});
    spectrum.injectionTimeMs = realTrailerValue(raw_, scan, kInjectionTimeLabel);
    spectrum.precursors = describePrecursors(scan, event);
    spectrum.sourceOffsetVoltage = event.sourceFragmentationValue();
    spectrum.compensationVoltage = event.compensationVoltageValue();
    readStatistics(scan, spectrum);
    readPeaksOrTell(scan, event.isProfile(), peakSourceFor(options_, spectrum.msLevel), spectrum);
    sortByMz(spectrum.peaks);
    summarisePeaks(spectrum);
    if (spectrum.mode == ScanMode::Srm)
        traceTransitions(event, spectrum, transitionPoints);
    return spectrum;
}

// The filter text where the reader knows its layout for this scan; a scan
// whose event holds a flag of unknown text goes without one, counted.
std::optional<std::string> SpectrumDescriber::filterStringOf(std::int32_t scan,
                                                             const ScanEvent& event)
{
    try {
        return raw_.filterText(scan, event);
    } catch (const rawfile::UnknownLayout& error) {
        missing_.add(MissingValue::FilterText, scan,
                     std::string("scan event layout not known, first ") + error.what());
        return std::nullopt;
    }
}

// Counts the event's values that the vocabulary mappings (conversion/vocabularymapping.h) turn into
// a default (no term, or collision-induced dissociation, or a full scan) although the event states
// them: codes beyond the format's known values, and known ones the document's vocabulary has no
// term for. "Any", the event saying nothing, is no missing value.
void SpectrumDescriber::noteUnnamedValues(std::int32_t scan, const ScanEvent& event)
{
    const auto code = [](auto value) { return std::to_string(static_cast<int>(value)); };
    if (event.ionization != rawfile::IonizationMode::Any && !ionSourceOf(event.ionization))
        missing_.add(MissingValue::IonSource, scan,
                     "no term for ionization mode " + code(event.ionization));
    if (event.analyzer != rawfile::MassAnalyzer::Any && !analyzerOf(event.analyzer, kind_))
        missing_.add(MissingValue::MassAnalyzer, scan,
                     "no term for mass analyzer " + code(event.analyzer));
    if (event.polarity != rawfile::Polarity::Any && !polarityOf(event.polarity))
        missing_.add(MissingValue::Polarity, scan,
                     "polarity " + code(event.polarity) + " not known");
    if (!scanModeOf(event.scanType))
        missing_.add(MissingValue::ScanType, scan,
                     "scan type " + code(event.scanType) + " not known");
    if (event.msOrderNumber() >= 2) {
        for (const rawfile::Reaction& reaction : event.reactions)
            if (!activationOf(reaction.activation))
                missing_.add(MissingValue::Activation, scan,
                             "no term for activation type " + code(reaction.activation));
    }
}

// Retention time, TIC and base peak as the instrument recorded them in the
// scan index, whichever peaks are written: these are the scan's own values
// (the established converters report them too, and the TIC and base-peak
// chromatograms are the instrument's, by the rule of rawfile/ioncurrent.h),
// not a sum over Corvane's centroids.
void SpectrumDescriber::readStatistics(std::int32_t scan, SpectrumDescription& spectrum) const
{
    const rawfile::ScanStatistics statistics = raw_.scanStatistics(scan);
    const rawfile::IonCurrentPoint total =
        rawfile::ionCurrentPoint(statistics, rawfile::IonCurrent::Total);
    spectrum.startTimeMinutes = total.minutes;
    spectrum.totalIonCurrent = total.intensity;
    spectrum.basePeakMz = statistics.basePeakMass;
    spectrum.basePeakIntensity =
        rawfile::ionCurrentPoint(statistics, rawfile::IonCurrent::BasePeak).intensity;
}

// One scan whose data cannot be read (a damaged packet, a packet type the
// reader does not decode) does not cost the run: the scan is written without
// peaks and counted, as established converters skip a bad scan and say so,
// and as the Python module reads the other scans. A failure of the file
// itself (changed or unreadable while read) still fails the conversion.
void SpectrumDescriber::readPeaksOrTell(std::int32_t scan, bool profile, PeakSource source,
                                        SpectrumDescription& spectrum)
{
    try {
        readPeaks(scan, profile, source, spectrum);
    } catch (const rawfile::FileChanged&) {
        throw;
    } catch (const rawfile::FileAccessError&) {
        throw;
    } catch (const rawfile::FormatError& error) {
        spectrum.peaks = PeakArrays();
        spectrum.centroided = !profile;
        missing_.add(MissingValue::Peaks, scan, error.what());
    }
}

void SpectrumDescriber::readPeaks(std::int32_t scan, bool profile, PeakSource source,
                                  SpectrumDescription& spectrum)
{
    PeakArrays& peaks = spectrum.peaks;
    const rawfile::PointRequest request{options_.includeReference ? rawfile::FlaggedPoints::Included
                                                                  : rawfile::FlaggedPoints::Hidden};
    // A centroid scan's stored peaks are its centroid stream where it has
    // one: read as the stream where its values are asked for.
    const bool instrumentCentroids =
        profile ? source == PeakSource::Instrument : options_.centroidArrays;
    if (instrumentCentroids && readCentroidStream(scan, request, peaks)) {
        spectrum.centroided = true;
        return;
    }
    raw_.massList(scan, points_, request);
    const std::size_t count = points_.size() / 2;
    if (!profile || source == PeakSource::Profile) {
        spectrum.centroided = !profile;
        deinterleave(points_, peaks);
        return;
    }
    spectrum.centroided = true;
    pickPeaks(points_.data(), count, true, profile_, centroids_);
    peaks.mz.resize(centroids_.size());
    peaks.intensity.resize(centroids_.size());
    for (std::size_t i = 0; i < centroids_.size(); ++i) {
        peaks.mz[i] = centroids_[i].mz;
        peaks.intensity[i] = centroids_[i].intensity;
    }
}

// The scan's centroid stream, with its centroids' values where the options
// ask for them; false where the scan has none. Values the reader cannot
// decode leave the peaks without them, counted.
bool SpectrumDescriber::readCentroidStream(std::int32_t scan, const rawfile::PointRequest& request,
                                            PeakArrays& peaks)
{
    if (!options_.centroidArrays) {
        if (!raw_.centroidStream(scan, points_, request))
            return false;
        deinterleave(points_, peaks);
        return true;
    }
    rawfile::PointRequest withDetails = request;
    withDetails.details = &details_;
    bool found = false;
    try {
        found = raw_.centroidStream(scan, points_, withDetails);
    } catch (const rawfile::UnknownLayout& error) {
        missing_.add(MissingValue::CentroidArrays, scan, error.what());
        found = raw_.centroidStream(scan, points_, request);
    }
    if (!found)
        return false;
    deinterleave(points_, peaks);
    peaks.noise.assign(details_.noise.begin(), details_.noise.end());
    peaks.baseline.assign(details_.baseline.begin(), details_.baseline.end());
    peaks.resolution.assign(details_.resolution.begin(), details_.resolution.end());
    peaks.charge = details_.charge;
    return true;
}

// A written array value as a double that reads back as the written one: a
// float in its own short form.
double asWritten(double value, int precision)
{
    return precision == 32 ? rawfile::decimalWidening(narrowToFloat(value)) : value;
}

// The lowest and highest observed m/z, from the peaks as written: they say
// where the arrays lie. (The scan index's low and high mass are the scan
// range, which the scan windows give.)
void SpectrumDescriber::summarisePeaks(SpectrumDescription& spectrum) const
{
    const PeakArrays& peaks = spectrum.peaks;
    if (peaks.mz.empty())
        return;
    const auto [lowest, highest] = std::minmax_element(peaks.mz.begin(), peaks.mz.end());
    spectrum.lowestMz = asWritten(*lowest, options_.mzPrecision);
    spectrum.highestMz = asWritten(*highest, options_.mzPrecision);
}

// The reader's precursors with the scans they were selected from, the last
// stage first (as the established converters write MS3 and as readers
// take the first precursor for the selected ion), each with its intensity
// in its parent scan.
std::vector<PrecursorDescription> SpectrumDescriber::describePrecursors(std::int32_t scan,
                                                                        const ScanEvent& event)
{
    std::vector<PrecursorDescription> precursors;
    std::vector<rawfile::Precursor> stages = rawfile::readPrecursors(raw_, scan, event);
    rawfile::addParentScans(raw_, scan, stages, survey_.levels);
    for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage) {
        PrecursorDescription precursor;
        precursor.msLevel = stage->msLevel;
        precursor.parentScan = stage->parentScan;
        precursor.selectedMz = stage->monoisotopicMz.value_or(stage->mz);
        precursor.charge = stage->charge;
        precursor.isolation = isolationOf(stage->isolation);
        if (precursor.parentScan) {
            precursor.intensity = intensities_.intensityOf(*stage);
            // A reference to a spectrum the document does not hold breaks
            // mzML's identity constraint: the parent is named only where
            // it is written.
            if (!isWritten(*precursor.parentScan))
                precursor.parentScan.reset();
        }
        for (const rawfile::ActivationStep& step : stage->activations) {
            // A type without a term is written as CID (and counted missing).
            const Activation method = activationOf(step.type).value_or(Activation::Cid);
            // The steps after the first are the supplemental activation.
            precursor.activation.push_back(
                {precursor.activation.empty() ? method : supplementalOf(method), step.energy});
        }
        precursors.push_back(std::move(precursor));
    }
    return precursors;
}

bool SpectrumDescriber::isWritten(std::int32_t scan) const
{
    return scan >= raw_.firstScan() && scan <= raw_.lastScan() && survey_.isSelected(scan);
}

void checkPrecision(int precision, const char* what)
{
    if (precision != 32 && precision != 64)
        throw std::invalid_argument(std::string(what) + " precision must be 32 or 64, not "
                                    + std::to_string(precision));
}

// The scans of the range in chunks of consecutive scan numbers: a chunk is
// what one thread describes and encodes at a time. Consecutive scans keep a
// precursor's parent in the thread's cache (the tandem scans of a survey
// scan follow it), and chunks keep the hand-over between threads rare.
class ScanChunks {
public:
    static constexpr std::int64_t kScansPerChunk = 16;

    ScanChunks(const ScanRange& range, const RunSurvey& survey) : first_(range.first)
    {
        if (range.empty())
            return;
        last_ = range.last;
        std::size_t index = 0;
        for (std::int64_t start = range.first; start <= range.last; start += kScansPerChunk) {
            firstIndex_.push_back(index);
            const std::int64_t end = std::min<std::int64_t>(start + kScansPerChunk, range.last + 1);
            for (std::int64_t scan = start; scan < end; ++scan)
                index += survey.isSelected(static_cast<std::int32_t>(scan)) ? 1 : 0;
        }
    }

    std::size_t count() const { return firstIndex_.size(); }
    std::int32_t firstScan(std::size_t chunk) const
    {
        return static_cast<std::int32_t>(first_
                                         + static_cast<std::int64_t>(chunk) * kScansPerChunk);
    }
    std::int32_t lastScan(std::size_t chunk) const
    {
        return static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{firstScan(chunk)} + kScansPerChunk - 1, last_));
    }
    // The document's index of the chunk's first selected scan.
    std::size_t firstIndex(std::size_t chunk) const { return firstIndex_[chunk]; }

private:
    std::int64_t first_;
    std::int64_t last_ = 0;
    std::vector<std::size_t> firstIndex_;
};

// A chunk's selected scans as their writer's encoder encoded them, with what
// the writer gathers of them, in scan order. Where a scan's description
// failed, `failure` holds why and `spectra` the scans before it.
struct EncodedChunk {
    std::int32_t firstScan = 0;
    std::int32_t lastScan = 0;
    EncodedSpectra spectra;
    std::vector<TransitionPoint> transitionPoints;
    MissingValues missing;
    std::exception_ptr failure;
    std::int32_t failedScan = 0;
};

// The chunks' text buffers, handed back by the writing thread once appended
// and taken again by the workers: the window's buffers go round, at the size
// a chunk needs, instead of being allocated (and, at that size, mapped and
// unmapped by malloc) chunk after chunk.
class TextBufferPool {
public:
    TextBuffer take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty())
            return TextBuffer();
        TextBuffer buffer = std::move(spare_.back());
        spare_.pop_back();
        return buffer;
    }

    void giveBack(TextBuffer&& buffer)
    {
        buffer.clear();
        const std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<TextBuffer> spare_; // at most the window's chunks
};

// What describes and encodes chunks on one thread: its describer (with its
// cache of a parent scan's peaks and its buffers) and its encoder.
template <typename Encoder>
class ChunkEncoder {
public:
    ChunkEncoder(const RawFile& raw, const StandardOptions& options, const InstrumentKind& kind,
                 const RunSurvey& survey, const ScanChunks& chunks, const RunDescription& run,
                 TextBufferPool& buffers)
        : describer_(raw, options, survey, kind),
          encoder_(run),
          survey_(survey),
          chunks_(chunks),
          buffers_(buffers)
    {
    }

    EncodedChunk operator()(std::size_t chunk)
    {
        EncodedChunk encoded;
        encoded.spectra.text = buffers_.take();
        // The size of the last chunk, so that a new buffer seldom grows.
        encoded.spectra.text.reserve(lastTextSize_);
        encoded.firstScan = chunks_.firstScan(chunk);
        encoded.lastScan = chunks_.lastScan(chunk);
        std::size_t index = chunks_.firstIndex(chunk);
        for (std::int32_t scan = encoded.firstScan;; ++scan) {
            if (survey_.isSelected(scan)) {
                try {
                    encoder_.encode(describer_.describeSpectrum(scan, encoded.transitionPoints),
                                    index++, encoded.spectra);
                } catch (...) {
                    encoded.failure = std::current_exception();
                    encoded.failedScan = scan;
                    break;
                }
            }
            if (scan == encoded.lastScan)
                break;
        }
        encoded.missing = describer_.takeMissing();
        lastTextSize_ = static_cast<std::size_t>(encoded.spectra.text.offset());
        return encoded;
    }

private:
    SpectrumDescriber describer_;
    Encoder encoder_;
    const RunSurvey& survey_;
    const ScanChunks& chunks_;
    TextBufferPool& buffers_;
    std::size_t lastTextSize_ = 0;
};

// What the thread that writes gathers besides the document, in scan order.
struct WrittenExtras {
    TransitionTraces transitions;
    MissingValues missing;
};

// Appends a chunk to the document as a single thread would have written its
// scans: the observer hears each scan of the chunk, selected or not, before
// it is written, and a scan whose description failed fails the conversion
// there.
template <typename Append>
void appendChunk(EncodedChunk& chunk, const RunSurvey& survey, ConversionObserver& observer,
                 WrittenExtras& extras, Append&& append)
{
    std::size_t next = 0;
    for (std::int32_t scan = chunk.firstScan;; ++scan) {
        observer.scanStarting(scan);
        if (chunk.failure && scan == chunk.failedScan)
            std::rethrow_exception(chunk.failure);
        if (survey.isSelected(scan))
            append(chunk.spectra, next++);
        if (scan == chunk.lastScan)
            break;
    }
    for (const TransitionPoint& point : chunk.transitionPoints)
        extras.transitions.add(point);
    extras.missing.addAll(chunk.missing);
}

// The selected scans described and encoded on options.threads threads (on
// the calling thread where that is one), and appended in scan order on the
// calling thread.
template <typename Encoder>
class SpectraInOrder {
public:
    SpectraInOrder(const RawFile& raw, const StandardOptions& options, const InstrumentKind& kind,
                   const RunSurvey& survey, const ScanRange& range, const RunDescription& run);

    // Hands every selected scan's encoded text to append(encoded, which),
    // as appendChunk does.
    template <typename Append>
    WrittenExtras appendAll(ConversionObserver& observer, Append&& append)
    {
        WrittenExtras extras;
        while (!pipeline_.finished()) {
            EncodedChunk chunk = pipeline_.next();
            appendChunk(chunk, survey_, observer, extras, append);
            buffers_.giveBack(std::move(chunk.spectra.text));
        }
        return extras;
    }

private:
    const ScanChunks chunks_;
    const RunSurvey& survey_;
    TextBufferPool buffers_; // outlives the workers, which the pipeline joins
    OrderedPipeline<ChunkEncoder<Encoder>> pipeline_;
};

// Chunks in the window per thread: enough that no thread waits for the
// writer while another finishes a slow chunk, few enough that the memory of
// the encoded spectra waiting stays small.
constexpr std::size_t kChunksPerThread = 2;

template <typename Encoder>
SpectraInOrder<Encoder>::SpectraInOrder(const RawFile& raw, const StandardOptions& options,
                                        const InstrumentKind& kind, const RunSurvey& survey,
                                        const ScanRange& range, const RunDescription& run)
    : chunks_(range, survey),
      survey_(survey),
      pipeline_(chunks_.count(), options.threads, kChunksPerThread * std::max(1u, options.threads),
                [&raw, &options, kind, &survey, &run, this] {
                    return std::make_unique<ChunkEncoder<Encoder>>(raw, options, kind, survey,
                                                                   chunks_, run, buffers_);
                })
{
}

} // namespace

std::string compensationVoltageSuffix(const std::optional<double>& voltage)
{
    return voltage ? "cv" + formatNumber(*voltage) : std::string();
}

StandardConversionResult convertToStandard(const std::string& inputPath,
                                           const std::string& outputPath,
                                           const StandardOptions& options,
                                           ConversionObserver& observer)
{
    checkPrecision(options.mzPrecision, "m/z");
    checkPrecision(options.intensityPrecision, "intensity");

    const RawFile raw = RawFile::open(inputPath);
    const ScanRange range{raw.firstScan(), raw.lastScan()};
    observer.rangeRead(range);

    StandardConversionResult result;
    result.run = summariseRun(raw);
    const rawfile::InstrumentData& instrument = result.run.instrument;
    const InstrumentKind kind =
        instrumentKindOf(instrument.model.empty() ? instrument.name : instrument.model);
    const rawfile::ScanSelection selection = effectiveSelection(options);

    // The input's checksum, which the document's header carries, is taken on
    // a thread of its own while the run is surveyed and the first spectra
    // are described; only the header waits for it. The threads share the
    // one RawFile (its const reads are safe from several threads), so that
    // the checksum and every value written come from the one file opened.
    std::future<std::string> inputSha1 =
        std::async(std::launch::async, [&raw] { return sha1OfOpenedFile(raw); });
    const RunSurvey survey = surveyRun(raw, range, kind, options, selection);
    result.run.scansPerMsOrder = survey.scansPerMsOrder;
    result.spectraWritten = survey.scanCount;
    // Everything of the run's description but the checksum: what the
    // encoders need of it.
    const RunDescription layout = describeRun(raw, options, inputPath, instrument, survey);
    const auto describedRun = [&] {
        result.run.sha1 = inputSha1.get();
        RunDescription run = layout;
        run.source.sha1 = result.run.sha1;
        return run;
    };

    WrittenExtras extras;
    switch (options.format) {
    case StandardFormat::Mzml: {
        SpectraInOrder<MzMlSpectrumEncoder> spectra(raw, options, kind, survey, range, layout);
        const RunDescription run = describedRun();
        MzMlWriter writer(outputPath, options.gzip);
        writer.begin(run, survey.scanCount);
        extras = spectra.appendAll(observer, [&](const EncodedSpectra& encoded, std::size_t k) {
            writer.appendSpectrum(encoded, k);
        });
        writer.end(extras.transitions.traces());
        break;
    }
    case StandardFormat::Mzxml: {
        // mzXML has no chromatograms: the SRM traces are mzML's alone.
        SpectraInOrder<IndexedMzXmlScanEncoder> spectra(raw, options, kind, survey, range, layout);
        const RunDescription run = describedRun();
        IndexedMzXmlWriter writer(outputPath, options.gzip);
        writer.begin(run, survey.scanCount);
        extras = spectra.appendAll(observer, [&](const EncodedSpectra& encoded, std::size_t k) {
            writer.appendScan(encoded, k);
        });
        writer.end();
        break;
    }
    case StandardFormat::Mgf: {
        SpectraInOrder<MgfSpectrumEncoder> spectra(raw, options, kind, survey, range, layout);
        const RunDescription run = describedRun();
        MgfWriter writer(outputPath, options.gzip);
        writer.begin(run);
        extras = spectra.appendAll(observer, [&](const EncodedSpectra& encoded, std::size_t k) {
            writer.appendSpectrum(encoded, k);
        });
        writer.end();
        break;
    }
    }
    // What was written came from the file as it was opened, not from a
    // change that no read ran into.
    raw.checkUnchanged();
    result.missing = std::move(extras.missing);
    return result;
}

} // namespace corvane
