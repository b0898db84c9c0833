#pragma once
// The binary data of the standard documents: IEEE values of the chosen
// width in the chosen byte order, zlib-compressed (libdeflate) when asked.
// The writers put the bytes into the document in base64.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_compressor;

namespace corvane {

enum class ByteOrder { LittleEndian, BigEndian };

struct ByteSpan {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// One per writer: its buffers are reused from array to array, so an encoded
// array stays valid until the next call.
class ArrayEncoder {
public:
    // Throws std::runtime_error when compression cannot start.
    explicit ArrayEncoder(bool zlib);
    ~ArrayEncoder();

    ArrayEncoder(const ArrayEncoder&) = delete;
    ArrayEncoder& operator=(const ArrayEncoder&) = delete;

    bool compresses() const noexcept { return zlib_ != nullptr; }

    // The values narrowed to 32-bit floats when precision is 32, else as
    // doubles. `count` values from `values`.
    ByteSpan encode(const double* values, std::size_t count, int precision, ByteOrder order);
    ByteSpan encode(const std::vector<double>& values, int precision, ByteOrder order)
    {
        return encode(values.data(), values.size(), precision, order);
    }
    // 32-bit signed integers (mzML's "32-bit integer" arrays).
    ByteSpan encodeIntegers(const std::vector<std::int32_t>& values, ByteOrder order);
    // mz[0], intensity[0], mz[1], ... at one precision, as mzXML keeps its
    // peaks; pairs up to the shorter of the two.
    ByteSpan encodePairs(const std::vector<double>& mz, const std::vector<double>& intensity,
                         int precision, ByteOrder order);

private:
    struct FreeCompressor {
        void operator()(libdeflate_compressor* compressor) const noexcept;
    };

    ByteSpan finish(std::size_t width, ByteOrder order);

    std::unique_ptr<libdeflate_compressor, FreeCompressor> zlib_;
    std::vector<unsigned char> plain_;
    std::vector<unsigned char> compressed_;
};

} // namespace corvane
