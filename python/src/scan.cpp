/*
 * Binds Scan, Precursor and Centroids to Python. A Scan starts from a ScanHeader read eagerly: its
 * event, statistics and packet size. Filter text, precursors, trailer and the mz/intensity pair
 * are read through the OpenFile on first use and cached in py::object members; mass_list(),
 * centroids() and peaks() read again on every call. Pickling turns a live Scan into a dict of its
 * header attributes and everything it can read. The unpickled Scan has no file and answers from
 * that dict (detached_), copying arrays so each call still gets new ones. Precursor and Centroids
 * pickle as fixed-length tuples.
 */
#include "python/src/scan.h"

#include "python/src/arrays.h"
#include "python/src/values.h"
#include "rawfile/mslevel.h"
#include "rawfile/packetfamilies.h"
#include "rawfile/precursorintensity.h"
#include "rawfile/precursors.h"
#include "spectrum/pickedpeaks.h"

#include <pybind11/stl.h>

#include <cstdio>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

using rawfile::Precursor;

// About 8,000 centroids or 30,000 profile points: decoding them takes longer
// than a thread waiting to take the GIL back.
constexpr std::uint32_t kLargePacketBytes = 128 * 1024;

// The step of a precursor's activations, None beyond the last.
const rawfile::ActivationStep* stepAt(const Precursor& precursor, std::size_t k)
{
    // An index past the last activation gives nullptr, so stepName and stepEnergy return None; for
    // example, supplemental_activation (k = 1) of a precursor with one activation is None.
    return k < precursor.activations.size() ? &precursor.activations[k] : nullptr;
}

py::object stepName(const Precursor& precursor, std::size_t k)
{
    const rawfile::ActivationStep* step = stepAt(precursor, k);
    // Both branches are wrapped as py::object so the conditional has one type.
    return step ? activationName(step->type) : py::object(py::none());
}

py::object stepEnergy(const Precursor& precursor, std::size_t k)
{
    const rawfile::ActivationStep* step = stepAt(precursor, k);
    return step ? optionalValue(step->energy) : py::object(py::none());
}

std::string precursorRepr(const Precursor& precursor)
{
    // One 160-byte buffer serves the header and then each energy in turn; snprintf truncates a
    // longer text instead of overrunning the buffer.
    char text[160];
    std::snprintf(text, sizeof text, "<corvane.Precursor %.4f from MS%d", precursor.mz,
                  precursor.msLevel);
    std::string repr = text;
    for (const rawfile::ActivationStep& step : precursor.activations) {
        // activationName may give a str or, for a code without a name, an int; py::str renders
        // either.
        repr += ' ' + std::string(py::str(activationName(step.type)));
        if (step.energy) {
            std::snprintf(text, sizeof text, "@%.2f", *step.energy);
            repr += text;
        }
    }
    if (precursor.charge)
        repr += " charge " + std::to_string(*precursor.charge);
    return repr + '>';
}

// A precursor's pickle: its fields in order.
py::tuple precursorState(const Precursor& p)
{
    py::list activations;
    for (const rawfile::ActivationStep& step : p.activations)
        activations.append(py::make_tuple(static_cast<int>(step.type), optionalValue(step.energy)));
    // The window is stored as (targetMz, lowerOffset, upperOffset), the order precursorOfState
    // rebuilds it in; None stands for a precursor without a window.
    const py::object isolation = p.isolation
        ? py::object(py::make_tuple(p.isolation->targetMz, p.isolation->lowerOffset,
                                    p.isolation->upperOffset))
        : py::object(py::none());
    // Ten elements whose positions precursorOfState reads by index 0 to 9. Adding a field means
    // changing both functions and the size check together.
    return py::make_tuple(p.msLevel, p.mz, p.isolationWidth, p.isolationWidthOffset, isolation,
                          activations, optionalValue(p.charge), optionalValue(p.monoisotopicMz),
                          optionalValue(p.parentScan), optionalValue(p.intensity));
}

