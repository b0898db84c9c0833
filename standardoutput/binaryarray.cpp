/*
 * Turns double or int32 arrays into the bytes of a standard document's binary data. Each encode
 * method writes values into the reused plain_ buffer at their stored width. finish then swaps each
 * word to the requested byte order and, when a compressor was made, zlib-compresses the bytes into
 * compressed_. The returned span points into one of these two buffers, so it is valid only until
 * the next encode call on the same encoder.
 */
#include "standardoutput/binaryarray.h"

#include "spectrum/byteorder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvane {
namespace {

// zlib's default level: about its ratio, at libdeflate's speed.
constexpr int kZlibLevel = 6;

// memcpy places each narrowed value at offset i * sizeof(Real), whatever the alignment of the byte
// buffer.
template <typename Real>
void store(unsigned char* out, const double* values, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const Real narrowed = static_cast<Real>(values[i]);
        std::memcpy(out + i * sizeof(Real), &narrowed, sizeof(Real));
    }
}

template <typename Real>
void storePairs(unsigned char* out, const double* mz, const double* intensity,
                std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        const Real pair[2] = {static_cast<Real>(mz[i]), static_cast<Real>(intensity[i])};
        std::memcpy(out + i * sizeof pair, pair, sizeof pair);
    }
}

} // namespace

void ArrayEncoder::FreeCompressor::operator()(libdeflate_compressor* compressor) const noexcept
{
    libdeflate_free_compressor(compressor);
}

ArrayEncoder::ArrayEncoder(bool zlib)
{
    if (!zlib)
        return;
    zlib_.reset(libdeflate_alloc_compressor(kZlibLevel));
    if (!zlib_)
        throw std::runtime_error("cannot start the zlib compression of binary arrays");
}

ArrayEncoder::~ArrayEncoder() = default;

ByteSpan ArrayEncoder::encode(const double* values, std::size_t count, int precision,
                              ByteOrder order)
{
    // Any precision other than 32 stores 8-byte doubles; 16, for instance, gives width 8.
    const std::size_t width = precision == 32 ? 4 : 8;
    plain_.resize(count * width);
    if (width == 4)
        store<float>(plain_.data(), values, count);
    else
        store<double>(plain_.data(), values, count);
    return finish(width, order);
}

ByteSpan ArrayEncoder::encodeIntegers(const std::vector<std::int32_t>& values, ByteOrder order)
{
    plain_.resize(values.size() * sizeof(std::int32_t));
    // memcpy is never handed the data pointer of an empty vector.
    if (!values.empty())
        std::memcpy(plain_.data(), values.data(), plain_.size());
    return finish(sizeof(std::int32_t), order);
}

ByteSpan ArrayEncoder::encodePairs(const std::vector<double>& mz,
                                   const std::vector<double>& intensity, int precision,
                                   ByteOrder order)
{
    const std::size_t width = precision == 32 ? 4 : 8;
    // For 5 m/z values and 3 intensities, 3 pairs are stored: 3 * 2 * 4 = 24 bytes at precision
    // 32.
    const std::size_t count = std::min(mz.size(), intensity.size());
    plain_.resize(2 * count * width);
    if (width == 4)
        storePairs<float>(plain_.data(), mz.data(), intensity.data(), count);
    else
        storePairs<double>(plain_.data(), mz.data(), intensity.data(), count);
    return finish(width, order);
}

ByteSpan ArrayEncoder::finish(std::size_t width, ByteOrder order)
{
    // Bytes are reversed only when the host's order differs from the requested one, and each word
    // of width bytes is reversed on its own. In a pair array each float is therefore swapped
    // separately, and m/z stays before intensity.
    if (hostIsLittleEndian() != (order == ByteOrder::LittleEndian))
        reverseBytesOfEachWord(plain_.data(), plain_.size() / width, width);
    // An empty array stays empty when compressed too, as readers' own
    // writers leave it: OpenMS cannot inflate the zlib stream of no bytes.
    if (!zlib_ || plain_.empty())
        return {plain_.data(), plain_.size()};
    // The bound is the largest output libdeflate can produce for this many input bytes, so a
    // returned length of 0 can only mean that compression failed.
    compressed_.resize(libdeflate_zlib_compress_bound(zlib_.get(), plain_.size()));
    const std::size_t length = libdeflate_zlib_compress(zlib_.get(), plain_.data(), plain_.size(),
                                                        compressed_.data(), compressed_.size());
    if (length == 0)
        throw std::runtime_error("zlib compression of a binary array failed");
    return {compressed_.data(), length};
}

} // namespace corvane
