// A whole conversion of a directory holding small.RAW and small2.RAW
// through the native reader component: every scan read, profile scans
// picked, peaks encoded, the mzXML files written. This is the converter's
// own per-file conversion without its progress dialog; the benchmark of
// convertJobs itself is in convertjobs_bench.cpp. Beside it: the same
// conversion into /dev/null, and a memcpy of the input files' bytes.
//
// Then the writing itself, on the sample with the most lines
// (Thermo-SRM.raw, 2,778 scans): the window's writer, which hands each
// line to the system as it ends, and corvane-convert's, which hands it
// 64 KiB blocks; beside them a memcpy of the document's bytes. The CPU
// column counts the kernel's time as well.

#include "bench/benchdirectory.h"
#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"
#include "readerclient/readererror.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Totals {
    std::int64_t outputBytes = 0;
};

// Where the text goes: a file beside the input, written as the window writes
// it or as corvane-convert does, or a device that keeps none of it.
enum class Output { LineByLine, InBlocks, Nowhere };

// One batch over the directory: the runtime and one reader for all files,
// each .RAW file in it opened, converted beside itself and closed.
void convertDirectory(const fs::path& directory, Output output, Totals& totals)
{
    const bool write = output != Output::Nowhere;
    const ComRuntime runtime;
    const RawReader reader = RawReader::create();
    for (const fs::path& input : bench::rawFilesIn(directory)) {
        if (reader.open(readerBstr(input.string()).get()) != 0)
            throw std::runtime_error("the reader does not open " + input.string());
        fs::path target = input;
        target.replace_extension(".mzXML");
        {
            // Without writing, the text still goes through the writer, to a
            // device that keeps none of it.
            MzXmlWriter writer(write ? target.string() : std::string("/dev/null"),
                               output == Output::InBlocks ? MzXmlWriter::Flushing::Blocks
                                                          : MzXmlWriter::Flushing::EveryLine);
            convertOpenedFile(reader, writer);
            writer.close();
            if (writer.failed())
                throw std::runtime_error("cannot write " + target.string());
        }
        reader.close();
        if (write)
            totals.outputBytes += static_cast<std::int64_t>(fs::file_size(target));
    }
}

void convertSamples(benchmark::State& state, const bench::SampleDirectory& samples, Output output)
{
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    Totals totals;
    try {
        for (auto _ : state) {
            totals = Totals();
            convertDirectory(samples.path(), output, totals);
        }
    } catch (const std::exception& error) {
        // A ReaderError among them, whose text carries the reader's account.
        state.SkipWithError((std::string("the conversion failed: ") + error.what()).c_str());
        return;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.inputBytes()));
    state.counters["outputBytes"] = static_cast<double>(totals.outputBytes);
}

void convertSampleDirectory(benchmark::State& state, bool write)
{
    const bench::SampleDirectory samples({"small.RAW", "small2.RAW"});
    convertSamples(state, samples, write ? Output::LineByLine : Output::Nowhere);
}

BENCHMARK_CAPTURE(convertSampleDirectory, small_and_small2, true)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(convertSampleDirectory, small_and_small2_noWrite, false)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

constexpr char kManyLines[] = "Thermo-SRM.raw";

void convertManyLines(benchmark::State& state, Output output)
{
    const bench::SampleDirectory samples({kManyLines});
    convertSamples(state, samples, output);
}

BENCHMARK_CAPTURE(convertManyLines, lineByLine_window, Output::LineByLine)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(convertManyLines, inBlocks_convert, Output::InBlocks)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench::minimum);

// The document's bytes, copied.
void copyManyLinesDocument(benchmark::State& state)
{
    const bench::SampleDirectory samples({kManyLines});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    Totals totals;
    try {
        convertDirectory(samples.path(), Output::InBlocks, totals);
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("the conversion failed: ") + error.what()).c_str());
        return;
    }
    const std::vector<char> source(static_cast<std::size_t>(totals.outputBytes), 'x');
    std::vector<char> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(copyManyLinesDocument)->Unit(benchmark::kMillisecond);

// The input files' bytes, copied.
void copySampleDirectory(benchmark::State& state)
{
    const bench::SampleDirectory samples({"small.RAW", "small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    bench::copyBytes(state, samples.inputBytes());
}
BENCHMARK(copySampleDirectory)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
