// Writes one large synthetic format-66 .RAW file, streamed to disk, for
// memory and speed measurements (bench/largefile_bench.sh):
//   corvane_synthraw [--scans N] [--points N] OUTPUT.raw
// Prints the file's size in bytes.

#include "tests/rawfile/fuzzcorpus/syntheticraw.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

namespace {

// Returns 2 so a bad command line gives a different exit status from a failed write, which returns
// 1; each caller returns this value straight from main.
int usage(const char* program)
{
    std::cerr << "usage: " << program << " [--scans N] [--points N] OUTPUT.raw\n"
              << "  --scans N   scans in the run (default 1000)\n"
              << "  --points N  peaks per scan (default 250; 20 bytes each)\n";
    return 2;
}

// Accepts only a whole decimal number within [low, high]. "12x" fails because end stops short of
// the NUL, and "" fails because end never moves. An overflow that strtoll clamps to LLONG_MAX or
// LLONG_MIN also falls outside the range. value is written even when the check fails.
bool parseCount(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv)
{
    corvane::test::synthetic::LargeFileOptions options;
    std::string output;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        long long value = 0;
        // A flag given as the last argument has no value after it, so it falls through to the
        // branches below and ends in usage.
        if ((argument == "--scans" || argument == "--points") && k + 1 < argc) {
            const bool scans = argument == "--scans";
            // The upper bounds keep the casts below lossless: 2'000'000'000 fits in int32_t, and 0
            // to 10'000'000 fits in uint32_t.
            if (!parseCount(argv[++k], scans ? 1 : 0, scans ? 2'000'000'000LL : 10'000'000LL,
                            value))
                return usage(argv[0]);
            if (scans)
                options.scanCount = static_cast<std::int32_t>(value);
            else
                options.pointsPerScan = static_cast<std::uint32_t>(value);
        } else if (output.empty() && !argument.empty() && argument[0] != '-') {
            output = argument;
        } else {
            return usage(argv[0]);
        }
    }
    if (output.empty())
        return usage(argv[0]);
    try {
        std::cout << corvane::test::synthetic::writeLargeRawFile(output, options) << "\n";
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
