/*
 * Provides the benchmarks' shared helpers: a temporary directory stocked with copies of named
 * samples, a minimum statistic over repetitions, a case-insensitive listing of .RAW files, and a
 * memcpy yardstick. The constructor stops at the first failure and records it in problem_, so
 * callers check ready() before using path(). The destructor removes the directory whenever it was
 * created, even after a failed copy.
 */
#include "bench/benchdirectory.h"

#include <benchmark/benchmark.h>

#include <cstring>

#include "tests/support/oracle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

SampleDirectory::SampleDirectory(std::initializer_list<const char*> sampleNames)
{
    std::string pattern = (fs::temp_directory_path() / "corvane-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the new directory;
    // path_ stays empty on failure, so the destructor removes nothing.
    if (!::mkdtemp(pattern.data())) {
        problem_ = "cannot create a temporary directory";
        return;
    }
    path_ = pattern;
    for (const char* name : sampleNames) {
        const fs::path source = test::rawSamplePath(name);
        std::error_code error;
        if (!fs::exists(source, error)) {
            problem_ = source.string() + " not found (set CORVANE_SHARED_DIR)";
            return;
        }
        if (!fs::copy_file(source, path_ / name, error)) {
            problem_ = "cannot copy " + source.string() + ": " + error.message();
            return;
        }
        // Counted from the sources, which the copies match; benchmarks report it as bytes
        // processed.
        inputBytes_ += fs::file_size(source);
    }
}

SampleDirectory::~SampleDirectory()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

double minimum(const std::vector<double>& values)
{
    // No repetitions gives 0.0 instead of dereferencing end().
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

std::vector<fs::path> rawFilesIn(const fs::path& directory)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory))
        if (entry.is_regular_file() && lowerCase(entry.path().extension().string()) == ".raw")
            files.push_back(entry.path());
    // Sorted so the files come back in the same order on every run, whatever order the iterator
    // yields.
    std::sort(files.begin(), files.end());
    return files;
}

void copyBytes(benchmark::State& state, std::size_t bytes)
{
    const std::vector<char> source(bytes, 'x');
    std::vector<char> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

} // namespace corvane::bench