Precursor precursorOfState(const py::tuple& state)
{
    // Any other length is rejected before indexing, so a state from another layout fails with a
    // clear message and not a cast error partway through.
    if (state.size() != 10)
        throw py::value_error("not the state of a pickled Precursor");
    Precursor p;
    p.msLevel = state[0].cast<std::int32_t>();
    p.mz = state[1].cast<double>();
    p.isolationWidth = state[2].cast<double>();
    p.isolationWidthOffset = state[3].cast<double>();
    if (!state[4].is_none()) {
        const auto window = state[4].cast<py::tuple>();
        p.isolation = rawfile::IsolationWindow{window[0].cast<double>(), window[1].cast<double>(),
                                               window[2].cast<double>()};
    }
    // Slot 5 must be a list of (int, float or None) pairs; a wrong shape raises from the casts.
    for (const py::handle step : state[5].cast<py::list>()) {
        const auto pair = step.cast<py::tuple>();
        // The type is restored from its int with static_cast, so a code without a name survives
        // the round trip unchanged.
        p.activations.push_back({static_cast<rawfile::ActivationType>(pair[0].cast<int>()),
                                 pair[1].cast<std::optional<double>>()});
    }
    p.charge = state[6].cast<std::optional<std::int32_t>>();
    p.monoisotopicMz = state[7].cast<std::optional<double>>();
    p.parentScan = state[8].cast<std::optional<std::int32_t>>();
    p.intensity = state[9].cast<std::optional<double>>();
    return p;
}

void bindPrecursor(py::module_& module)
{
    py::class_<Precursor>(module, "Precursor", R"(One isolation stage of a scan.

An MSn scan has one per stage, the last stage first, as the standard
documents write them: the precursor of an MS2 scan; the MS2 precursor, then
the MS1 precursor, of an MS3 scan. A supplemental activation (ETD followed
by CID or HCD) is one more activation of its stage, not a stage. The charge
and the monoisotopic m/z are the instrument's findings for the ion the scan
finally selected, so only the first precursor has them.)")
        .def_property_readonly(
            "mz", [](const Precursor& p) { return p.mz; },
            "The precursor m/z the scan event stores: the isolation target.")
        .def_property_readonly(
            "ms_level", [](const Precursor& p) { return p.msLevel; },
            "The MS level of the spectrum the ions were selected from (1 for the precursor of "
            "an MS2 scan).")
        .def_property_readonly(
            "parent_scan", [](const Precursor& p) { return optionalValue(p.parentScan); },
            "The number of the scan the ions were selected from (of level ms_level), or None "
            "where the file does not tell it: the scan's master scan for the first precursor, "
            "that scan's master for the next, and so on; the last scan of the level before "
            "where a scan records no master.")
        .def_property_readonly(
            "intensity", [](const Precursor& p) { return optionalValue(p.intensity); },
            "The selected ion's intensity in the parent scan: of the parent's peaks (the "
            "instrument's centroids where it has them) the one nearest the selected m/z within "
            "20 ppm (Fourier-transform parents) or 0.5 m/z (others), inside the isolation "
            "window; None where there is no parent scan or no such peak. As corvane-convert "
            "writes it.")
        .def_property_readonly(
            "isolation_width",
            [](const Precursor& p) {
                // Whether an isolation window is recorded decides between a width and None;
                // isolationWidth is not consulted when the window is absent.
                return p.isolation ? py::object(py::float_(p.isolationWidth))
                                   : py::object(py::none());
            },
            "The width of the isolation window in m/z, or None where the event records none.")
        .def_property_readonly(
            "isolation_offset", [](const Precursor& p) { return p.isolationWidthOffset; },
            "How far the isolation window's centre lies above mz (0 for most instruments).")
        .def_property_readonly(
            "isolation_window",
            [](const Precursor& p) -> py::object {
                if (!p.isolation)
                    return py::none();
                const rawfile::IsolationWindow& w = *p.isolation;
                // The range runs from target minus lowerOffset to target plus upperOffset: target
                // 500.0 with offsets 1.0 and 1.5 gives (499.0, 501.5).
                return py::make_tuple(w.targetMz - w.lowerOffset, w.targetMz + w.upperOffset);
            },
            "(low, high): the m/z range the isolation let through, or None.")
        .def_property_readonly(
            "activation", [](const Precursor& p) { return stepName(p, 0); },
            "How the selected ions were activated: \"CID\", \"HCD\", \"ETD\", \"ECD\", \"PQD\", "
            "\"MPD\", ... (\"Any\" where the instrument stores no kind, as triple quadrupoles "
            "do; an int for a code without a name).")
        .def_property_readonly(
            "energy", [](const Precursor& p) { return stepEnergy(p, 0); },
            "The activation's energy (collision energy, or the ETD reaction's), or None where "
            "the event marks it not valid.")
        .def_property_readonly(
            "supplemental_activation", [](const Precursor& p) { return stepName(p, 1); },
            "The supplemental activation that followed on the same ions, or None.")
        .def_property_readonly(
            "supplemental_energy", [](const Precursor& p) { return stepEnergy(p, 1); },
            "The supplemental activation's energy, or None.")
        .def_property_readonly(
            "activations",
            [](const Precursor& p) {
                py::list steps;
                // k stays within activations here, so each name is present, though an energy may
                // still be None.
                for (std::size_t k = 0; k < p.activations.size(); ++k)
                    steps.append(py::make_tuple(stepName(p, k), stepEnergy(p, k)));
                return steps;
            },
            "Every activation in the order the instrument applied them, as (name, energy).")
        .def_property_readonly(
            "charge", [](const Precursor& p) { return optionalValue(p.charge); },
            "The charge the instrument determined, or None where it did not (or for a "
            "precursor other than the first, the last stage).")
        .def_property_readonly(
            "monoisotopic_mz", [](const Precursor& p) { return optionalValue(p.monoisotopicMz); },
            "The monoisotopic m/z the instrument determined, or None where it found none.")
        .def("__repr__", &precursorRepr)
        .def(py::pickle(&precursorState, &precursorOfState));
}

} // namespace

