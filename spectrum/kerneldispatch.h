#pragma once
// Choosing among interchangeable kernels by what the processor can run. The
// processor is asked once per process; each kernel family lists its kernels
// in a table, slowest (the portable one) first, and these helpers answer the
// family's questions from it.

#include <cstddef>
#include <vector>

// Whether this build can hold x86 vector kernels at all.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#  define CORVANE_X86_KERNELS 1
#  include <immintrin.h>
#else
#  define CORVANE_X86_KERNELS 0
#endif

namespace corvane::kernels {

// The instruction sets a kernel may need.
enum class Feature {
    none,       // runs anywhere
    avx2,
    avx512vbmi, // with AVX-512 F and BW, which its permutes build on
};

// True when this build can emit the instructions and the processor runs
// them. The processor is asked on the first call only.
inline bool hasFeature(Feature feature)
{
    struct Features {
        bool avx2 = false;
        bool avx512vbmi = false;
    };
    static const Features features = [] {
        Features found;
#if CORVANE_X86_KERNELS
        found.avx2 = __builtin_cpu_supports("avx2");
        found.avx512vbmi = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                           && __builtin_cpu_supports("avx512vbmi");
#endif
        return found;
    }();
    switch (feature) {
    case Feature::none:
        return true;
    case Feature::avx2:
        return features.avx2;
    case Feature::avx512vbmi:
        return features.avx512vbmi;
    }
    return false;
}

// One row of a family's table.
template <class Kernel>
struct KernelInfo {
    Kernel kernel;
    const char* name;
    Feature needs;
};

template <class Kernel, std::size_t n>
std::vector<Kernel> allOf(const KernelInfo<Kernel> (&table)[n])
{
    std::vector<Kernel> all;
    for (const KernelInfo<Kernel>& info : table)
        all.push_back(info.kernel);
    return all;
}

template <class Kernel, std::size_t n>
const char* nameOf(const KernelInfo<Kernel> (&table)[n], Kernel kernel)
{
    for (const KernelInfo<Kernel>& info : table) {
        if (info.kernel == kernel)
            return info.name;
    }
    return "unknown";
}

template <class Kernel, std::size_t n>
bool isSupportedIn(const KernelInfo<Kernel> (&table)[n], Kernel kernel)
{
    for (const KernelInfo<Kernel>& info : table) {
        if (info.kernel == kernel)
            return hasFeature(info.needs);
    }
    return false;
}

// The last (fastest) kernel of the table that the processor runs.
template <class Kernel, std::size_t n>
Kernel fastestOf(const KernelInfo<Kernel> (&table)[n])
{
    Kernel fastest = table[0].kernel;
    for (const KernelInfo<Kernel>& info : table) {
        if (hasFeature(info.needs))
            fastest = info.kernel;
    }
    return fastest;
}

} // namespace corvane::kernels
