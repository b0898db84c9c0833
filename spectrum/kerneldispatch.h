#pragma once
// Choosing among interchangeable kernels by what the processor can run. The
// processor is asked once per process; each kernel family lists its kernels
// in a KernelTable, slowest (the portable one) first, which answers the
// family's questions.

#include <cstddef>
#include <vector>

// Whether this build can hold x86 vector kernels at all.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define CORVANE_X86_KERNELS 1
#else
#define CORVANE_X86_KERNELS 0
#endif

namespace corvane::kernels {

// The instruction sets a kernel may need.
enum class Feature {
    none, // runs anywhere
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
    case Feature::none: return true;
    case Feature::avx2: return features.avx2;
    case Feature::avx512vbmi: return features.avx512vbmi;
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

// A family's kernels, slowest (the portable one) first, and what it asks of
// them. A view of the family's constant table, cheap to copy.
template <class Kernel>
class KernelTable {
public:
    template <std::size_t n>
    constexpr KernelTable(const KernelInfo<Kernel> (&rows)[n]) noexcept : rows_(rows), count_(n)
    {
    }

    // Every kernel, the portable one first.
    std::vector<Kernel> all() const
    {
        std::vector<Kernel> list;
        for (const KernelInfo<Kernel>& row : rows())
            list.push_back(row.kernel);
        return list;
    }
    const char* name(Kernel kernel) const
    {
        const KernelInfo<Kernel>* row = find(kernel);
        return row ? row->name : "unknown";
    }
    // True when this build has the kernel and the processor can run it.
    bool isSupported(Kernel kernel) const
    {
        const KernelInfo<Kernel>* row = find(kernel);
        return row && hasFeature(row->needs);
    }
    // The fastest supported kernel: the last of the table that can run.
    Kernel fastest() const
    {
        Kernel fastest = rows_[0].kernel;
        for (const KernelInfo<Kernel>& row : rows()) {
            if (hasFeature(row.needs))
                fastest = row.kernel;
        }
        return fastest;
    }

private:
    struct Rows {
        const KernelInfo<Kernel>* first;
        const KernelInfo<Kernel>* last;
        const KernelInfo<Kernel>* begin() const { return first; }
        const KernelInfo<Kernel>* end() const { return last; }
    };
    Rows rows() const { return {rows_, rows_ + count_}; }
    const KernelInfo<Kernel>* find(Kernel kernel) const
    {
        for (const KernelInfo<Kernel>& row : rows()) {
            if (row.kernel == kernel)
                return &row;
        }
        return nullptr;
    }

    const KernelInfo<Kernel>* rows_;
    std::size_t count_;
};

} // namespace corvane::kernels