// Reads the event, the statistics and the packet location of one scan; the caller must already be
// inside a read of the file.
ScanHeader readScanHeader(const rawfile::RawFile& reader, std::int32_t number)
{
    ScanHeader header;
    header.number = number;
    header.event = reader.scanEvent(number);
    header.statistics = reader.scanStatistics(number);
    // The size of the packets of types 18 to 21, in bytes. The triple
    // quadrupoles' index gives descriptor records instead; their scans hold
    // few points (an SRM scan one per transition).
    const rawfile::PacketLocation packet = reader.packetLocation(number);
    // Only packet types kLinearTrapCentroid to kFtProfile count their size in bytes. Any other
    // type gets 0, which also keeps largePacket false.
    const bool bytes = packet.packetType >= rawfile::detail::kLinearTrapCentroid
        && packet.packetType <= rawfile::detail::kFtProfile;
    header.packetBytes = bytes ? packet.packetSize : 0;
    // For example, a 200,000-byte FT profile packet is at least 131,072 bytes, so it is large; a
    // 40,000-byte one is not.
    header.largePacket = header.packetBytes >= kLargePacketBytes;
    return header;
}

std::int32_t Scan::msLevel() const
{
    // The stored order number can be negative for parent, neutral-loss and neutral-gain scans;
    // msLevelOf maps it to the level ms_level reports.
    return rawfile::msLevelOf(header_.event.msOrderNumber());
}

py::object Scan::filterText()
{
    // None is cached too, so a scan whose text is unknown issues its warning once, not on every
    // access.
    if (filterText_)
        return *filterText_;
    struct Text {
        std::optional<std::string> text;
        std::string unknown; // the reader's reason where it does not know the text
    };
    const std::int32_t number = header_.number;
    // UnknownLayout is caught inside the callback and kept as a reason string; the warning is
    // issued only after readSmall has returned.
    Text text = file_->readSmall([&](const rawfile::RawFile& reader) {
        try {
            return Text{reader.filterText(number, header_.event), {}};
        } catch (const rawfile::UnknownLayout& error) {
            return Text{std::nullopt, error.what()};
        }
    });
    if (!text.text)
        warnFilterTextUnknown(file_->path(), number, text.unknown);
    filterText_ = text.text ? py::object(textOf(*text.text)) : py::object(py::none());
    return *filterText_;
}

py::object Scan::precursors()
{
    // The list is built once and cached, an empty list included. Parent scans and intensities are
    // all worked out within the same read of the file.
    if (!precursors_) {
        const std::int32_t number = header_.number;
        std::vector<Precursor> stages = file_->read([&](const rawfile::RawFile& reader) {
            std::vector<Precursor> read = rawfile::readPrecursors(reader, number, header_.event);
            // Only scans with stages need parent-scan numbers, so MS1 scans skip withScanLevels.
            if (!read.empty())
                file_->withScanLevels(reader, number, [&](const rawfile::ScanLevelHistory& levels) {
                    rawfile::addParentScans(reader, number, read, levels);
                });
            // Each stage's intensity is looked up in its parent scan's peaks, using
            // pickedProfilePeaks for profile parents; parentScan is set first because the
            // intensity depends on it.
            rawfile::PrecursorIntensities intensities(reader, pickedProfilePeaks);
            for (Precursor& precursor : read)
                precursor.intensity = intensities.intensityOf(precursor);
            return read;
        });
        // The last stage first, as the standard documents write them.
        py::list list;
        for (auto stage = stages.rbegin(); stage != stages.rend(); ++stage)
            list.append(py::cast(std::move(*stage)));
        precursors_ = std::move(list);
    }
    return precursors_;
}

