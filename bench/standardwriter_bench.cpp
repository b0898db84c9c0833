// The standard writers alone: a run of 4,330 spectra described in memory
// (a quarter MS1 with 1,000 peaks, the rest MS2 with 150 and a precursor,
// values with the digits real ones have) written as indexed mzML and as
// indexed mzXML, plain, with zlib arrays and gzip-compressed as a whole.
// Bytes processed are the bytes of the document written (uncompressed), so
// the rate is MB/s of output; a memcpy of the same bytes stands beside it.
// (A --zlib document's bytes are its own, compressed arrays and all.)

#include "bench/benchdirectory.h"
#include "mzml/mzmlwriter.h"
#include "mzxml/indexedmzxmlwriter.h"
#include "standardoutput/spectrumdescription.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSpectra = 4330;

RunDescription benchRun(bool zlib)
{
    RunDescription run;
    run.id = "bench";
    run.source = {"bench.raw", "file:///data", "file:///data/bench.raw", std::string(40, '0')};
    run.startTimeStamp = "2018-04-03T21:09:09.831Z";
    run.instrument.model = "Orbitrap Velos Pro";
    run.instrument.serialNumber = "SN03035";
    run.instrument.softwareVersion = "2.6.0";
    run.instrument.source = IonSource::Esi;
    run.instrument.analyzers = {MassAnalyzer::Orbitrap, MassAnalyzer::RadialEjectionLinearIonTrap};
    run.spectrumTypes = {SpectrumType::Ms1, SpectrumType::Msn};
    run.hasCentroidSpectra = true;
    run.peakPicking = true;
    run.softwareVersion = "0.1";
    run.startTimeMinutes = 0.0;
    run.endTimeMinutes = 60.0;
    run.binary.zlib = zlib;
    return run;
}

// Centroids as the picker gives them: doubles of a float's short text for
// m/z, intensities with a few significant digits.
std::vector<SpectrumDescription> benchSpectra()
{
    std::mt19937_64 random(19);
    std::uniform_real_distribution<float> mz(150.0f, 2000.0f);
    std::lognormal_distribution<float> intensity(8.0f, 2.0f);
    std::vector<SpectrumDescription> spectra(kSpectra);
    for (std::size_t i = 0; i < kSpectra; ++i) {
        SpectrumDescription& spectrum = spectra[i];
        const bool ms1 = i % 4 == 0;
        spectrum.scanNumber = static_cast<std::int32_t>(i + 1);
        spectrum.msLevel = ms1 ? 1 : 2;
        spectrum.type = ms1 ? SpectrumType::Ms1 : SpectrumType::Msn;
        spectrum.polarity = Polarity::Positive;
        spectrum.analyzer =
            ms1 ? MassAnalyzer::Orbitrap : MassAnalyzer::RadialEjectionLinearIonTrap;
        spectrum.startTimeMinutes = 60.0 * static_cast<double>(i) / kSpectra;
        spectrum.filterString = ms1 ? "FTMS + p NSI Full ms [300.00-2000.00]"
                                    : "ITMS + c NSI d Full ms2 734.56@cid35.00 [190.00-1480.00]";
        spectrum.injectionTimeMs = 12.345;
        spectrum.scanWindows = {{ms1 ? 300.0 : 190.0, ms1 ? 2000.0 : 1480.0}};
        if (!ms1) {
            PrecursorDescription precursor;
            precursor.parentScan = static_cast<std::int32_t>(i - i % 4 + 1);
            precursor.isolation = IsolationWindow{734.56, 1.0, 1.0};
            precursor.selectedMz = 734.5612;
            precursor.charge = 2;
            precursor.activation = {{Activation::Cid, 35.0}};
            spectrum.precursors = {precursor};
        }
        const std::size_t peaks = ms1 ? 1000 : 150;
        for (std::size_t k = 0; k < peaks; ++k) {
            spectrum.peaks.mz.push_back(static_cast<double>(mz(random)));
            spectrum.peaks.intensity.push_back(static_cast<double>(intensity(random)));
        }
        std::sort(spectrum.peaks.mz.begin(), spectrum.peaks.mz.end());
        spectrum.totalIonCurrent = 1.5e7;
        spectrum.basePeakMz = spectrum.peaks.mz[peaks / 2];
        spectrum.basePeakIntensity = 2.5e6;
        spectrum.lowestMz = spectrum.peaks.mz.front();
        spectrum.highestMz = spectrum.peaks.mz.back();
    }
    return spectra;
}

const std::vector<SpectrumDescription>& spectra()
{
    static const std::vector<SpectrumDescription> described = benchSpectra();
    return described;
}

