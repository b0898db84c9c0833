#pragma once
// The binary data of the standard documents: IEEE values of the chosen
// width in the chosen byte order, zlib-compressed when asked, then base64.

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

enum class ByteOrder { LittleEndian, BigEndian };

struct EncodedArray {
    std::string text;           // base64 of the (compressed) bytes
    std::size_t byteLength = 0; // bytes before base64, after compression
};

// values narrowed to 32-bit floats when precision is 32, else as doubles.
EncodedArray encodeArray(const std::vector<double>& values, int precision, ByteOrder order,
                         bool zlib);

// mz[0], intensity[0], mz[1], ... at one precision, as mzXML keeps its
// peaks; both vectors hold equally many values.
EncodedArray encodePairs(const std::vector<double>& mz, const std::vector<double>& intensity,
                         int precision, ByteOrder order, bool zlib);

// The value as the array of that precision holds it.
double atPrecision(double value, int precision);

} // namespace corvane
