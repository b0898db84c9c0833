#include "conversion/standardconversion.h"

#include "mzml/binaryarray.h"
#include "mzml/mzmlwriter.h"
#include "mzml/numberformat.h"
#include "mzml/sha1.h"
#include "mzxml/indexedmzxmlwriter.h"
#include "rawfile/rawfile.h"
#include "spectrum/floatnarrowing.h"
#include "spectrum/peakpicker.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane {
namespace {

using rawfile::RawFile;

// The trailer labels the reduced form reads too (conversion/scanheader.cpp,
// through the reader component); the standard form reads them through the
// plain API.
constexpr char kMonoisotopicMzLabel[] = "Monoisotopic M/Z:";
constexpr char kChargeStateLabel[] = "Charge State:";
constexpr char kMasterScanLabel[] = "Master Scan Number:";
constexpr char kInjectionTimeLabel[] = "Ion Injection Time (ms):";

// The reader's MS orders below 1: 0 is a plain scan, the negative ones are
// the triple quadrupole's parent, neutral-loss and neutral-gain scans.
constexpr std::int32_t kParentScanOrder = -1;
constexpr std::int32_t kNeutralLossOrder = -2;
constexpr std::int32_t kNeutralGainOrder = -3;

// Parent, neutral-loss and neutral-gain scans select with one quadrupole and
// fragment in the collision cell: tandem spectra, level 2.
std::int32_t writtenMsLevel(std::int32_t msOrder)
{
    if (msOrder >= 1)
        return msOrder;
    return msOrder == 0 ? 1 : 2;
}

SpectrumType spectrumTypeOf(std::int32_t msOrder, ScanMode mode)
{
    switch (msOrder) {
    case kParentScanOrder: return SpectrumType::PrecursorIon;
    case kNeutralLossOrder: return SpectrumType::ConstantNeutralLoss;
    case kNeutralGainOrder: return SpectrumType::ConstantNeutralGain;
    default: break;
    }
    switch (mode) {
    case ScanMode::Sim: return SpectrumType::Sim;
    case ScanMode::Srm: return SpectrumType::Srm;
    case ScanMode::Crm: return SpectrumType::Crm;
    default: break;
    }
    return writtenMsLevel(msOrder) == 1 ? SpectrumType::Ms1 : SpectrumType::Msn;
}

// The vendor's activation type codes. "Any" and codes without a dissociation
// of their own (proton transfer and its kin) are collisional in the
// instruments that record them.
Activation activationOf(std::int32_t activationType)
{
    switch (activationType) {
    case 1: return Activation::Mpd;
    case 2: return Activation::Ecd;
    case 3: return Activation::Pqd;
    case 4: return Activation::Etd;
    case 5: return Activation::Hcd;
    default: return Activation::Cid;
    }
}

// The supplemental step of a multiple activation, named after its kind.
Activation supplementalOf(Activation activation)
{
    return activation == Activation::Hcd ? Activation::SupplementalHcd : Activation::SupplementalCid;
}

std::optional<double> realTrailerValue(const RawFile& raw, std::int32_t scan, const char* label)
{
    const std::optional<rawfile::TypedValue> value = raw.trailerValue(scan, label);
    if (!value)
        return std::nullopt;
    if (const auto* single = std::get_if<float>(&value->value))
        return decimalWidening(*single);
    if (const auto* real = std::get_if<double>(&value->value))
        return *real;
    return std::nullopt;
}

std::optional<std::int64_t> integerTrailerValue(const RawFile& raw, std::int32_t scan, const char* label)
{
    const std::optional<rawfile::TypedValue> value = raw.trailerValue(scan, label);
    if (!value)
        return std::nullopt;
    return std::visit(
        [](const auto& held) -> std::optional<std::int64_t> {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_integral_v<Held> && !std::is_same_v<Held, bool>)
                return static_cast<std::int64_t>(held);
            else
                return std::nullopt;
        },
        value->value);
}

// What the conversion learns of the run before writing: the document's
// header lists the kinds of spectra and the time range.
struct RunSurvey {
    std::vector<SpectrumType> types;
    bool anyProfile = false;
    bool anyCentroid = false;
    std::optional<double> startMinutes;
    std::optional<double> endMinutes;
    std::size_t scanCount = 0;
};

