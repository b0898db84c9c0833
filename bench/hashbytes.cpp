// The SHA-1 yardstick beside the benchmarks of the standard documents, whose
// conversions hash their input and their output.

#include "bench/benchdirectory.h"
#include "standardoutput/sha1.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace corvane::bench {

void hashBytes(benchmark::State& state, std::size_t bytes)
{
    const std::vector<unsigned char> source(bytes, 0x5a);
    for (auto _ : state) {
        Sha1 sha1;
        sha1.update(source.data(), source.size());
        benchmark::DoNotOptimize(sha1.digest());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

} // namespace corvane::bench