py::object Scan::trailer()
{
    if (!trailer_) {
        const std::int32_t number = header_.number;
        using Entry = std::pair<std::string, rawfile::GenericValue>;
        // Every field of the trailer header is looked up by its label for this scan. A field with
        // no value for this scan becomes a default GenericValue, which reads as None.
        std::vector<Entry> entries = file_->readSmall([&](const rawfile::RawFile& reader) {
            std::vector<Entry> read;
            for (rawfile::TrailerField& field : reader.trailerHeader()) {
                std::optional<rawfile::TypedValue> value = reader.trailerValue(number, field.label);
                read.emplace_back(std::move(field.label),
                                  value ? std::move(value->value) : rawfile::GenericValue{});
            }
            return read;
        });
        py::dict values;
        for (const Entry& entry : entries) {
            const py::str label = textOf(entry.first);
            if (!values.contains(label)) // a repeated label reads as its first field
                values[label] = pythonValue(entry.second);
        }
        trailer_ = std::move(values);
    }
    return trailer_;
}

// One read fills both mz_ and intensity_, so whichever accessor is called first loads the pair.
// Both arrays are made read-only because every call hands out the same cached object.
void Scan::readMassList()
{
    const std::int32_t number = header_.number;
    Columns<double> columns =
        file_->readReleasing(header_.largePacket, [&](const rawfile::RawFile& reader) {
            std::vector<double> points;
            reader.massList(number, points);
            // The reader returns m/z and intensity interleaved in one vector; columnsOfInterleaved
            // splits them into the two columns.
            return columnsOfInterleaved(points);
        });
    mz_ = readOnly(arrayOwning(std::move(columns.mz)));
    intensity_ = readOnly(arrayOwning(std::move(columns.intensity)));
}

py::object Scan::mz()
{
    if (!mz_)
        readMassList();
    return mz_;
}

py::object Scan::intensity()
{
    if (!intensity_)
        readMassList();
    return intensity_;
}

// Declared here because peaks() uses it before its definition further down.
py::object copyOfArrays(const py::object& arrays);

// A pickled Scan holds only values read without reference points, so include_reference=True cannot
// be answered and raises. Otherwise it returns the stored object as it is, and callers copy it
// where needed.
py::object Scan::detachedValue(bool includeReference, const char* name) const
{
    if (includeReference)
        throw py::value_error("a Scan made from a pickle holds the points as read by default, "
                              "without include_reference");
    return detached_[name];
}

namespace {

rawfile::PointRequest pointRequest(bool includeReference,
                                   std::vector<std::uint8_t>* flags = nullptr)
{
    // Included keeps reference and exception points with their stored intensities; Hidden zeroes
    // them in a profile and drops them from centroids. flags stays null when the caller wants no
    // flags.
    return {includeReference ? rawfile::FlaggedPoints::Included : rawfile::FlaggedPoints::Hidden,
            flags};
}

} // namespace

py::tuple Scan::massList(bool includeReference) const
{
    // A detached Scan can never answer mass_list. detachedValue is called first so that
    // include_reference=True gets its own message, and any other call gets the flags message.
    if (detached_) {
        detachedValue(includeReference, "mz");
        throw py::value_error("a Scan made from a pickle holds mz and intensity, not the flags");
    }
    const std::int32_t number = header_.number;
    struct Read {
        Columns<double> columns;
        std::vector<std::uint8_t> flags;
    };
    Read read = file_->read([&](const rawfile::RawFile& reader) {
        std::vector<double> points;
        Read out;
        reader.massList(number, points, pointRequest(includeReference, &out.flags));
        out.columns = columnsOfInterleaved(points);
        return out;
    });
    return py::make_tuple(arrayOwning(std::move(read.columns.mz)),
                          arrayOwning(std::move(read.columns.intensity)),
                          arrayOwning(std::move(read.flags)));
}