template <typename Visit>
void forEachScan(const ScanRange& range, Visit&& visit)
{
    if (range.empty())
        return;
    // Stops at last itself, so a run ending at the largest number does not overflow.
    for (LONG scan = range.first;; ++scan) {
        visit(static_cast<std::int32_t>(scan));
        if (scan == range.last)
            break;
    }
}

RunSurvey surveyRun(const RawFile& raw, const ScanRange& range)
{
    RunSurvey survey;
    forEachScan(range, [&](std::int32_t scan) {
        const SpectrumType type = spectrumTypeOf(raw.msOrder(scan), ScanMode::Full);
        if (std::find(survey.types.begin(), survey.types.end(), type) == survey.types.end())
            survey.types.push_back(type);
        (raw.isProfile(scan) ? survey.anyProfile : survey.anyCentroid) = true;
        const double minutes = raw.retentionTime(scan);
        if (!survey.startMinutes)
            survey.startMinutes = minutes;
        survey.endMinutes = minutes;
        ++survey.scanCount;
    });
    return survey;
}

// A file URI for the directory of the path: "file:///dir/sub", with the
// bytes that a URI cannot hold percent-encoded.
std::string directoryUri(const std::filesystem::path& file)
{
    const std::string directory = std::filesystem::absolute(file).parent_path().generic_u8string();
    std::string uri = directory.front() == '/' ? "file://" : "file:///";
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : directory) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || std::string_view("-._~/:").find(c) != std::string_view::npos;
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0xF];
        }
    }
    return uri;
}

// Readers of the standard formats take the arrays as ascending in m/z (OpenMS
// sorts them when it reads, search engines search them by bisection), but
// segmented scans and lock-mass peaks can leave the stored order otherwise.
// Equal m/z values keep their stored order.
void sortByMz(PeakArrays& peaks)
{
    if (std::is_sorted(peaks.mz.begin(), peaks.mz.end()))
        return;
    std::vector<std::size_t> order(peaks.mz.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return peaks.mz[a] < peaks.mz[b]; });
    PeakArrays sorted;
    sorted.mz.reserve(order.size());
    sorted.intensity.reserve(order.size());
    for (const std::size_t i : order) {
        sorted.mz.push_back(peaks.mz[i]);
        sorted.intensity.push_back(peaks.intensity[i]);
    }
    peaks = std::move(sorted);
}

class StandardConversion {
public:
    StandardConversion(const RawFile& raw, const StandardOptions& options) : raw_(raw), options_(options)
    {
    }

    RunDescription describeRun(const std::string& inputPath, const RunSurvey& survey) const;
    SpectrumDescription describeSpectrum(std::int32_t scan);

private:
    void readPeaks(std::int32_t scan, SpectrumDescription& spectrum);
    void summarisePeaks(SpectrumDescription& spectrum) const;
    std::vector<PrecursorDescription> readPrecursors(std::int32_t scan, std::int32_t msLevel) const;
    std::optional<std::int32_t> parentOf(std::int32_t msLevel) const;

    const RawFile& raw_;
    const StandardOptions& options_;
    std::map<std::int32_t, std::int32_t> lastScanOfLevel_; // the scans a precursor may refer to
    std::vector<double> points_;                           // reused between scans
    PeakList profile_;
    PeakList centroids_;
};

RunDescription StandardConversion::describeRun(const std::string& inputPath, const RunSurvey& survey) const
{
    const std::filesystem::path path = std::filesystem::u8path(inputPath);
    RunDescription run;
    run.id = path.stem().u8string();
    run.source.name = path.filename().u8string();
    run.source.location = directoryUri(path);
    // Read, not hashed through the reader's mapping: a pass over the mapping
    // would keep every page of a large file resident until the end.
    run.source.sha1 = sha1OfFile(inputPath);
    run.spectrumTypes = survey.types;
    const bool picking = options_.peaks != PeakSource::Profile;
    run.hasCentroidSpectra = survey.anyCentroid || (picking && survey.anyProfile);
    run.hasProfileSpectra = !picking && survey.anyProfile;
    run.peakPicking = picking && survey.anyProfile;
    run.softwareVersion = CORVANE_VERSION;
    run.startTimeMinutes = survey.startMinutes;
    run.endTimeMinutes = survey.endMinutes;
    run.binary = {options_.mzPrecision, options_.intensityPrecision, options_.zlib};
    return run;
}

