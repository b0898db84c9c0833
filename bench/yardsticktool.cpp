// corvane_yardsticks FILE...: what this machine takes for the plainest
// work on the bytes of the given files, the floors that a conversion's own
// figures are read against (bench/throughput_bench.py):
//   memcpy  the bytes copied once,
//   sha1    their SHA-1, with OpenSSL's libcrypto as the documents'
//           checksums are,
//   base64  their base64, with the encoder the writers use.
// The files are read in blocks of kBlockBytes, larger than the last-level
// cache so that each pass runs at the memory's speed, not the cache's; the
// reading is not counted. Prints one "name value" line each: the byte count,
// then the CPU seconds of each pass.

#include "spectrum/base64.h"
#include "standardoutput/sha1.h"

#include <time.h>

#include <cstddef>
#include <cstring>
#include <exception>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <vector>

namespace {

// A multiple of 3, so that every block but the last encodes without padding.
constexpr std::size_t kBlockBytes = std::size_t{30} << 20;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Passes {
    unsigned long long bytes = 0;
    double memcpySeconds = 0;
    double sha1Seconds = 0;
    double base64Seconds = 0;
};

// Runs `pass` and adds its CPU time to `seconds`.
template <typename Pass>
void timed(double& seconds, Pass pass)
{
    const double start = threadCpuSeconds();
    pass();
    seconds += threadCpuSeconds() - start;
}

class Measurement {
public:
    Measurement()
        : block_(kBlockBytes),
          copy_(kBlockBytes),
          encoded_(corvane::base64::encodedLength(kBlockBytes))
    {
        // The destinations' pages are touched here, not in the first pass.
        std::memset(copy_.data(), 0, copy_.size());
        std::memset(encoded_.data(), 0, encoded_.size());
    }

    // False when the file cannot be read to its end.
    bool add(const char* path)
    {
        std::ifstream file(path, std::ios::binary);
        while (file) {
            file.read(block_.data(), static_cast<std::streamsize>(block_.size()));
            const auto count = static_cast<std::size_t>(file.gcount());
            if (count == 0)
                break;
            measureBlock(count);
        }
        return file.eof() && !file.bad();
    }

    const Passes& passes() const { return passes_; }

private:
    void measureBlock(std::size_t count)
    {
        passes_.bytes += count;
        timed(passes_.memcpySeconds, [&] { std::memcpy(copy_.data(), block_.data(), count); });
        timed(passes_.sha1Seconds, [&] { sha1_.update(block_.data(), count); });
        timed(passes_.base64Seconds, [&] {
            corvane::base64Encode(block_.data(), count, encoded_.data(), encoded_.size());
        });
        // Read back, so that no pass can be left out as unused.
        sink_ ^= static_cast<unsigned char>(copy_[count - 1] ^ encoded_[0]);
    }

    std::vector<char> block_;
    std::vector<char> copy_;
    std::vector<char> encoded_;
    corvane::Sha1 sha1_;
    Passes passes_;
    volatile unsigned char sink_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FILE...\n";
        return 2;
    }
    try {
        Measurement measurement;
        for (int k = 1; k < argc; ++k) {
            if (!measurement.add(argv[k])) {
                std::cerr << argv[0] << ": cannot read " << argv[k] << '\n';
                return 1;
            }
        }
        const Passes& passes = measurement.passes();
        std::cout << std::fixed << std::setprecision(6) << "bytes " << passes.bytes << '\n'
                  << "memcpy " << passes.memcpySeconds << '\n'
                  << "sha1 " << passes.sha1Seconds << '\n'
                  << "base64 " << passes.base64Seconds << '\n';
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
