/*
 * Turns a vector of doubles into the base64 text of a binary data array. Each value is narrowed to
 * the requested width, and its bytes are reversed when the host's byte order differs from the one
 * asked for. The bytes are then zlib-compressed when asked, and finish base64-encodes them.
 * encodePairs interleaves two vectors the same way.
 */
#include "mzml/binaryarray.h"

#include "spectrum/base64.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <zlib.h>

namespace corvane {
namespace {

bool hostIsLittleEndian()
{
    const std::uint16_t probe = 1;
    unsigned char first;
    // Copies the lowest-addressed byte of a 16-bit 1, which holds 1 only on a little-endian host.
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

template <typename Real>
void appendValue(std::vector<unsigned char>& bytes, double value, bool swap)
{
    const Real narrowed = static_cast<Real>(value);
    unsigned char image[sizeof(Real)];
    std::memcpy(image, &narrowed, sizeof(Real));
    // Reverses the bytes in place: for a double, bytes 0 and 7, 1 and 6, 2 and 5, 3 and 4 trade
    // places.
    if (swap)
        for (std::size_t i = 0; i < sizeof(Real) / 2; ++i)
            std::swap(image[i], image[sizeof(Real) - 1 - i]);
    bytes.insert(bytes.end(), image, image + sizeof(Real));
}

void appendAt(std::vector<unsigned char>& bytes, double value, int precision, bool swap)
{
    if (precision == 32)
        appendValue<float>(bytes, value, swap);
    else
        appendValue<double>(bytes, value, swap);
}

std::vector<unsigned char> compressed(const std::vector<unsigned char>& bytes)
{
    // compressBound gives the worst-case output size; compress2 replaces length with the size
    // actually produced, and out is shrunk to that size.
    uLongf length = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<unsigned char> out(length);
    if (compress2(out.data(), &length, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION)
        != Z_OK)
        throw std::runtime_error("zlib compression of a binary array failed");
    out.resize(length);
    return out;
}

EncodedArray finish(std::vector<unsigned char> bytes, bool zlib)
{
    if (zlib)
        bytes = compressed(bytes);
    EncodedArray encoded;
    // byteLength is taken after compression, so it counts the bytes the base64 text decodes to.
    encoded.byteLength = bytes.size();
    encoded.text.resize(base64::encodedLength(bytes.size()));
    base64Encode(bytes.data(), bytes.size(), encoded.text.data(), encoded.text.size());
    return encoded;
}

bool swapFor(ByteOrder order)
{
    // A swap is needed exactly when host and requested order differ: a little-endian host asked
    // for BigEndian swaps, and one asked for LittleEndian does not.
    return hostIsLittleEndian() != (order == ByteOrder::LittleEndian);
}

} // namespace

double atPrecision(double value, int precision)
{
    // At 32 bits the value is rounded through float, so callers can compare against what the array
    // will hold; any other precision returns it unchanged.
    return precision == 32 ? static_cast<double>(static_cast<float>(value)) : value;
}

EncodedArray encodeArray(const std::vector<double>& values, int precision, ByteOrder order,
                         bool zlib)
{
    const bool swap = swapFor(order);
    std::vector<unsigned char> bytes;
    bytes.reserve(values.size() * static_cast<std::size_t>(precision / 8));
    for (const double value : values)
        appendAt(bytes, value, precision, swap);
    return finish(std::move(bytes), zlib);
}

EncodedArray encodePairs(const std::vector<double>& mz, const std::vector<double>& intensity,
                         int precision, ByteOrder order, bool zlib)
{
    const bool swap = swapFor(order);
    std::vector<unsigned char> bytes;
    bytes.reserve(2 * mz.size() * static_cast<std::size_t>(precision / 8));
    // Stops at the shorter vector, so unequal lengths drop the longer vector's tail rather than
    // reading past the other.
    for (std::size_t i = 0; i < mz.size() && i < intensity.size(); ++i) {
        appendAt(bytes, mz[i], precision, swap);
        appendAt(bytes, intensity[i], precision, swap);
    }
    return finish(std::move(bytes), zlib);
}

} // namespace corvane
