// A whole conversion of a directory holding small.RAW and small2.RAW
// through the native reader component: every scan read, profile scans
// picked, peaks encoded, the mzXML files written. This is the converter's
// own per-file conversion without its progress dialog; the benchmark of
// convertJobs itself is in convertjobs_bench.cpp. Beside it: the same
// conversion into /dev/null, and a memcpy of the input files' bytes.

#include "bench/benchdirectory.h"
#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comruntime.h"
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

struct Totals {
    std::int64_t outputBytes = 0;
};

// One batch over the directory: the runtime and one reader for all files,
// each .RAW file in it opened, converted beside itself and closed.
void convertDirectory(const fs::path& directory, bool write, Totals& totals)
{
    const ComRuntime runtime;
    const RawReader reader = RawReader::create();
    for (const fs::path& input : bench::rawFilesIn(directory)) {
        if (reader.open(readerBstr(input.string()).get()) != 0)
            throw std::runtime_error("the reader does not open " + input.string());
        fs::path output = input;
        output.replace_extension(".mzXML");
        {
            // Without writing, the text still goes through the writer, to a
            // device that keeps none of it.
            MzXmlWriter writer(write ? output.string() : std::string("/dev/null"));
            convertOpenedFile(reader, writer);
            if (writer.failed())
                throw std::runtime_error("cannot write " + output.string());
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
    bench::copyBytes(state, samples.inputBytes());
}
BENCHMARK(copySampleDirectory)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
