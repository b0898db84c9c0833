/*
 * Computes chromatograms for Python. chromatogramOf walks every scan number of the run and skips
 * scans the selection rejects, first by number and then by header. For each scan it keeps, it
 * records the retention time with the TIC, the base-peak intensity or the summed intensity inside
 * an m/z window. srmTracesOf groups the transitions of every SRM scan by precursor, product window
 * and polarity, and builds one time/intensity trace per group. Both do their file work inside a
 * single OpenFile::read, so decoding runs with the GIL released and reader failures leave as
 * ReadFailure. The vectors are passed to arrayOwning only after that call returns.
 */
#include "python/src/chromatograms.h"

#include "python/src/arrays.h"
#include "python/src/values.h"
#include "rawfile/ioncurrent.h"
#include "rawfile/rawerrors.h"
#include "rawfile/srmtransitions.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

// Chosen once from the kind string, before any scan is read, so the loop only compares an enum.
enum class Kind { Tic, Bpc, Xic };

// The sum of the intensities of the points within [low, high], every point
// (a segmented scan's list need not be sorted), in list order.
double sumWithin(const std::vector<double>& points, double low, double high)
{
    // The list is interleaved m/z, intensity pairs. The k + 1 < size bound drops a trailing odd
    // element, and an empty list sums to 0.
    double sum = 0;
    for (std::size_t k = 0; k + 1 < points.size(); k += 2)
        if (points[k] >= low && points[k] <= high)
            sum += points[k + 1];
    return sum;
}

struct Trace {
    std::vector<double> times;
    std::vector<double> intensities;
};

} // namespace

py::tuple chromatogramOf(const OpenFile& file, const std::string& kindName,
                         const std::optional<double>& mz, double ppm,
                         const ScanSelection& selection)
{
    Kind kind = Kind::Tic;
    if (kindName == "bpc")
        kind = Kind::Bpc;
    else if (kindName == "xic")
        kind = Kind::Xic;
    else if (kindName != "tic")
        throw py::value_error("kind must be \"tic\", \"bpc\" or \"xic\", not \"" + kindName + "\"");
    if (kind == Kind::Xic && !mz)
        throw py::value_error("an xic needs its mz");
    // isfinite already rejects NaN and infinities; the negated comparison then rejects zero and
    // negative m/z. An mz given with tic or bpc is still checked, though only xic uses it.
    if (mz && (!std::isfinite(*mz) || !(*mz > 0)))
        throw py::value_error("mz must be a positive m/z");
    // A ppm of 0 is allowed and makes the window the single value mz, which sumWithin includes
    // because both ends are inclusive.
    if (!std::isfinite(ppm) || !(ppm >= 0))
        throw py::value_error("ppm must be zero or positive");
    // The window's half width is proportional to mz: mz 500 with ppm 10 gives 500 * 10 * 1e-6 =
    // 0.005, so the window is [499.995, 500.005]. Without mz all three are 0 and go unused.
    const double tolerance = mz ? *mz * ppm * 1e-6 : 0;
    const double low = mz ? *mz - tolerance : 0;
    const double high = mz ? *mz + tolerance : 0;
    // The lambda runs with the GIL released and captures by reference, so it must touch no Python
    // object; selection and the bounds are plain C++ values.
    Trace trace = file.read([&](const rawfile::RawFile& reader) {
        Trace read;
        // One buffer, reused for every scan's mass list in the loop, so only xic reads pay for the
        // list.
        std::vector<double> points;
        // The counter is 64-bit, so stepping past the last scan number cannot overflow a 32-bit
        // value. A run without scans (last = first - 1) makes no point.
        for (std::int64_t n = reader.firstScan(); n <= reader.lastScan(); ++n) {
            const auto scan = static_cast<std::int32_t>(n);
            // The number test needs no file read, so scans outside the selection's numbers cost
            // nothing; the header is read only for scans that pass it.
            if (outsideScanNumbers(selection, scan))
                continue;
            const ScanHeader header = readScanHeader(reader, scan);
            if (!selects(reader, header, selection))
                continue;
            // TIC and BPC come from the statistics stored in the scan header, without decoding the
            // mass list. For xic, only the time is kept from this point.
            rawfile::IonCurrentPoint point = rawfile::ionCurrentPoint(
                header.statistics,
                kind == Kind::Bpc ? rawfile::IonCurrent::BasePeak : rawfile::IonCurrent::Total);
            // Only xic reads the mass list. Its intensity replaces the one from the statistics,
            // and the time from the header stays.
            if (kind == Kind::Xic) {
                reader.massList(scan, points);
                point.intensity = sumWithin(points, low, high);
            }
            read.times.push_back(point.minutes);
            read.intensities.push_back(point.intensity);
        }
        return read;
    });
    // The two arrays always have the same length, one entry per selected scan, in ascending scan
    // order.
    return py::make_tuple(arrayOwning(std::move(trace.times)),
                          arrayOwning(std::move(trace.intensities)));
}