fs::path outputPath(const char* name)
{
    return fs::temp_directory_path() / (std::string("corvane-writer-bench-") + name);
}

template <typename Writer, typename WriteOne>
void writeDocument(const fs::path& path, const RunDescription& run, bool gzip, WriteOne writeOne)
{
    Writer writer(path.string(), gzip);
    writer.begin(run, spectra().size());
    for (const SpectrumDescription& spectrum : spectra())
        writeOne(writer, spectrum);
    writer.end();
}

void removeFile(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Bytes processed: the document's own bytes, so for --gzip those of the
// same document written plain.
template <typename Writer, typename WriteOne>
void writeRun(benchmark::State& state, const char* name, bool zlib, bool gzip, WriteOne writeOne)
{
    const fs::path path = outputPath(name);
    const RunDescription run = benchRun(zlib);
    for (auto _ : state)
        writeDocument<Writer>(path, run, gzip, writeOne);
    state.counters["fileBytes"] = static_cast<double>(fs::file_size(path));
    std::uint64_t documentBytes = fs::file_size(path);
    if (gzip) {
        const fs::path plain = outputPath("plain");
        writeDocument<Writer>(plain, run, false, writeOne);
        documentBytes = fs::file_size(plain);
        removeFile(plain);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(documentBytes));
    removeFile(path);
}

void writeMzml(MzMlWriter& writer, const SpectrumDescription& spectrum)
{
    writer.writeSpectrum(spectrum);
}
void writeMzxml(IndexedMzXmlWriter& writer, const SpectrumDescription& spectrum)
{
    writer.writeScan(spectrum);
}

void BM_WriteMzml(benchmark::State& state)
{
    writeRun<MzMlWriter>(state, "plain.mzML", false, false, writeMzml);
}
BENCHMARK(BM_WriteMzml)->Unit(benchmark::kMillisecond);

void BM_WriteMzmlZlib(benchmark::State& state)
{
    writeRun<MzMlWriter>(state, "zlib.mzML", true, false, writeMzml);
}
BENCHMARK(BM_WriteMzmlZlib)->Unit(benchmark::kMillisecond);

void BM_WriteMzmlGzip(benchmark::State& state)
{
    writeRun<MzMlWriter>(state, "gzip.mzML.gz", false, true, writeMzml);
}
BENCHMARK(BM_WriteMzmlGzip)->Unit(benchmark::kMillisecond);

void BM_WriteMzxml(benchmark::State& state)
{
    writeRun<IndexedMzXmlWriter>(state, "plain.mzXML", false, false, writeMzxml);
}
BENCHMARK(BM_WriteMzxml)->Unit(benchmark::kMillisecond);

void BM_WriteMzxmlZlib(benchmark::State& state)
{
    writeRun<IndexedMzXmlWriter>(state, "zlib.mzXML", true, false, writeMzxml);
}
BENCHMARK(BM_WriteMzxmlZlib)->Unit(benchmark::kMillisecond);

void BM_WriteMzxmlGzip(benchmark::State& state)
{
    writeRun<IndexedMzXmlWriter>(state, "gzip.mzXML.gz", false, true, writeMzxml);
}
BENCHMARK(BM_WriteMzxmlGzip)->Unit(benchmark::kMillisecond);

// The size of the plain mzML document, for the yardsticks of its bytes.
std::uint64_t mzmlDocumentBytes()
{
    const fs::path path = outputPath("yardstick.mzML");
    writeDocument<MzMlWriter>(path, benchRun(false), false, writeMzml);
    const std::uint64_t bytes = fs::file_size(path);
    removeFile(path);
    return bytes;
}

// The floor: the plain mzML document's bytes copied once in memory.
void BM_MemcpyOfMzmlBytes(benchmark::State& state)
{
    bench::copyBytes(state, mzmlDocumentBytes());
}
BENCHMARK(BM_MemcpyOfMzmlBytes)->Unit(benchmark::kMillisecond);

// What every writer above does to its output besides writing it: the SHA-1
// of the same bytes.
void BM_Sha1OfMzmlBytes(benchmark::State& state)
{
    bench::hashBytes(state, mzmlDocumentBytes());
}
BENCHMARK(BM_Sha1OfMzmlBytes)->Unit(benchmark::kMillisecond);

// SHA-1 of 1 MiB blocks, as the document sink hashes its output.
void BM_Sha1(benchmark::State& state)
{
    bench::hashBytes(state, 1 << 20);
}
BENCHMARK(BM_Sha1);

void BM_MemcpyOfSha1Bytes(benchmark::State& state)
{
    bench::copyBytes(state, 1 << 20);
}
BENCHMARK(BM_MemcpyOfSha1Bytes);

} // namespace
} // namespace corvane
