#include "python/src/bulkreads.h"

#include "python/src/arrays.h"
#include "python/src/errors.h"
#include "python/src/values.h"
#include "rawfile/mslevel.h"
#include "rawfile/precursors.h"
#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace corvane::python {
namespace {

// Scans a worker takes at a time, and the least work worth a thread of its
// own (a millisecond or so of decoding): below that, starting a thread and
// waiting for it costs more than it saves.
constexpr std::size_t kScansPerTake = 8;
constexpr std::size_t kHeadersPerThread = 256;
constexpr std::size_t kScansPerThread = 32;
constexpr std::uint64_t kPacketBytesPerThread = 512 * 1024;
// The least work left, as the calling thread's pace so far says, for which
// the helpers are started (measured: below that they cost more than they
// save, on a machine whose other cores are busy).
constexpr std::chrono::microseconds kWorthHelpers{2000};

int threadCountFor(std::size_t units, std::size_t unitsPerThread, const std::optional<int>& asked)
{
    if (asked && *asked < 1)
        throw py::value_error("threads must be 1 or more");
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = asked ? static_cast<std::size_t>(*asked) : machine;
    const std::size_t useful = std::max<std::size_t>(1, units / unitsPerThread);
    return static_cast<int>(std::min(wanted, useful));
}

// Threads for decoding these scans' packets: by their count or their bytes.
int threadCountForPackets(const std::vector<ScanHeader>& headers, const std::optional<int>& asked)
{
    std::uint64_t bytes = 0;
    for (const ScanHeader& header : headers)
        bytes += header.packetBytes;
    return std::max(
        threadCountFor(headers.size(), kScansPerThread, asked),
        threadCountFor(static_cast<std::size_t>(bytes / kPacketBytesPerThread), 1, asked));
}

// Runs work(k, t) for k in 0..count-1 on `threads` threads (this one among
// them, t = 0; the others 1 to threads - 1), in takes of a few consecutive k. The failure of the
// lowest k that failed is rethrown once every take is done, as a pass in one thread would have
// met it first.
//
// This thread returns once every take is done, without waiting for a helper
// that took none: on a busy machine a new thread may get its first time
// slice only after this one has done all the work, and joining it would add
// that wait to every read (four threads slower than one over a small file).
// So the helpers are detached and own their share of the state; one that
// starts late finds no take left and ends without touching `work`, which a
// helper calls only for a take it claimed, while this thread still waits.
template <typename Work>
void forEachInParallel(std::size_t count, int threads, Work&& work)
{
    struct Shared {
        std::atomic<std::size_t> nextTake{0};
        std::size_t count = 0;
        std::size_t takes = 0;
        std::mutex mutex; // guards the rest
        std::condition_variable allDone;
        std::size_t takesDone = 0;
        std::size_t failedAt = std::numeric_limits<std::size_t>::max();
        std::exception_ptr failure;
        std::function<void(std::size_t, int)> work; // valid while a take is not done
    };
    const auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->takes = (count + kScansPerTake - 1) / kScansPerTake;
    shared->work = [&work](std::size_t k, int worker) { work(k, worker); };
    const auto run = [](const std::shared_ptr<Shared>& state, int worker,
                        const std::function<void()>& afterTake = {}) {
        for (;;) {
            if (afterTake)
                afterTake();
            const std::size_t begin = state->nextTake.fetch_add(kScansPerTake);
            if (begin >= state->count)
                return;
            const std::size_t end = std::min(state->count, begin + kScansPerTake);
            bool failed = false;
            for (std::size_t k = begin; k < end && !failed; ++k) {
                try {
                    state->work(k, worker);
                } catch (...) {
                    const std::lock_guard<std::mutex> lock(state->mutex);
                    if (k < state->failedAt) {
                        state->failedAt = k;
                        state->failure = std::current_exception();
                    }
                    failed = true;
                }
            }
            const std::lock_guard<std::mutex> lock(state->mutex);
            if (++state->takesDone == state->takes)
                state->allDone.notify_all();
        }
    };
    // The helpers start only once the takes done so far on this thread say
    // that the rest will take kWorthHelpers or more: a shorter pass would be
    // over before they could take a fair share, and starting them (and
    // joining their points after) would only cost.
    const auto started = std::chrono::steady_clock::now();
    bool helping = threads <= 1;
    const auto startHelpers = [&] {
        helping = true;
        for (int t = 1; t < threads; ++t) {
            try {
                std::thread(run, shared, t).detach();
            } catch (const std::system_error&) {
                break; // no more threads to be had: this one does the rest
            }
        }
    };
    std::size_t takesHere = 0;
    run(shared, 0, [&] {
        if (helping || takesHere++ == 0)
            return;
        const std::size_t claimed =
            std::min(shared->takes, shared->nextTake.load() / kScansPerTake);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed * static_cast<long>(shared->takes - claimed) / static_cast<long>(claimed)
            >= kWorthHelpers)
            startHelpers();
    });
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->allDone.wait(lock, [&] { return shared->takesDone == shared->takes; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

// The headers of every scan, in scan order.
std::vector<ScanHeader> allHeaders(const rawfile::RawFile& reader, int threads)
{
    std::vector<ScanHeader> all(static_cast<std::size_t>(reader.scanCount()));
    forEachInParallel(all.size(), threads, [&](std::size_t k, int) {
        all[k] = readScanHeader(reader, reader.firstScan() + static_cast<std::int32_t>(k));
    });
    return all;
}

// The headers of the selected scans among them.
std::vector<ScanHeader> selectedOf(const rawfile::RawFile& reader, std::vector<ScanHeader> all,
                                   const ScanSelection& selection)
{
    std::vector<ScanHeader> headers;
    for (ScanHeader& header : all)
        if (selects(reader, header, selection))
            headers.push_back(std::move(header));
    return headers;
}

// Every selected scan's mass list as the workers decoded it: each worker's
// points in buffers of its own, and where each scan's lie.
struct SpectraBlock {
    // Each thread decodes into buffers of its own, which grow a few times
    // and are reused scan after scan: a vector per scan would map and unmap
    // memory for each large list, and those calls queue on the process's
    // address space.
    struct Buffers {
        std::vector<double> interleaved;
        std::vector<double> mz;
        std::vector<double> intensity;
    };
    struct Place {
        int worker = 0;
        std::size_t start = 0;
        std::size_t count = 0;
    };
    std::vector<std::int32_t> numbers;
    std::vector<std::int64_t>
        offsets; // numbers.size() + 1: spectrum k is [offsets[k], offsets[k+1])
    std::vector<Buffers> buffers;
    std::vector<Place> places;
};

SpectraBlock decodeSpectra(const rawfile::RawFile& reader, const ScanSelection& selection,
                           const std::optional<int>& threads)
{
    const std::vector<ScanHeader> headers = selectedOf(
        reader, allHeaders(reader, threadCountFor(reader.scanCount(), kHeadersPerThread, threads)),
        selection);
    SpectraBlock block;
    const int workers = threadCountForPackets(headers, threads);
    block.buffers.resize(static_cast<std::size_t>(workers));
    block.places.resize(headers.size());
    forEachInParallel(headers.size(), workers, [&](std::size_t k, int worker) {
        SpectraBlock::Buffers& own = block.buffers[static_cast<std::size_t>(worker)];
        reader.massList(headers[k].number, own.interleaved);
        const std::size_t count = own.interleaved.size() / 2;
        block.places[k] = {worker, own.mz.size(), count};
        for (std::size_t p = 0; p < count; ++p) {
            own.mz.push_back(own.interleaved[2 * p]);
            own.intensity.push_back(own.interleaved[2 * p + 1]);
        }
    });
    block.numbers.reserve(headers.size());
    block.offsets.reserve(headers.size() + 1);
    std::size_t total = 0;
    block.offsets.push_back(0);
    for (std::size_t k = 0; k < headers.size(); ++k) {
        block.numbers.push_back(headers[k].number);
        total += block.places[k].count;
        block.offsets.push_back(static_cast<std::int64_t>(total));
    }
    return block;
}

// The block's m/z and intensity as two arrays in scan order. One worker's
// buffers are that already and become the arrays; the points of several
// are copied into fresh numpy arrays (not zeroed first) by as many threads
// without the GIL: filling a fresh array costs a page fault per page, about
// as much as the decoding of these points, and the threads share that too.
std::pair<py::array_t<double>, py::array_t<double>> spectraColumns(SpectraBlock& block)
{
    // Helpers start only for a long pass (forEachInParallel): mostly one
    // worker decoded every point.
    const auto holding =
        std::count_if(block.buffers.begin(), block.buffers.end(),
                      [](const SpectraBlock::Buffers& own) { return !own.mz.empty(); });
    if (holding == 0)
        return {arrayOwning(std::vector<double>()), arrayOwning(std::vector<double>())};
    if (holding == 1) {
        SpectraBlock::Buffers& only =
            *std::find_if(block.buffers.begin(), block.buffers.end(),
                          [](const SpectraBlock::Buffers& own) { return !own.mz.empty(); });
        return {arrayOwning(std::move(only.mz)), arrayOwning(std::move(only.intensity))};
    }
    const auto total = static_cast<py::ssize_t>(block.offsets.back());
    py::array_t<double> mz(total);
    py::array_t<double> intensity(total);
    double* const mzOut = mz.mutable_data();
    double* const intensityOut = intensity.mutable_data();
    {
        const py::gil_scoped_release released;
        forEachInParallel(
            block.places.size(), static_cast<int>(block.buffers.size()), [&](std::size_t k, int) {
                const SpectraBlock::Place& place = block.places[k];
                const SpectraBlock::Buffers& own =
                    block.buffers[static_cast<std::size_t>(place.worker)];
                const auto at = static_cast<std::size_t>(block.offsets[k]);
                std::copy_n(own.mz.data() + place.start, place.count, mzOut + at);
                std::copy_n(own.intensity.data() + place.start, place.count, intensityOut + at);
            });
    }
    return {std::move(mz), std::move(intensity)};
}

// corvane.Spectra: the arrays of a SpectraBlock, held as numpy arrays.
struct Spectra {
    py::array_t<std::int32_t> scans;
    py::array_t<std::int64_t> offsets;
    py::array_t<double> mz;
    py::array_t<double> intensity;

    std::size_t size() const { return static_cast<std::size_t>(scans.size()); }

    py::tuple at(std::int64_t k) const
    {
        const auto count = static_cast<std::int64_t>(size());
        if (k < 0)
            k += count;
        if (k < 0 || k >= count)
            throw py::index_error("spectrum " + std::to_string(k) + " is not among the "
                                  + std::to_string(count));
        const std::int64_t begin = offsets.at(k);
        const std::int64_t end = offsets.at(k + 1);
        const py::slice range(begin, end, 1);
        return py::make_tuple(mz[range], intensity[range]);
    }
};

// One row of the scan table, read without the GIL.
struct TableRow {
    std::int32_t msLevel = 0;
    double precursorMz = std::numeric_limits<double>::quiet_NaN();
    std::int32_t charge = 0;
    std::optional<std::string> filterText;
    std::string filterUnknown; // the reader's reason where it does not know the text
    std::int32_t parentScan = 0;
    double injectionTime = std::numeric_limits<double>::quiet_NaN();
};

// `levels` knows every scan of the run.
TableRow tableRowOf(const rawfile::RawFile& reader, const ScanHeader& header,
                    const rawfile::ScanLevelHistory& levels)
{
    TableRow row;
    const std::int32_t number = header.number;
    row.msLevel = rawfile::msLevelOf(header.event.msOrderNumber());
    std::vector<rawfile::Precursor> precursors =
        rawfile::readPrecursors(reader, number, header.event);
    if (!precursors.empty()) {
        // The ion the scan finally selected: the last stage, whose charge
        // and parent scan the row gives (Scan.precursors[0]).
        rawfile::addParentScans(reader, number, precursors, levels);
        row.precursorMz = precursors.back().mz;
        row.charge = precursors.back().charge.value_or(0);
        row.parentScan = precursors.back().parentScan.value_or(0);
    }
    try {
        row.filterText = reader.filterText(number);
    } catch (const rawfile::UnknownLayout& error) {
        row.filterUnknown = error.what();
    }
    if (const std::optional<double> injection =
            rawfile::realTrailerValue(reader, number, rawfile::trailer::kInjectionTimeLabel))
        row.injectionTime = *injection;
    return row;
}

struct Table {
    std::vector<ScanHeader> headers;
    std::vector<TableRow> rows;
};

template <typename Value, typename Get>
py::array_t<Value> column(const Table& table, Get&& get)
{
    std::vector<Value> values;
    values.reserve(table.headers.size());
    for (std::size_t k = 0; k < table.headers.size(); ++k)
        values.push_back(get(table.headers[k], table.rows[k]));
    return arrayOwning(std::move(values));
}

} // namespace

py::object readSpectra(const std::shared_ptr<OpenFile>& file, const ScanSelection& selection,
                       const std::optional<int>& threads)
{
    SpectraBlock block = file->read(
        [&](const rawfile::RawFile& reader) { return decodeSpectra(reader, selection, threads); });
    auto [mz, intensity] = spectraColumns(block);
    Spectra spectra;
    spectra.scans = readOnly(arrayOwning(std::move(block.numbers)));
    spectra.offsets = readOnly(arrayOwning(std::move(block.offsets)));
    spectra.mz = readOnly(std::move(mz));
    spectra.intensity = readOnly(std::move(intensity));
    return py::cast(std::move(spectra));
}

py::object readScanTable(const std::shared_ptr<OpenFile>& file, const ScanSelection& selection,
                         const std::optional<int>& threads, const std::optional<bool>& frame)
{
    const Table table = file->read([&](const rawfile::RawFile& reader) {
        Table read;
        std::vector<ScanHeader> all =
            allHeaders(reader, threadCountFor(reader.scanCount(), kHeadersPerThread, threads));
        // Every scan's level, for the parent scans, from the headers read.
        rawfile::ScanLevelHistory levels;
        for (const ScanHeader& header : all)
            levels.record(header.number, header.event.msOrderNumber());
        read.headers = selectedOf(reader, std::move(all), selection);
        read.rows.resize(read.headers.size());
        forEachInParallel(read.headers.size(),
                          threadCountFor(read.headers.size(), kScansPerThread, threads),
                          [&](std::size_t k, int) {
                              read.rows[k] = tableRowOf(reader, read.headers[k], levels);
                          });
        return read;
    });
    using Header = ScanHeader;
    using Row = TableRow;
    py::dict columns;
    columns["scan"] =
        column<std::int32_t>(table, [](const Header& h, const Row&) { return h.number; });
    columns["ms_level"] =
        column<std::int32_t>(table, [](const Header&, const Row& r) { return r.msLevel; });
    columns["retention_time"] =
        column<double>(table, [](const Header& h, const Row&) { return h.statistics.startTime; });
    columns["tic"] =
        column<double>(table, [](const Header& h, const Row&) { return h.statistics.tic; });
    columns["base_peak_mz"] = column<double>(
        table, [](const Header& h, const Row&) { return h.statistics.basePeakMass; });
    columns["base_peak_intensity"] = column<double>(
        table, [](const Header& h, const Row&) { return h.statistics.basePeakIntensity; });
    columns["precursor_mz"] =
        column<double>(table, [](const Header&, const Row& r) { return r.precursorMz; });
    columns["charge"] =
        column<std::int32_t>(table, [](const Header&, const Row& r) { return r.charge; });
    py::list texts;
    std::optional<std::size_t> firstUnknown;
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const TableRow& row = table.rows[k];
        texts.append(row.filterText ? py::object(textOf(*row.filterText)) : py::object(py::none()));
        if (!row.filterText && !firstUnknown)
            firstUnknown = k;
    }
    columns["filter_text"] =
        py::module_::import("numpy").attr("array")(texts, py::arg("dtype") = "object");
    columns["parent_scan"] =
        column<std::int32_t>(table, [](const Header&, const Row& r) { return r.parentScan; });
    columns["injection_time"] =
        column<double>(table, [](const Header&, const Row& r) { return r.injectionTime; });
    columns["compensation_voltage"] = column<double>(table, [](const Header& h, const Row&) {
        return h.event.compensationVoltageValue().value_or(
            std::numeric_limits<double>::quiet_NaN());
    });
    if (firstUnknown)
        warnFilterTextUnknown(file->path(), table.headers[*firstUnknown].number,
                              table.rows[*firstUnknown].filterUnknown);
    return tableOf(std::move(columns), frame);
}

py::object tableOf(py::dict columns, const std::optional<bool>& frame)
{
    if (frame && !*frame)
        return std::move(columns);
    py::object pandas;
    try {
        pandas = py::module_::import("pandas");
    } catch (const py::error_already_set& error) {
        if (frame || !error.matches(PyExc_ImportError))
            throw;
        return std::move(columns); // frame=None: the columns where pandas is missing
    }
    return pandas.attr("DataFrame")(columns);
}

void bindBulkReads(py::module_& module)
{
    py::class_<Spectra>(module, "Spectra",
                        R"(The mass lists of many scans in two arrays: raw.spectra().

scans: the scan numbers (int32), in scan order; offsets (int64, one more
than scans): spectrum k's points are mz[offsets[k]:offsets[k + 1]] and
intensity[offsets[k]:offsets[k + 1]]; mz, intensity: float64, every point
of every spectrum as Thermo's library returns it. The arrays are
read-only. len() is the number of spectra; spectra[k] is (mz, intensity)
of the k-th, views into the arrays.)")
        .def_readonly("scans", &Spectra::scans, "The scan numbers of the spectra, in scan order.")
        .def_readonly("offsets", &Spectra::offsets,
                      "Where each spectrum starts in mz and intensity, and (last) where the last "
                      "ends.")
        .def_readonly("mz", &Spectra::mz, "Every spectrum's m/z values, one after the other.")
        .def_readonly("intensity", &Spectra::intensity, "Every spectrum's intensities, beside mz.")
        .def("__len__", &Spectra::size, "The number of spectra.")
        .def("__getitem__", &Spectra::at, py::arg("k"),
             "(mz, intensity) of the k-th spectrum (by position, not scan number).")
        .def("__repr__", [](const Spectra& s) {
            return "<corvane.Spectra of " + std::to_string(s.size()) + " scans, "
                + std::to_string(s.mz.size()) + " points>";
        });
}

} // namespace corvane::python
