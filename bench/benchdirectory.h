#pragma once
// A directory of copies of sample .RAW files, for the benchmarks that
// convert a whole directory as a user's click does.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace corvane::bench {

// A fresh temporary directory holding copies of the named files of
// shared/data/raw, removed with everything in it when the object goes.
class SampleDirectory {
public:
    explicit SampleDirectory(std::initializer_list<const char*> sampleNames);
    ~SampleDirectory();
    SampleDirectory(const SampleDirectory&) = delete;
    SampleDirectory& operator=(const SampleDirectory&) = delete;

    // False when a sample is missing or could not be copied; problem() says
    // which, for the benchmark's skip message.
    bool ready() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t inputBytes() const { return inputBytes_; }

private:
    std::filesystem::path path_;
    std::string problem_;
    std::uint64_t inputBytes_ = 0;
};

// The smallest of a benchmark's repetitions, for
// ->ComputeStatistics("min", bench::minimum): on a loaded machine the
// fastest run is the best estimate of the time on an idle one, where the
// mean and median carry the other processes' share.
double minimum(const std::vector<double>& values);

// The .RAW files directly in `directory` (extension RAW in any letter case),
// in name order.
std::vector<std::filesystem::path> rawFilesIn(const std::filesystem::path& directory);

// The yardstick beside a benchmark: `bytes` bytes copied with memcpy once
// an iteration, counted as bytes processed.
void copyBytes(benchmark::State& state, std::size_t bytes);

// The other yardstick of the standard documents: the SHA-1 of `bytes` bytes
// once an iteration (OpenSSL's, as the documents' checksums), counted as
// bytes processed. In hashbytes.cpp, built with the standard benchmarks.
void hashBytes(benchmark::State& state, std::size_t bytes);

} // namespace corvane::bench
