/*
 * Checks encodeArray and encodePairs by decoding their base64 text with a small local decoder and
 * comparing the bytes with tables for each precision and byte order. Zlib output is checked by
 * inflating it with zlib's uncompress and comparing the result with the uncompressed encoding of
 * the same values. In each check byteLength must equal the decoded byte count, which is the
 * compressed count when compression is on. Empty input and atPrecision's rounding to 32 bits are
 * checked as well.
 */
#include "mzml/binaryarray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace corvane {
namespace {

// Takes 6 bits per character into the accumulator and emits a byte whenever 8 or more bits are
// held, from the top of the held bits. After two characters 12 bits are held, so one byte is
// emitted and 4 bits carry over. Bits shifted past 32 are lost, which does no harm, because at
// most 14 low bits are ever read. Decoding stops at the first '='.
std::vector<unsigned char> base64Decode(const std::string& text)
{
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        bits = bits << 6 | static_cast<std::uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    return bytes;
}

std::vector<unsigned char> inflated(const std::vector<unsigned char>& bytes, std::size_t length)
{
    // The caller supplies the expected inflated length as the capacity; uncompress reports a
    // buffer error when the data inflate to more.
    std::vector<unsigned char> out(length);
    uLongf outLength = static_cast<uLongf>(length);
    // EXPECT and not ASSERT, so a failed inflate still returns the truncated buffer, and the
    // comparison in the caller then fails as well.
    EXPECT_EQ(uncompress(out.data(), &outLength, bytes.data(), static_cast<uLong>(bytes.size())),
              Z_OK);
    // uncompress stores the length it actually wrote in outLength.
    out.resize(outLength);
    return out;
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
    for (const auto& c : cases) {
        // The same two values in each case, so the cases differ only in width and byte order, and
        // the 8 or 16 expected bytes are two values of 4 or 8 bytes each.
        const EncodedArray encoded = encodeArray({200.25, 50.0}, c.precision, c.order, false);
        EXPECT_EQ(base64Decode(encoded.text), c.bytes) << c.precision;
        // Uncompressed, byteLength is the raw byte count before base64: 2 values × 4 = 8, or 2
        // values × 8 = 16.
        EXPECT_EQ(encoded.byteLength, c.bytes.size());
    }
}

TEST(BinaryArray, PairsInterleaveMzAndIntensity)
{
    const EncodedArray encoded = encodePairs({200.25}, {50.0}, 32, ByteOrder::BigEndian, false);
    // Compares the whole text, so any change in the pair's order, width or byte order changes it.
    EXPECT_EQ(encoded.text, "Q0hAAEJIAAA=");
}

TEST(BinaryArray, ZlibCompressionInflatesToThePlainBytes)
{
    std::vector<double> values;
    // 1000 evenly spaced values give data that zlib can shrink, which the first check requires.
    for (int i = 0; i < 1000; ++i)
        values.push_back(400.0 + i * 0.01);
    for (const int precision : {32, 64}) {
        const EncodedArray plain = encodeArray(values, precision, ByteOrder::LittleEndian, false);
        const EncodedArray packed = encodeArray(values, precision, ByteOrder::LittleEndian, true);
        EXPECT_LT(packed.byteLength, plain.byteLength);
        EXPECT_EQ(base64Decode(packed.text).size(), packed.byteLength);
        // Inflating with the plain byteLength as capacity must give back exactly the uncompressed
        // bytes.
        EXPECT_EQ(inflated(base64Decode(packed.text), plain.byteLength), base64Decode(plain.text));
    }
}

TEST(BinaryArray, AnEmptyArrayIsEmptyText)
{
    // No values give no bytes and so no base64 characters.
    EXPECT_EQ(encodeArray({}, 64, ByteOrder::LittleEndian, false).text, "");
    // A zlib stream of no data still holds its header and checksum, so the packed text is not
    // empty.
    EXPECT_FALSE(encodeArray({}, 64, ByteOrder::LittleEndian, true).text.empty());
}

TEST(BinaryArray, AtPrecisionNarrowsOnlyThirtyTwoBits)
{
    EXPECT_EQ(atPrecision(0.1, 64), 0.1);
    // 32 bits round the value to the nearest float; 64 bits return it unchanged.
    EXPECT_EQ(atPrecision(0.1, 32), static_cast<double>(0.1f));
}

} // namespace
} // namespace corvane
