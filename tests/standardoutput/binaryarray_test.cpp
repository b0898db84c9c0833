/*
 * Checks ArrayEncoder, which turns doubles, interleaved m/z and intensity pairs, or integers into
 * the bytes of a binary array, handed back as a ByteSpan that bytesOf copies out. Each precision
 * of 32 or 64 bits in each byte order is compared with fixed bytes. The zlib encoder's output is
 * inflated with zlib's uncompress to show it holds exactly the plain encoder's bytes. An empty
 * input must give no bytes from every call, compressed or not.
 */
#include "standardoutput/binaryarray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace corvane {
namespace {

// Inflates a zlib stream whose plain length is known in advance. uncompress sets outLength to the
// bytes it wrote, so a short result shows up as a mismatch in the caller's comparison.
std::vector<unsigned char> inflated(const std::vector<unsigned char>& bytes, std::size_t length)
{
    std::vector<unsigned char> out(length);
    uLongf outLength = static_cast<uLongf>(length);
    EXPECT_EQ(uncompress(out.data(), &outLength, bytes.data(), static_cast<uLong>(bytes.size())),
              Z_OK);
    out.resize(outLength);
    return out;
}

// Copies the span's bytes into a vector, so spans compare by content in EXPECT_EQ.
std::vector<unsigned char> bytesOf(ByteSpan span)
{
    return std::vector<unsigned char>(span.data, span.data + span.size);
}

TEST(BinaryArray, EncodesEachPrecisionAndByteOrder)
{
    const struct {
        int precision;
        ByteOrder order;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {32, ByteOrder::LittleEndian, {0x00, 0x40, 0x48, 0x43, 0x00, 0x00, 0x48, 0x42}},
        {32, ByteOrder::BigEndian, {0x43, 0x48, 0x40, 0x00, 0x42, 0x48, 0x00, 0x00}},
        {64,
         ByteOrder::LittleEndian,
         {0, 0, 0, 0, 0, 0x08, 0x69, 0x40, 0, 0, 0, 0, 0, 0, 0x49, 0x40}},
        {64, ByteOrder::BigEndian, {0x40, 0x69, 0x08, 0, 0, 0, 0, 0, 0x40, 0x49, 0, 0, 0, 0, 0, 0}},
    };
    // One plain encoder serves every case, with the same pair of values in each precision and byte
    // order.
    ArrayEncoder encoder(false);
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(encoder.encode({200.25, 50.0}, c.precision, c.order)), c.bytes)
            << c.precision;
}

TEST(BinaryArray, PairsInterleaveMzAndIntensity)
{
    ArrayEncoder encoder(false);
    EXPECT_EQ(bytesOf(encoder.encodePairs({200.25}, {50.0}, 32, ByteOrder::BigEndian)),
              (std::vector<unsigned char>{0x43, 0x48, 0x40, 0x00, 0x42, 0x48, 0x00, 0x00}));
    EXPECT_EQ(bytesOf(encoder.encodePairs({200.25}, {50.0}, 64, ByteOrder::BigEndian)),
              (std::vector<unsigned char>{0x40, 0x69, 0x08, 0, 0, 0, 0, 0, 0x40, 0x49, 0, 0, 0, 0,
                                          0, 0}));
}

TEST(BinaryArray, ZlibCompressionInflatesToThePlainBytes)
{
    std::vector<double> values;
    // A thousand slowly rising values give deflate repetition to use, so the packed bytes must
    // come out shorter than the plain ones.
    for (int i = 0; i < 1000; ++i)
        values.push_back(400.0 + i * 0.01);
    ArrayEncoder plainEncoder(false);
    ArrayEncoder zlibEncoder(true);
    EXPECT_FALSE(plainEncoder.compresses());
    EXPECT_TRUE(zlibEncoder.compresses());
    for (const int precision : {32, 64}) {
        const std::vector<unsigned char> plain =
            bytesOf(plainEncoder.encode(values, precision, ByteOrder::LittleEndian));
        const std::vector<unsigned char> packed =
            bytesOf(zlibEncoder.encode(values, precision, ByteOrder::LittleEndian));
        EXPECT_LT(packed.size(), plain.size());
        EXPECT_EQ(inflated(packed, plain.size()), plain);
    }
}

TEST(BinaryArray, AnEmptyArrayIsNoBytesCompressedOrNot)
{
    // OpenMS cannot inflate the zlib stream of no bytes: a scan without
    // peaks would make it refuse the whole document.
    EXPECT_EQ(ArrayEncoder(false).encode({}, 64, ByteOrder::LittleEndian).size, 0u);
    EXPECT_EQ(ArrayEncoder(true).encode({}, 64, ByteOrder::LittleEndian).size, 0u);
    EXPECT_EQ(ArrayEncoder(true).encodeIntegers({}, ByteOrder::LittleEndian).size, 0u);
    EXPECT_EQ(ArrayEncoder(true).encodePairs({}, {}, 32, ByteOrder::BigEndian).size, 0u);
}

} // namespace
} // namespace corvane