SpectrumDescription StandardConversion::describeSpectrum(std::int32_t scan)
{
    SpectrumDescription spectrum;
    const std::int32_t msOrder = raw_.msOrder(scan);
    spectrum.scanNumber = scan;
    spectrum.msLevel = writtenMsLevel(msOrder);
    spectrum.type = spectrumTypeOf(msOrder, spectrum.mode);
    spectrum.startTimeMinutes = raw_.retentionTime(scan);
    spectrum.injectionTimeMs = realTrailerValue(raw_, scan, kInjectionTimeLabel);
    if (msOrder >= 2)
        spectrum.precursors = readPrecursors(scan, spectrum.msLevel);
    readPeaks(scan, spectrum);
    sortByMz(spectrum.peaks);
    summarisePeaks(spectrum);
    if (msOrder >= 0)
        lastScanOfLevel_[spectrum.msLevel] = scan;
    return spectrum;
}

void StandardConversion::readPeaks(std::int32_t scan, SpectrumDescription& spectrum)
{
    raw_.massList(scan, points_);
    const std::size_t count = points_.size() / 2;
    PeakArrays& peaks = spectrum.peaks;
    const bool profile = raw_.isProfile(scan);
    if (!profile || options_.peaks == PeakSource::Profile) {
        spectrum.centroided = !profile;
        peaks.mz.resize(count);
        peaks.intensity.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            peaks.mz[i] = points_[2 * i];
            peaks.intensity[i] = points_[2 * i + 1];
        }
        return;
    }
    // The picker works on the 32-bit pairs that the reduced form encodes, so
    // both forms carry the same centroids. The instrument's own centroids
    // are not available from the reader yet; they too fall back to these.
    spectrum.centroided = true;
    profile_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        profile_[i] = {narrowToFloat(points_[2 * i]), narrowToFloat(points_[2 * i + 1])};
    centroids_.clear();
    pickProfilePeaks(profile_, centroids_);
    peaks.mz.resize(centroids_.size());
    peaks.intensity.resize(centroids_.size());
    for (std::size_t i = 0; i < centroids_.size(); ++i) {
        peaks.mz[i] = centroids_[i].mz;
        peaks.intensity[i] = centroids_[i].intensity;
    }
}

// A written array value as a double that reads back as the written one: a
// float in its own short form.
double asWritten(double value, int precision)
{
    return precision == 32 ? decimalWidening(narrowToFloat(value)) : value;
}

// The spectrum's summary values, from the peaks as written: what a reader
// finds in the arrays is what the summary says.
void StandardConversion::summarisePeaks(SpectrumDescription& spectrum) const
{
    const PeakArrays& peaks = spectrum.peaks;
    double total = 0.0;
    std::size_t basePeak = 0;
    for (std::size_t i = 0; i < peaks.intensity.size(); ++i) {
        const double intensity = atPrecision(peaks.intensity[i], options_.intensityPrecision);
        total += intensity;
        if (intensity > atPrecision(peaks.intensity[basePeak], options_.intensityPrecision))
            basePeak = i;
    }
    spectrum.totalIonCurrent = total;
    if (peaks.mz.empty())
        return;
    spectrum.basePeakMz = asWritten(peaks.mz[basePeak], options_.mzPrecision);
    spectrum.basePeakIntensity = asWritten(peaks.intensity[basePeak], options_.intensityPrecision);
    const auto [lowest, highest] = std::minmax_element(peaks.mz.begin(), peaks.mz.end());
    spectrum.lowestMz = asWritten(*lowest, options_.mzPrecision);
    spectrum.highestMz = asWritten(*highest, options_.mzPrecision);
}

std::optional<std::int32_t> StandardConversion::parentOf(std::int32_t msLevel) const
{
    const auto found = lastScanOfLevel_.find(msLevel);
    if (found == lastScanOfLevel_.end())
        return std::nullopt;
    return found->second;
}

