// Cost of the native .RAW reader: opening a sample through the component,
// and one pass over every scan's mass list, through the component (the
// SAFEARRAYs included) and through the parser alone. Each sits next to a
// memcpy of the same bytes, run in the same process, as the yardstick.

#include "bench/benchdirectory.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comruntime.h"
#include "platform/comptr.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "platform/xrawfile.h"
#include "rawfile/component.h"
#include "rawfile/rawfile.h"
#include "tests/support/oracle.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using rawfile::RawFile;

// The sample's path, or nullopt (and the benchmark skipped) when it is missing.
std::optional<std::filesystem::path> samplePath(benchmark::State& state, const char* fileName)
{
    const std::filesystem::path path = test::rawSamplePath(fileName);
    if (std::filesystem::exists(path))
        return path;
    state.SkipWithError((path.string() + " not found (set CORVANE_SHARED_DIR)").c_str());
    return std::nullopt;
}

ScopedBstr pathBstr(const std::filesystem::path& path)
{
    return std::move(ScopedBstr::fromUtf8(path.string()).bstr);
}

void copyBytes(benchmark::State& state, std::size_t count)
{
    const std::vector<char> source(count, 'x');
    std::vector<char> destination(count);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// ---------------------------------------------------------------------------
// Open.

// Creates a component, opens the file, closes it and lets the component go,
// as the converter does once per file. `fromClassTable`: created through
// CoCreateInstance (the COM layer's class table, which loads
// the component's library once); otherwise the adapter is made directly.
void openComponent(benchmark::State& state, const char* fileName, bool fromClassTable)
{
    const auto path = samplePath(state, fileName);
    if (!path)
        return;
    // The thread's COM apartment, as the converter's thread has one.
    const ComRuntime apartment;
    CLSID clsid{};
    if (FAILED(apartment.result())
        || FAILED(CLSIDFromProgID(pathBstr(CORVANE_RAWFILE_PROGID).get(), &clsid))) {
        state.SkipWithError("no COM apartment or no class for the reader's ProgID");
        return;
    }
    const ScopedBstr name = pathBstr(*path);
    for (auto _ : state) {
        ComPtr<IXRawfileEx> reader;
        const HRESULT created = fromClassTable
            ? CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXRawfileEx,
                               reader.putVoid())
            : rawfile::createRawFileComponent(IID_IXRawfileEx, reader.putVoid());
        if (FAILED(created) || reader->Open(name.get()) != S_OK) {
            state.SkipWithError("the reader cannot be created or cannot open the sample");
            return;
        }
        reader->Close();
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(*path)));
}

// The parser alone: map and check the structures up to the per-scan level.
void openParser(benchmark::State& state, const char* fileName)
{
    const auto path = samplePath(state, fileName);
    if (!path)
        return;
    for (auto _ : state) {
        const RawFile file = RawFile::open(path->string());
        benchmark::DoNotOptimize(file.scanCount());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(*path)));
}

void copyFile(benchmark::State& state, const char* fileName)
{
    const auto path = samplePath(state, fileName);
    if (path)
        copyBytes(state, static_cast<std::size_t>(std::filesystem::file_size(*path)));
}

BENCHMARK_CAPTURE(openComponent, small2_direct, "small2.RAW", false)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(openComponent, small2_classTable, "small2.RAW", true)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(openParser, small2, "small2.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(copyFile, small2, "small2.RAW")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openComponent, small_direct, "small.RAW", false)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(openComponent, small_classTable, "small.RAW", true)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(openParser, small, "small.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(copyFile, small, "small.RAW")->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// One pass over every scan's mass list.

// Through the component, with the arguments the converter passes: an empty
// filter, no cut-off, no peak limit, no centroiding, peak width 0.0. The
// array is locked and read as the converter does, then destroyed.
void massListPassComponent(benchmark::State& state, const char* fileName)
{
    const auto path = samplePath(state, fileName);
    if (!path)
        return;
    // The thread's COM apartment, as the converter's thread has one.
    const ComRuntime apartment;
    ComPtr<IXRawfileEx> reader;
    LONG first = 0;
    LONG last = 0;
    if (FAILED(apartment.result())
        || FAILED(rawfile::createRawFileComponent(IID_IXRawfileEx, reader.putVoid()))
        || reader->Open(pathBstr(*path).get()) != S_OK
        || FAILED(reader->GetFirstSpectrumNumber(&first))
        || FAILED(reader->GetLastSpectrumNumber(&last))) {
        state.SkipWithError("the component cannot open the sample");
        return;
    }
    const ScopedBstr emptyFilter = pathBstr("");
    std::int64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (LONG scan = first; scan <= last; ++scan) {
            LONG scanNumber = scan;
            double peakWidth = 0.0;
            ScopedVariant massList;
            ScopedVariant peakFlags;
            LONG arraySize = 0;
            if (FAILED(reader->GetMassListFromScanNum(&scanNumber, emptyFilter.get(), 0, 0, 0, 0,
                                                      &peakWidth, massList.get(), peakFlags.get(),
                                                      &arraySize))) {
                state.SkipWithError(
                    ("the mass list of scan " + std::to_string(scan) + " failed").c_str());
                return;
            }
            const ScopedArrayData data(massList->parray);
            if (SUCCEEDED(data.result()) && arraySize > 0) {
                // The first and last point, read as a caller would read them.
                const double* values = data.data<const double>();
                benchmark::DoNotOptimize(values[0] + values[2 * arraySize - 1]);
            }
            points += arraySize;
        }
    }
    reader->Close();
    state.SetItemsProcessed(state.iterations() * points);
    state.SetBytesProcessed(state.iterations() * points * 2
                            * static_cast<std::int64_t>(sizeof(double)));
    state.counters["points"] = static_cast<double>(points);
}

// The parser alone, into one reused vector.
void massListPassParser(benchmark::State& state, const char* fileName)
{
    const auto path = samplePath(state, fileName);
    if (!path)
        return;
    const RawFile file = RawFile::open(path->string());
    std::vector<double> list;
    std::int64_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
            file.massList(scan, list);
            benchmark::DoNotOptimize(list.data());
            points += static_cast<std::int64_t>(list.size() / 2);
        }
    }
    state.SetItemsProcessed(state.iterations() * points);
    state.SetBytesProcessed(state.iterations() * points * 2
                            * static_cast<std::int64_t>(sizeof(double)));
    state.counters["points"] = static_cast<double>(points);
}

// The doubles that the pass hands over, copied.
void copyMassLists(benchmark::State& state, const char* fileName)
{
    const auto path = samplePath(state, fileName);
    if (!path)
        return;
    const RawFile file = RawFile::open(path->string());
    std::vector<double> list;
    std::size_t values = 0;
    for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
        file.massList(scan, list);
        values += list.size();
    }
    copyBytes(state, values * sizeof(double));
}

BENCHMARK_CAPTURE(massListPassComponent, small2, "small2.RAW")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(massListPassParser, small2, "small2.RAW")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(copyMassLists, small2, "small2.RAW")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(massListPassComponent, small, "small.RAW")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(massListPassParser, small, "small.RAW")
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(copyMassLists, small, "small.RAW")->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
