// Cost of a scan's metadata, apart from its points: every scan's decoded
// event, statistics and filter text through the parser, as the standard
// formats' writers read them; and the per-scan calls the converter makes
// through the component (MS order, retention time, profile flag, and for
// MS2 scans activation, precursor mass and two trailer values). Both are
// meant to stay well under the mass-list pass of the same file
// (rawfile_bench.cpp).

#include "bench/benchdirectory.h"
#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "rawfile/component.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/support/oracle.h"
#include "platform/comruntime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {
namespace {

using rawfile::RawFile;

std::optional<std::filesystem::path> metadataSample(benchmark::State& state, const char* fileName)
{
    const std::filesystem::path path = test::rawSamplePath(fileName);
    if (std::filesystem::exists(path))
        return path;
    state.SkipWithError((path.string() + " not found (set CORVANE_SHARED_DIR)").c_str());
    return std::nullopt;
}

// Every scan's event, statistics and filter text, each asked for once.
void scanMetadataPassParser(benchmark::State& state, const char* fileName)
{
    const auto path = metadataSample(state, fileName);
    if (!path)
        return;
    const RawFile file = RawFile::open(path->string());
    for (auto _ : state) {
        for (std::int32_t scan = file.firstScan(); scan <= file.lastScan(); ++scan) {
            const rawfile::ScanEvent event = file.scanEvent(scan);
            benchmark::DoNotOptimize(event.reactions.data());
            const rawfile::ScanStatistics stats = file.scanStatistics(scan);
            benchmark::DoNotOptimize(stats.tic);
            try {
                const std::string text = file.filterText(scan);
                benchmark::DoNotOptimize(text.data());
            } catch (const rawfile::UnknownLayout&) {
                // A filter the reader cannot format costs its failure.
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(file.scanCount()));
}

// The converter's per-scan calls through the component, without the mass list.
void scanHeaderPassComponent(benchmark::State& state, const char* fileName)
{
    const auto path = metadataSample(state, fileName);
    if (!path)
        return;
    const ComRuntime runtime;
    ComPtr<IXRawfileEx> reader;
    LONG first = 0;
    LONG last = 0;
    if (FAILED(runtime.result())
        || FAILED(rawfile::createRawFileComponent(IID_IXRawfileEx, reader.putVoid()))
        || reader->Open(ScopedBstr::fromUtf8(path->string()).bstr.get()) != S_OK
        || FAILED(reader->GetFirstSpectrumNumber(&first))
        || FAILED(reader->GetLastSpectrumNumber(&last))) {
        state.SkipWithError("the component cannot open the sample");
        return;
    }
    const ScopedBstr monoisotopic = std::move(ScopedBstr::fromUtf8("Monoisotopic M/Z:").bstr);
    const ScopedBstr charge = std::move(ScopedBstr::fromUtf8("Charge State:").bstr);
    for (auto _ : state) {
        for (LONG scan = first; scan <= last; ++scan) {
            LONG msOrder = 0;
            double retentionTime = 0;
            LONG profile = 0;
            reader->GetMSOrderForScanNum(scan, &msOrder);
            reader->RTFromScanNum(scan, &retentionTime);
            reader->IsProfileScanForScanNum(scan, &profile);
            benchmark::DoNotOptimize(retentionTime + profile);
            if (msOrder != 2)
                continue;
            LONG activation = 0;
            double precursor = 0;
            reader->GetActivationTypeForScanNum(scan, 2, &activation);
            reader->GetPrecursorMassForScanNum(scan, 2, &precursor);
            benchmark::DoNotOptimize(precursor + activation);
            for (const ScopedBstr* label : {&monoisotopic, &charge}) {
                VARIANT value;
                VariantInit(&value);
                reader->GetTrailerExtraValueForScanNum(scan, label->get(), &value);
                VariantClear(&value);
            }
        }
    }
    reader->Close();
    state.SetItemsProcessed(state.iterations() * (last - first + 1));
}

BENCHMARK_CAPTURE(scanMetadataPassParser, small2, "small2.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(scanMetadataPassParser, small, "small.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(scanHeaderPassComponent, small2, "small2.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);
BENCHMARK_CAPTURE(scanHeaderPassComponent, small, "small.RAW")
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", bench::minimum);

} // namespace
} // namespace corvane