namespace {

struct TransitionTrace {
    rawfile::SrmTransition transition;
    Trace trace;
};

// The scan's points as sorted m/z and intensity columns (a stable sort: a
// segmented scan's list need not be in order).
void sortedColumns(const std::vector<double>& points, std::vector<double>& mz,
                   std::vector<double>& intensity)
{
    // Pairs are (m/z, intensity); a trailing odd element is ignored. The sort permutes indices so
    // each intensity stays with its m/z.
    const std::size_t count = points.size() / 2;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort keeps points with equal m/z in list order: points {200,1, 100,2, 200,3} give
    // mz {100,200,200} and intensity {2,1,3}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return points[2 * a] < points[2 * b]; });
    // Resized rather than reallocated, so the caller's buffers are reused from scan to scan.
    mz.resize(count);
    intensity.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        mz[k] = points[2 * order[k]];
        intensity[k] = points[2 * order[k] + 1];
    }
}

} // namespace

py::list srmTracesOf(const OpenFile& file)
{
    // The whole pass, over every scan of the run, runs in one GIL-released read. No selection
    // applies here.
    std::vector<TransitionTrace> traces = file.read([](const rawfile::RawFile& reader) {
        std::vector<TransitionTrace> read;
        // The map finds a transition's position in `read`, and `read` keeps the order in which
        // transitions were first met. Keys compare doubles exactly, so windows that differ in any
        // bit are separate traces.
        std::map<std::tuple<double, double, double, rawfile::Polarity>, std::size_t> index;
        std::vector<double> points;
        std::vector<double> mz;
        std::vector<double> intensity;
        for (std::int64_t n = reader.firstScan(); n <= reader.lastScan(); ++n) {
            const auto scan = static_cast<std::int32_t>(n);
            const rawfile::ScanEvent event = reader.scanEvent(scan);
            // Only scan events of type Srm contribute; every other scan is skipped before its mass
            // list is read.
            if (event.scanType != rawfile::ScanType::Srm)
                continue;
            const std::vector<rawfile::SrmTransition> transitions =
                rawfile::srmTransitionsOf(event);
            // An SRM event without transitions adds nothing, and its mass list is never read.
            if (transitions.empty())
                continue;
            reader.massList(scan, points);
            // The columns are sorted once per scan and shared by all of that scan's transitions.
            sortedColumns(points, mz, intensity);
            const double time = reader.retentionTime(scan);
            for (const rawfile::SrmTransition& transition : transitions) {
                const auto key = std::make_tuple(transition.precursorMz, transition.product.low,
                                                 transition.product.high, transition.polarity);
                // The stored index is read.size() and becomes valid only through the push_back
                // that follows; on a repeat key the existing index is returned.
                const auto [found, added] = index.try_emplace(key, read.size());
                if (added)
                    read.push_back({transition, {}});
                // The reference is taken after any push_back, because push_back may reallocate
                // `read` and invalidate earlier references.
                Trace& trace = read[found->second].trace;
                trace.times.push_back(time);
                trace.intensities.push_back(
                    rawfile::srmTransitionIntensity(transition, mz, intensity));
            }
        }
        return read;
    });
    // The Python dicts are built after the read returns, with the GIL held again; the time and
    // intensity vectors are moved into arrays.
    py::list result;
    for (TransitionTrace& entry : traces) {
        py::dict trace;
        trace["precursor_mz"] = entry.transition.precursorMz;
        trace["product"] =
            py::make_tuple(entry.transition.product.low, entry.transition.product.high);
        trace["polarity"] = polarityName(entry.transition.polarity);
        trace["times"] = arrayOwning(std::move(entry.trace.times));
        trace["intensities"] = arrayOwning(std::move(entry.trace.intensities));
        result.append(std::move(trace));
    }
    return result;
}

} // namespace corvane::python
