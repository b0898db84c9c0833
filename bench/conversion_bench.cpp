// A whole conversion of a directory holding small.RAW and small2.RAW
// through the native reader component: every scan read, profile scans
// picked, peaks encoded, the mzXML files written. This is the Qt-free scan
// loop of the converter (the same reader, scan header, peak and writer
// calls in the same order), without its progress dialog; the benchmark of
// convertJobs itself is in convertjobs_bench.cpp. Beside it: the same loop
// without writing, and a memcpy of the input files' bytes.

#include "bench/benchdirectory.h"
#include "conversion/scanheader.h"
#include "mzxml/mzxmlwriter.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "spectrum/peakretrieval.h"
#include "vendor/comruntime.h"
#include "vendor/rawreader.h"
#include "vendor/readererror.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr LONG kMsControllerType = 0;
constexpr LONG kMsControllerNumber = 1;

struct Totals {
    std::int64_t scans = 0;       // scan elements written
    std::int64_t outputBytes = 0;
};

// What the writer sees, or nothing: the loop of a conversion with or
// without its output.
template <typename Writer>
void convertScans(const RawReader& reader, Writer& writer, Totals& totals)
{
    writer.beginDocument();
    reader.setCurrentController(kMsControllerType, kMsControllerNumber);
    LONG first = 0;
    reader.getFirstSpectrumNumber(&first);
    LONG last = 0;
    reader.getLastSpectrumNumber(&last);
    for (LONG scan = first; scan <= last; ++scan) {
        const std::optional<ScanHeader> header = readScanHeader(reader, scan);
        if (!header)
            continue;
        writer.writeScanHeader(*header);
        if (header->msLevel == 2)
            writer.writePrecursor(readPrecursorInfo(reader, scan));
        writer.writePeaks(readEncodedPeaks(reader, scan));
        writer.endScan();
        ++totals.scans;
    }
    writer.endDocument();
}

// Stands in for the writer when only the reading, picking and encoding are
// measured.
struct NoWriter {
    std::int64_t bytes = 0;
    void beginDocument() {}
    void writeScanHeader(const ScanHeader& header) { benchmark::DoNotOptimize(header); }
    void writePrecursor(const PrecursorInfo& precursor) { benchmark::DoNotOptimize(precursor); }
    void writePeaks(const std::string& peaks) { bytes += static_cast<std::int64_t>(peaks.size()); }
    void endScan() {}
    void endDocument() {}
};

// One batch over the directory: the runtime and one reader for all files,
// each .RAW file in it opened, converted beside itself and closed.
void convertDirectory(const fs::path& directory, bool write, Totals& totals)
{
    const ComRuntime runtime;
    const RawReader reader = RawReader::create();
    for (const fs::path& input : bench::rawFilesIn(directory)) {
        if (reader.open(readerText(input.string()).get()) != 0)
            throw std::runtime_error("the reader does not open " + input.string());
        fs::path output = input;
        output.replace_extension(".mzXML");
        if (write) {
            MzXmlWriter writer(output.string());
            convertScans(reader, writer, totals);
            if (writer.failed())
                throw std::runtime_error("cannot write " + output.string());
        } else {
            NoWriter writer;
            convertScans(reader, writer, totals);
            totals.outputBytes += writer.bytes;
        }
        reader.close();
        if (write)
            totals.outputBytes += static_cast<std::int64_t>(fs::file_size(output));
    }
}

void convertSampleDirectory(benchmark::State& state, bool write)
{
    const bench::SampleDirectory samples({"small.RAW", "small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    Totals totals;
    try {
        for (auto _ : state) {
            totals = Totals();
            convertDirectory(samples.path(), write, totals);
        }
    } catch (const std::exception& error) {
        // A ReaderError among them, whose text carries the reader's account.
        state.SkipWithError((std::string("the conversion failed: ") + error.what()).c_str());
        return;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.inputBytes()));
    state.counters["scans"] = static_cast<double>(totals.scans);
    state.counters["outputBytes"] = static_cast<double>(totals.outputBytes);
}

BENCHMARK_CAPTURE(convertSampleDirectory, small_and_small2, true)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(convertSampleDirectory, small_and_small2_noWrite, false)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

// The input files' bytes, copied.
void copySampleDirectory(benchmark::State& state)
{
    const bench::SampleDirectory samples({"small.RAW", "small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    const std::vector<char> source(samples.inputBytes(), 'x');
    std::vector<char> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(copySampleDirectory)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