// One precursor per stage, in order; a reaction that continues the one
// before it (multiple activation, as in supplemental activation) adds its
// activation to that precursor instead of selecting a new one.
std::vector<PrecursorDescription> StandardConversion::readPrecursors(std::int32_t scan,
                                                                     std::int32_t msLevel) const
{
    std::vector<PrecursorDescription> precursors;
    const std::uint32_t reactions = raw_.reactionCount(scan);
    for (std::uint32_t i = 0; i < reactions; ++i) {
        const rawfile::Reaction reaction = raw_.reaction(scan, static_cast<std::int32_t>(i));
        ActivationStep step;
        step.method = activationOf(reaction.activationCode());
        if (reaction.collisionEnergyValid)
            step.collisionEnergy = reaction.collisionEnergy;
        if (reaction.multipleActivation && !precursors.empty()) {
            step.method = supplementalOf(step.method);
            precursors.back().activation.push_back(step);
            continue;
        }
        PrecursorDescription precursor;
        precursor.selectedMz = reaction.precursorMass;
        if (reaction.isolationWidth > 0.0)
            precursor.isolation = IsolationWindow{reaction.precursorMass, reaction.isolationWidth / 2,
                                                  reaction.isolationWidth / 2};
        precursor.activation.push_back(step);
        precursors.push_back(precursor);
    }
    if (precursors.empty())
        return precursors;

    // Stage k selects from a scan of level k; the last stage's parent is the
    // trailer's master scan where the instrument recorded one.
    for (std::size_t k = 0; k < precursors.size(); ++k)
        precursors[k].parentScan = parentOf(static_cast<std::int32_t>(k) + 1);
    PrecursorDescription& selected = precursors.back();
    selected.parentScan = parentOf(msLevel - 1);
    if (const auto master = integerTrailerValue(raw_, scan, kMasterScanLabel); master && *master > 0)
        selected.parentScan = static_cast<std::int32_t>(*master);
    // Instruments store 0 or -1 when they found no monoisotopic peak.
    if (const auto mono = realTrailerValue(raw_, scan, kMonoisotopicMzLabel); mono && *mono > 0.0)
        selected.selectedMz = *mono;
    if (const auto charge = integerTrailerValue(raw_, scan, kChargeStateLabel); charge && *charge > 0)
        selected.charge = static_cast<std::int32_t>(*charge);
    return precursors;
}

void checkPrecision(int precision, const char* what)
{
    if (precision != 32 && precision != 64)
        throw std::invalid_argument(std::string(what) + " precision must be 32 or 64, not " +
                                    std::to_string(precision));
}

template <typename Writer, typename WriteOne>
void writeDocument(Writer& writer, StandardConversion& conversion, const RunDescription& run,
                   const RunSurvey& survey, const ScanRange& range, ConversionObserver& observer,
                   WriteOne&& writeOne)
{
    writer.begin(run, survey.scanCount);
    forEachScan(range, [&](std::int32_t scan) {
        observer.scanStarting(scan);
        writeOne(conversion.describeSpectrum(scan));
    });
    writer.end();
}

} // namespace

void convertToStandard(const std::string& inputPath, const std::string& outputPath,
                       const StandardOptions& options, ConversionObserver& observer)
{
    checkPrecision(options.mzPrecision, "m/z");
    checkPrecision(options.intensityPrecision, "intensity");

    const RawFile raw = RawFile::open(inputPath);
    const ScanRange range{raw.firstScan(), raw.lastScan()};
    observer.rangeRead(range);

    StandardConversion conversion(raw, options);
    const RunSurvey survey = surveyRun(raw, range);
    const RunDescription run = conversion.describeRun(inputPath, survey);

    if (options.format == StandardFormat::Mzml) {
        MzMlWriter writer(outputPath, options.gzip);
        writeDocument(writer, conversion, run, survey, range, observer,
                      [&](const SpectrumDescription& spectrum) { writer.writeSpectrum(spectrum); });
    } else {
        IndexedMzXmlWriter writer(outputPath, options.gzip);
        writeDocument(writer, conversion, run, survey, range, observer,
                      [&](const SpectrumDescription& spectrum) { writer.writeScan(spectrum); });
    }
}

} // namespace corvane
