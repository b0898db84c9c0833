// The standard conversion of small2.RAW into indexed mzML (read, pick,
// encode, write; no compression) beside the reduced conversion of the same
// file through the reader component, which it should stay within 2x of.
// Also mzML with zlib arrays and indexed mzXML, for scale, and the
// yardsticks of the same input bytes: a memcpy and the SHA-1 every standard
// document carries of its source.

#include "bench/benchdirectory.h"
#include "conversion/fileconversion.h"
#include "conversion/standardconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "platform/bstr.h"
#include "platform/comruntime.h"
#include "readerclient/rawreader.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class SilentObserver final : public ConversionObserver {};

void reportSizes(benchmark::State& state, const bench::SampleDirectory& samples,
                 const fs::path& output)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(samples.inputBytes()));
    state.counters["outputBytes"] = static_cast<double>(fs::file_size(output));
}

void standardSmall2(benchmark::State& state, StandardOptions options, const char* suffix)
{
    const bench::SampleDirectory samples({"small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    const fs::path input = samples.path() / "small2.RAW";
    const fs::path output = samples.path() / (std::string("small2") + suffix);
    SilentObserver observer;
    try {
        for (auto _ : state)
            convertToStandard(input.string(), output.string(), options, observer);
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("the conversion failed: ") + error.what()).c_str());
        return;
    }
    reportSizes(state, samples, output);
}

void BM_StandardMzml_small2(benchmark::State& state)
{
    standardSmall2(state, StandardOptions{}, ".mzML");
}
BENCHMARK(BM_StandardMzml_small2)->Unit(benchmark::kMillisecond);

void BM_StandardMzmlZlib_small2(benchmark::State& state)
{
    StandardOptions options;
    options.zlib = true;
    standardSmall2(state, options, ".mzML");
}
BENCHMARK(BM_StandardMzmlZlib_small2)->Unit(benchmark::kMillisecond);

void BM_StandardMzxml_small2(benchmark::State& state)
{
    StandardOptions options;
    options.format = StandardFormat::Mzxml;
    standardSmall2(state, options, ".mzXML");
}
BENCHMARK(BM_StandardMzxml_small2)->Unit(benchmark::kMillisecond);

// The reduced form of the same file as the window writes it: the reader
// component opened, every scan converted, the file closed.
void BM_ReducedMzxml_small2(benchmark::State& state)
{
    const bench::SampleDirectory samples({"small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    const fs::path input = samples.path() / "small2.RAW";
    const fs::path output = samples.path() / "small2.mzXML";
    try {
        const ComRuntime runtime;
        const RawReader reader = RawReader::create();
        for (auto _ : state) {
            if (reader.open(readerBstr(input.string()).get()) != 0)
                throw std::runtime_error("the reader does not open " + input.string());
            {
                MzXmlWriter writer(output.string());
                convertOpenedFile(reader, writer);
            }
            reader.close();
        }
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("the conversion failed: ") + error.what()).c_str());
        return;
    }
    reportSizes(state, samples, output);
}
BENCHMARK(BM_ReducedMzxml_small2)->Unit(benchmark::kMillisecond);

// The yardsticks take the sample's size from a copy of it, as the
// conversions above read one.
template <void (*Yardstick)(benchmark::State&, std::size_t)>
void ofSmall2Bytes(benchmark::State& state)
{
    const bench::SampleDirectory samples({"small2.RAW"});
    if (!samples.ready()) {
        state.SkipWithError(samples.problem().c_str());
        return;
    }
    Yardstick(state, samples.inputBytes());
}

void BM_MemcpyOfSmall2Bytes(benchmark::State& state)
{
    ofSmall2Bytes<bench::copyBytes>(state);
}
BENCHMARK(BM_MemcpyOfSmall2Bytes)->Unit(benchmark::kMillisecond);

void BM_Sha1OfSmall2Bytes(benchmark::State& state)
{
    ofSmall2Bytes<bench::hashBytes>(state);
}
BENCHMARK(BM_Sha1OfSmall2Bytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