namespace {

// An array of the instrument's floats as numpy float64 (as Thermo's library
// gives them), None where the packet holds no such block.
py::object floatsOrNone(const std::vector<float>& values, std::size_t count)
{
    // A block whose length differs from the centroid count, an empty one included, gives None; for
    // example, no noise values for 500 centroids. Otherwise each float is widened to a double.
    if (values.size() != count)
        return py::none();
    return arrayOwning(std::vector<double>(values.begin(), values.end()));
}

} // namespace

py::object Scan::centroids(bool includeReference) const
{
    if (detached_) {
        const py::object held = detachedValue(includeReference, "centroids");
        // None means the pickled scan had no centroid stream. Otherwise the arrays are copied so
        // the caller gets new ones, as with an open file.
        return held.is_none() ? held : py::cast(held.cast<const Centroids&>().copy());
    }
    const std::int32_t number = header_.number;
    struct Read {
        Columns<double> columns;
        std::vector<std::uint8_t> flags;
        rawfile::CentroidDetails details;
    };
    std::optional<Read> read = file_->readReleasing(
        header_.largePacket, [&](const rawfile::RawFile& reader) -> std::optional<Read> {
            std::vector<double> points;
            Read out;
            rawfile::PointRequest request = pointRequest(includeReference, &out.flags);
            request.details = &out.details;
            // A false return means the scan has no centroid stream, and the method returns None.
            if (!reader.centroidStream(number, points, request))
                return std::nullopt;
            out.columns = columnsOfInterleaved(points);
            return out;
        });
    if (!read)
        return py::none();
    // The count is taken before mz is moved out below, since every floatsOrNone call compares
    // against it.
    const std::size_t count = read->columns.mz.size();
    Centroids centroids;
    centroids.noise = floatsOrNone(read->details.noise, count);
    centroids.baseline = floatsOrNone(read->details.baseline, count);
    centroids.resolution = floatsOrNone(read->details.resolution, count);
    centroids.mz = arrayOwning(std::move(read->columns.mz));
    centroids.intensity = arrayOwning(std::move(read->columns.intensity));
    centroids.charge = arrayOwning(std::move(read->details.charge));
    centroids.flags = arrayOwning(std::move(read->flags));
    return py::cast(std::move(centroids));
}

Centroids Centroids::copy() const
{
    const auto copyOf = [](const py::object& array) {
        // None is passed through; any other array is copied with numpy's copy().
        return array.is_none() ? array : array.attr("copy")();
    };
    return {copyOf(mz),     copyOf(intensity),  copyOf(noise), copyOf(baseline),
            copyOf(charge), copyOf(resolution), copyOf(flags)};
}

py::tuple Centroids::state() const
{
    // Seven arrays in field order; fromState and the aggregate initialisation in copy() depend on
    // this same order.
    return py::make_tuple(mz, intensity, noise, baseline, charge, resolution, flags);
}

