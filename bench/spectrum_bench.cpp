// Throughput of the spectrum code: base64, the peak picker and the peak
// text. Every benchmark sits next to a memcpy of the same number of bytes,
// run in the same process, as the yardstick.

#include "spectrum/base64.h"
#include "spectrum/byteorder.h"
#include "spectrum/peakencoding.h"
#include "spectrum/peakpicker.h"
#include "spectrum/peakretrieval.h"
#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

constexpr std::size_t oneMegabyte = 1 << 20;
constexpr std::size_t typicalScanBytes = 2000 * sizeof(PeakPair);

std::vector<unsigned char> randomBytes(std::size_t count)
{
    std::mt19937 random(42);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(byte(random));
    return bytes;
}

void copyBytes(benchmark::State& state, std::size_t count)
{
    const auto source = randomBytes(count);
    std::vector<unsigned char> destination(count);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), count);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void encodeBase64(benchmark::State& state, std::size_t count, base64::Kernel kernel)
{
    if (!base64::kernelTable().isSupported(kernel)) {
        state.SkipWithError("kernel not supported on this processor");
        return;
    }
    const auto source = randomBytes(count);
    std::string text(base64::encodedLength(count), '\0');
    for (auto _ : state) {
        base64::encodeWith(kernel, source.data(), count, text.data());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    // Source bytes per second, comparable with the memcpy of those bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void encodeBase64Dispatched(benchmark::State& state, std::size_t count)
{
    const auto source = randomBytes(count);
    std::string text(base64::encodedLength(count), '\0');
    for (auto _ : state) {
        base64Encode(source.data(), count, text.data(), text.size());
        benchmark::DoNotOptimize(text.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetLabel(base64::kernelTable().name(base64::kernelTable().fastest()));
}

BENCHMARK_CAPTURE(copyBytes, 1MB, oneMegabyte);
BENCHMARK_CAPTURE(encodeBase64Dispatched, 1MB, oneMegabyte);
BENCHMARK_CAPTURE(encodeBase64, 1MB_scalar, oneMegabyte, base64::Kernel::scalar);
BENCHMARK_CAPTURE(encodeBase64, 1MB_avx2, oneMegabyte, base64::Kernel::avx2);
BENCHMARK_CAPTURE(encodeBase64, 1MB_avx512vbmi, oneMegabyte, base64::Kernel::avx512vbmi);
BENCHMARK_CAPTURE(copyBytes, scan16KB, typicalScanBytes);
BENCHMARK_CAPTURE(encodeBase64Dispatched, scan16KB, typicalScanBytes);
BENCHMARK_CAPTURE(encodeBase64, scan16KB_scalar, typicalScanBytes, base64::Kernel::scalar);
BENCHMARK_CAPTURE(encodeBase64, scan16KB_avx2, typicalScanBytes, base64::Kernel::avx2);
BENCHMARK_CAPTURE(encodeBase64, scan16KB_avx512vbmi, typicalScanBytes, base64::Kernel::avx512vbmi);

// The whole peak text of a typical centroid scan: copy of the list (the
// encoder consumes it), byte reversal, size query and base64.
void encodeScanPeaks(benchmark::State& state)
{
    PeakList scan;
    for (int k = 0; k < 2000; ++k)
        scan.push_back({300.0f + 0.7f * k, 1000.0f + 13.0f * (k % 97)});
    PeakList work;
    for (auto _ : state) {
        work = scan;
        std::string text = encodePeaks(work);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typicalScanBytes));
}
BENCHMARK(encodeScanPeaks);

// The byte reversal alone, in place on a typical scan.
void reverseScanWords(benchmark::State& state)
{
    PeakList scan(typicalScanBytes / sizeof(PeakPair), PeakPair{1234.5f, 6789.0f});
    for (auto _ : state) {
        reverseWordBytes(scan);
        benchmark::DoNotOptimize(scan.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * typicalScanBytes));
}
BENCHMARK(reverseScanWords);

// ---------------------------------------------------------------------------
// Peak picker.

// Gaussian peaks as a profile-mode instrument delivers them: 100,000 samples
// 0.002 apart, peaks 1 to 2.5 samples wide (sigma) every 10 to 40 samples,
// heights spread over five decades, overlapping into shoulders now and then,
// with 1 % noise on every sample and the instrument's zeros wherever the
// signal falls below 1.
PeakList syntheticProfile(std::size_t count)
{
    std::mt19937 random(1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> signal(count, 0.0);
    for (std::size_t centre = 10; centre + 10 < count;
         centre += 10 + static_cast<std::size_t>(30 * unit(random))) {
        const double height = std::pow(10.0, 2.0 + 5.0 * unit(random));
        const double sigma = 1.0 + 1.5 * unit(random);
        const double offset = unit(random) - 0.5;
        for (int d = -10; d <= 10; ++d) {
            const double x = d - offset;
            signal[centre + d] += height * std::exp(-(x * x) / (2 * sigma * sigma));
        }
    }
    PeakList trace(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double noisy = signal[k] * (1.0 + 0.01 * (unit(random) - 0.5));
        trace[k] = {static_cast<float>(400.0 + 0.002 * k),
                    noisy < 1.0 ? 0.0f : static_cast<float>(noisy)};
    }
    return trace;
}

void pickSynthetic(benchmark::State& state)
{
    const PeakList profile = syntheticProfile(100000);
    PeakList centroids;
    centroids.reserve(profile.size());
    for (auto _ : state) {
        centroids.clear();
        pickProfilePeaks(profile, centroids);
        benchmark::DoNotOptimize(centroids.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * profile.size()));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * profile.size() * sizeof(PeakPair)));
    state.counters["centroids"] = static_cast<double>(centroids.size());
}
BENCHMARK(pickSynthetic);

void copySynthetic(benchmark::State& state)
{
    copyBytes(state, 100000 * sizeof(PeakPair));
}
BENCHMARK(copySynthetic);

// The profile scans of small2, as the reader delivers them.
std::optional<std::vector<PeakList>> small2ProfileScans()
{
    const auto oracle = test::loadOracle("small2");
    if (!oracle)
        return std::nullopt;
    std::vector<PeakList> scans;
    for (const auto& scan : (*oracle)["scans"]) {
        if (scan["scanEvent"]["scanData"] != 1)
            continue;
        const auto& positions = scan["segmentedScan"]["positions"];
        const auto& intensities = scan["segmentedScan"]["intensities"];
        PeakList peaks(positions.size());
        for (std::size_t k = 0; k < peaks.size(); ++k)
            peaks[k] = {static_cast<float>(test::oracleDouble(positions[k])),
                        static_cast<float>(test::oracleDouble(intensities[k]))};
        scans.push_back(std::move(peaks));
    }
    return scans;
}

std::size_t totalPoints(const std::vector<PeakList>& scans)
{
    std::size_t points = 0;
    for (const auto& scan : scans)
        points += scan.size();
    return points;
}

void pickSmall2(benchmark::State& state)
{
    const auto scans = small2ProfileScans();
    if (!scans) {
        state.SkipWithError("small2 dump not found under CORVANE_SHARED_DIR/data/oracle");
        return;
    }
    const std::size_t points = totalPoints(*scans);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const PeakList& scan : *scans) {
            PeakList centroids;
            pickProfilePeaks(scan, centroids);
            found += centroids.size();
            benchmark::DoNotOptimize(centroids.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * points * sizeof(PeakPair)));
    state.counters["scans"] = static_cast<double>(scans->size());
    state.counters["centroids"] = static_cast<double>(found);
}
BENCHMARK(pickSmall2)->Unit(benchmark::kMillisecond);

void copySmall2(benchmark::State& state)
{
    const auto scans = small2ProfileScans();
    if (!scans) {
        state.SkipWithError("small2 dump not found under CORVANE_SHARED_DIR/data/oracle");
        return;
    }
    copyBytes(state, totalPoints(*scans) * sizeof(PeakPair));
}
BENCHMARK(copySmall2);

// ---------------------------------------------------------------------------
// Retrieval end to end: both reader calls on the scriptable test reader
// (which builds the SAFEARRAY of reals on each call, as a reader does),
// narrowing, picking or copying, byte reversal and base64. The memcpy beside
// it copies the reals that the reader hands over.

constexpr LONG profileScan = 1;
constexpr LONG centroidScan = 2;

std::vector<test::MassPoint> massPoints(const PeakList& peaks)
{
    std::vector<test::MassPoint> points;
    for (const PeakPair& p : peaks)
        points.push_back({p.mz, p.intensity});
    return points;
}

// A profile scan of small2's typical size (10,000 points) and a centroid
// scan of 2,000 peaks.
void scriptScans(test::TestReader& reader)
{
    reader.setRange(profileScan, centroidScan);
    reader.scan(profileScan).profile = 1;
    reader.scan(profileScan).points = massPoints(syntheticProfile(10000));
    PeakList centroids;
    for (int k = 0; k < 2000; ++k)
        centroids.push_back({300.0f + 0.7f * k, 1000.0f + 13.0f * (k % 97)});
    reader.scan(centroidScan).points = massPoints(centroids);
}

void readPeaks(benchmark::State& state, LONG scanNumber)
{
    test::TestReader reader;
    scriptScans(reader);
    const test::TestReaderRegistration registration(reader);
    if (FAILED(registration.result())) {
        state.SkipWithError("cannot register the test reader");
        return;
    }
    const RawReader raw = RawReader::create();
    const std::size_t points = reader.scan(scanNumber).points.size();
    std::size_t textLength = 0;
    std::int64_t sinceCleared = 0;
    for (auto _ : state) {
        const std::string text = readEncodedPeaks(raw, scanNumber);
        textLength = text.size();
        benchmark::DoNotOptimize(text.data());
        // The reader records every call; keep the record from growing.
        if (++sinceCleared == 1024) {
            reader.clearCalls();
            sinceCleared = 0;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * points));
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * points * 2 * sizeof(double)));
    state.counters["textLength"] = static_cast<double>(textLength);
}

BENCHMARK_CAPTURE(readPeaks, profile10000, profileScan);
BENCHMARK_CAPTURE(copyBytes, profile10000Reals, std::size_t{10000} * 2 * sizeof(double));
BENCHMARK_CAPTURE(readPeaks, centroid2000, centroidScan);
BENCHMARK_CAPTURE(copyBytes, centroid2000Reals, std::size_t{2000} * 2 * sizeof(double));

} // namespace
} // namespace corvane
