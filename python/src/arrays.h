#pragma once
// numpy arrays of the reader's values, handed over without a copy: each
// array takes over a std::vector and frees it when numpy releases the array.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace corvane::python {

// A one-dimensional array over the vector's elements, owning them.
template <typename Value>
pybind11::array_t<Value> arrayOwning(std::vector<Value>&& values)
{
    auto owner = std::make_unique<std::vector<Value>>(std::move(values));
    const auto size = static_cast<pybind11::ssize_t>(owner->size());
    Value* data = owner->data();
    if (size == 0)
        return pybind11::array_t<Value>(0);
    const pybind11::capsule release(owner.get(), [](void* held) {
        const std::unique_ptr<std::vector<Value>> freed(static_cast<std::vector<Value>*>(held));
    });
    owner.release(); // the capsule owns the vector now
    return pybind11::array_t<Value>(size, data, release);
}

// The array made read-only: for arrays an object keeps and hands out again,
// which a caller's write must not change.
template <typename Value>
pybind11::array_t<Value> readOnly(pybind11::array_t<Value> array)
{
    pybind11::detail::array_proxy(array.ptr())->flags &=
        ~pybind11::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// A scan's points as two columns, m/z and intensity.
template <typename Value>
struct Columns {
    std::vector<Value> mz;
    std::vector<Value> intensity;
};

// The columns of `points` pairs read by pairAt(k) -> (m/z, intensity), in
// one pass.
template <typename Value, typename PairAt>
Columns<Value> columnsOf(std::size_t points, PairAt&& pairAt)
{
    Columns<Value> columns;
    columns.mz.resize(points);
    columns.intensity.resize(points);
    for (std::size_t k = 0; k < points; ++k) {
        const auto [mz, intensity] = pairAt(k);
        columns.mz[k] = mz;
        columns.intensity[k] = intensity;
    }
    return columns;
}

// The reader's interleaved m/z, intensity, m/z, ... as columns.
inline Columns<double> columnsOfInterleaved(const std::vector<double>& interleaved)
{
    return columnsOf<double>(interleaved.size() / 2, [&](std::size_t k) {
        return std::pair<double, double>(interleaved[2 * k], interleaved[2 * k + 1]);
    });
}

// The columns as the tuple (mz, intensity) of two arrays.
template <typename Value>
pybind11::tuple arraysOf(Columns<Value>&& columns)
{
    return pybind11::make_tuple(arrayOwning(std::move(columns.mz)),
                                arrayOwning(std::move(columns.intensity)));
}

} // namespace corvane::python