Centroids Centroids::fromState(const py::tuple& values)
{
    if (values.size() != 7)
        throw py::value_error("a pickled Centroids holds 7 arrays");
    // The arrays are kept as given, with no copy and no check of their lengths or types.
    return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

py::object Scan::peaks(bool includeReference) const
{
    // The stored (mz, intensity) pair is copied, so each call returns new arrays.
    if (detached_)
        return copyOfArrays(detachedValue(includeReference, "peaks"));
    const std::int32_t number = header_.number;
    const bool isProfile = header_.event.isProfile();
    Columns<float> columns =
        file_->readReleasing(header_.largePacket, [&](const rawfile::RawFile& reader) {
            std::vector<double> points;
            reader.massList(number, points, pointRequest(includeReference));
            PeakList profile;
            PeakList peaks;
            // points holds m/z and intensity pairs, so it describes size / 2 points; isProfile
            // tells the picker whether it has to reduce a profile.
            pickPeaks(points.data(), points.size() / 2, isProfile, profile, peaks);
            // Each picked peak becomes one pair of the float32 columns.
            return columnsOf<float>(peaks.size(), [&](std::size_t k) {
                return std::pair<float, float>(peaks[k].mz, peaks[k].intensity);
            });
        });
    return arraysOf(std::move(columns));
}

std::string Scan::repr()
{
    if (detached_) {
        // Mirrors the live layout below from the stored values: the analyzer or polarity is left
        // out when it is None, and centroided chooses between the words centroid and profile.
        const py::str text =
            py::str("<corvane.Scan {}: MS{} at {:.4f} min{}{} {}>")
                .format(
                    detached_["number"], detached_["ms_level"], detached_["retention_time"],
                    detached_["analyzer"].is_none() ? py::str("")
                                                    : py::str(" ") + py::str(detached_["analyzer"]),
                    detached_["polarity"].is_none() ? py::str("")
                                                    : py::str(" ") + py::str(detached_["polarity"]),
                    detached_["centroided"].cast<bool>() ? "centroid" : "profile");
        return text;
    }
    const rawfile::ScanEvent& event = header_.event;
    char text[200];
    // The retention time prints with four decimals, e.g. 12.3456 min; snprintf truncates anything
    // longer than 200 bytes.
    std::snprintf(text, sizeof text, "<corvane.Scan %d: MS%d at %.4f min", header_.number,
                  msLevel(), header_.statistics.startTime);
    std::string repr = text;
    const py::object analyzer = analyzerName(event.analyzer);
    if (!analyzer.is_none())
        repr += ' ' + std::string(py::str(analyzer));
    const py::object polarity = polarityName(event.polarity);
    if (!polarity.is_none())
        repr += ' ' + std::string(py::str(polarity));
    repr += event.isProfile() ? " profile" : " centroid";
    return repr + '>';
}

namespace {

// A property of the scan's header, which a Scan made from a pickle holds
// among its values instead.
template <typename Get>
auto kept(const char* name, Get get)
{
    // A detached Scan answers from its dict. Otherwise a getter that already returns a Python
    // object, such as polarityName, is passed through unchanged; a plain C++ value, such as the
    // scan number, is cast.
    return [name, get](const Scan& scan) -> py::object {
        if (scan.detached())
            return scan.detached()[name];
        if constexpr (std::is_base_of_v<py::handle, decltype(get(scan))>)
            return get(scan);
        else
            return py::cast(get(scan));
    };
}

// Every value a pickled Scan carries, by attribute name: the header's
// values, then what it reads on demand.
constexpr const char* kHeaderAttributes[] = {
    "number",   "ms_level", "ms_order",     "retention_time",      "polarity", "centroided",
    "analyzer", "tic",      "base_peak_mz", "base_peak_intensity", "low_mz",   "high_mz"};

} // namespace

py::dict Scan::state()
{
    // A detached Scan returns its own dict, so pickling it again gives the same values back.
    if (detached_)
        return py::reinterpret_borrow<py::dict>(detached_);
    // Wraps this without taking ownership, so each header attribute is read through its own
    // property and gives exactly the value a caller would see.
    const py::object self = py::cast(this, py::return_value_policy::reference);
    py::dict values;
    for (const char* name : kHeaderAttributes)
        values[name] = self.attr(name);
    // Each call fills its cache or reads, so pickling a live Scan reads everything from the open
    // file, including centroids and peaks without reference points.
    values["filter_text"] = filterText();
    values["precursors"] = precursors();
    values["trailer"] = trailer();
    values["mz"] = mz();
    values["intensity"] = intensity();
    values["centroids"] = centroids(false);
    values["peaks"] = peaks(false);
    return values;
}

Scan Scan::fromState(const py::dict& values)
{
    // The file pointer is null, so every file-reading method must check detached_ before using
    // file_.
    Scan scan(nullptr, ScanHeader{});
    // Only the header attributes are checked here; the other keys are indexed directly below.
    for (const char* name : kHeaderAttributes)
        if (!values.contains(name))
            throw py::value_error(std::string("a pickled Scan lacks its ") + name);
    scan.detached_ = values;
    scan.filterText_ = values["filter_text"];
    scan.precursors_ = values["precursors"];
    scan.trailer_ = values["trailer"];
    // mz and intensity are cast to float64 arrays and made read-only, matching what a live Scan
    // caches.
    scan.mz_ = readOnly(values["mz"].cast<py::array_t<double>>());
    scan.intensity_ = readOnly(values["intensity"].cast<py::array_t<double>>());
    return scan;
}

// A copy of a pair of arrays a pickled Scan holds, None kept: new arrays
// on each call, as a Scan of an open file reads them.
py::object copyOfArrays(const py::object& arrays)
{
    if (arrays.is_none())
        return arrays;
    // The value is taken to be a tuple of two arrays, as peaks() stores it.
    const py::tuple pair = py::reinterpret_borrow<py::tuple>(arrays);
    return py::make_tuple(pair[0].attr("copy")(), pair[1].attr("copy")());
}

void bindCentroids(py::module_& module)
{
    py::class_<Centroids>(module, "Centroids",
                          R"(The instrument's own centroids of a scan, Scan.centroids(): numpy
arrays index for index, in the stored order. Unpacks as (mz, intensity).)")
        .def_readonly("mz", &Centroids::mz, "m/z, numpy float64.")
        .def_readonly("intensity", &Centroids::intensity, "Intensities, numpy float64.")
        .def_readonly("noise", &Centroids::noise,
                      "The noise at each centroid, numpy float64 (the instrument's floats); "
                      "None where the scan stores no noise table.")
        .def_readonly("baseline", &Centroids::baseline,
                      "The baseline at each centroid, numpy float64; None where the scan "
                      "stores no noise table.")
        .def_readonly("charge", &Centroids::charge,
                      "The charge the instrument assigned each centroid, numpy int32 (0: none).")
        .def_readonly("resolution", &Centroids::resolution,
                      "The resolution of each centroid, numpy float64; None where the scan "
                      "stores none.")
        .def_readonly("flags", &Centroids::flags,
                      "The instrument's flags of each centroid, numpy uint8: the bits of "
                      "Scan.mass_list()'s flags.")
        .def(
            "__len__", [](const Centroids& c) { return py::len(c.mz); }, "The number of centroids.")
        .def("__iter__",
             [](const Centroids& c) { return py::iter(py::make_tuple(c.mz, c.intensity)); })
        .def("__getitem__",
             [](const Centroids& c, py::ssize_t k) {
                 // Indices 0 and -2 both give mz, and 1 and -1 both give intensity, so negative
                 // indexing behaves as on a 2-tuple.
                 if (k == 0 || k == -2)
                     return c.mz;
                 if (k == 1 || k == -1)
                     return c.intensity;
                 throw py::index_error("Centroids unpacks as (mz, intensity): index 0 or 1");
             })
        .def("__repr__",
             [](const Centroids& c) {
                 return "<corvane.Centroids of " + std::to_string(py::len(c.mz)) + " centroids>";
             })
        .def(py::pickle([](const Centroids& c) { return c.state(); },
                        [](const py::tuple& values) { return Centroids::fromState(values); }));
}

void bindScan(py::module_& module)
{
    // Scan's methods return Precursor and Centroids objects, so both classes are registered
    // alongside Scan in the same module.
    bindPrecursor(module);
    bindCentroids(module);
    py::class_<Scan>(module, "Scan",
                     R"(One scan of a .RAW file: raw[number], or from iterating over raw.

Its event and scan-index values (number, level, time, polarity, analyzer,
statistics) are read when the Scan is made; the mass list, trailer values,
precursors and filter text when first asked for, then kept. A Scan stays
readable as long as its file is open; what it has read stays after close().)")
        .def_property_readonly("number",
                               kept("number", [](const Scan& s) { return s.header().number; }),
                               "The scan number.")
        .def_property_readonly("ms_level",
                               kept("ms_level", [](const Scan& s) { return s.msLevel(); }),
                               R"(The MS level as mzML counts it: n for MSn scans, 1 for a plain
scan, 2 for the triple quadrupole's parent, neutral-loss and neutral-gain
scans (which fragment what they select). ms_order has the file's own value.)")
        .def_property_readonly(
            "ms_order",
            kept("ms_order", [](const Scan& s) { return s.header().event.msOrderNumber(); }),
            "The MS order as the file stores it: 1 to 10, 0, or -1 parent, -2 neutral loss, "
            "-3 neutral gain.")
        .def_property_readonly(
            "retention_time",
            kept("retention_time", [](const Scan& s) { return s.header().statistics.startTime; }),
            "The retention time in minutes.")
        .def_property_readonly("filter_text", &Scan::filterText,
                               R"(The scan filter text, as Thermo's library formats it, e.g.
"FTMS + p NSI Full ms [350.00-1200.00]".

None where the reader does not know the text of a value in the scan's
event; the first such scan at a place of the calling code issues a
corvane.UnknownLayoutWarning (warnings.simplefilter("error",
corvane.UnknownLayoutWarning) makes each of them raise instead).)")
        .def_property_readonly(
            "polarity",
            kept("polarity", [](const Scan& s) { return polarityName(s.header().event.polarity); }),
            "\"+\" or \"-\" (None where the event says any).")
        .def_property_readonly(
            "centroided",
            kept("centroided", [](const Scan& s) { return !s.header().event.isProfile(); }),
            "True for centroid data, False for a profile.")
        .def_property_readonly(
            "analyzer",
            kept("analyzer", [](const Scan& s) { return analyzerName(s.header().event.analyzer); }),
            "The mass analyzer: \"FTMS\", \"ITMS\", \"TQMS\", \"SQMS\", \"TOFMS\", \"Sector\", "
            "\"ASTMS\"; None where the event names none (triple quadrupoles); an int for a "
            "code without a name.")
        .def_property_readonly("tic",
                               kept("tic", [](const Scan& s) { return s.header().statistics.tic; }),
                               "The total ion current the instrument recorded.")
        .def_property_readonly(
            "base_peak_mz",
            kept("base_peak_mz", [](const Scan& s) { return s.header().statistics.basePeakMass; }),
            "The base peak's m/z as the instrument recorded it.")
        .def_property_readonly(
            "base_peak_intensity",
            kept("base_peak_intensity",
                 [](const Scan& s) { return s.header().statistics.basePeakIntensity; }),
            "The base peak's intensity as the instrument recorded it.")
        .def_property_readonly(
            "low_mz", kept("low_mz", [](const Scan& s) { return s.header().statistics.lowMass; }),
            "The low end of the scan range.")
        .def_property_readonly(
            "high_mz",
            kept("high_mz", [](const Scan& s) { return s.header().statistics.highMass; }),
            "The high end of the scan range.")
        .def_property_readonly("precursors", &Scan::precursors,
                               "[corvane.Precursor], one per isolation stage, the last stage "
                               "first; empty below MS2 and for parent, neutral-loss and "
                               "neutral-gain scans.")
        .def_property_readonly("trailer", &Scan::trailer,
                               R"({label: value}: the scan's trailer-extra values, labels exactly
as the file stores them ("Charge State:") in file order. Values by the
field's type: int, float, bool, str, or None for a field without a value.
A FLOAT field reads as the double of its shortest decimal text (18.93, not
18.930000305175781); numpy.float32(value) is the stored float.)")
        .def_property_readonly("mz", &Scan::mz,
                               R"(The mass list's m/z values: a numpy float64 array, exactly as
Thermo's library returns the scan's points (profile points of a profile
scan, nothing centroided), in its order: points under a reference
(lock-mass) or exception peak read as 0 in a profile and such centroids
are left out, as the library's default does (mass_list() can include
them). Read once with intensity and kept: the Scan hands out the same
read-only array each time (copy() gives a writable one).)")
        .def_property_readonly(
            "intensity", &Scan::intensity,
            "The mass list's intensities: a read-only numpy float64 array beside mz.")
        .def("mass_list", &Scan::massList, py::arg("include_reference") = false,
             R"(The mass list with the instrument's flags of each point: (mz,
intensity, flags), numpy float64, float64 and uint8 arrays. The flags
are bits: 1 saturated, 2 fragmented, 4 merged, 8 exception, 16 reference
(lock mass), 32 modified, 64 lock peak. By default the points flagged as
reference or exception data read as 0 in a profile and are left out of
centroid data, as mz and intensity give them; include_reference=True
keeps them with their stored intensities. Read on each call.)")
        .def("centroids", &Scan::centroids, py::arg("include_reference") = false,
             R"(The instrument's own centroids of the scan as a corvane.Centroids:
mz, intensity, noise, baseline, charge, resolution and flags as numpy
arrays (it unpacks as (mz, intensity)), or None where the scan has no
centroid stream (ion trap and triple-quadrupole data); reference and
exception peaks left out unless include_reference=True. Read on each
call: the arrays are new, and the caller's.)")
        .def("peaks", &Scan::peaks, py::arg("include_reference") = false,
             R"(The peaks Corvane's picker gives, as the window and corvane-convert
--peaks picked write them: (mz, intensity) as numpy float32 arrays,
the mass list narrowed to 32-bit floats, and for a profile scan reduced to
its centroids by Corvane's peak picker; picked from the mass list with the
reference and exception points included where include_reference=True.
Read on each call: the arrays are new, and the caller's.)")
        .def("__repr__", &Scan::repr)
        .def(py::pickle([](Scan& scan) { return scan.state(); },
                        [](const py::dict& values) { return Scan::fromState(values); }));
}

} // namespace corvane::python
