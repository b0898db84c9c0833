#include "spectrum/base64.h"
#include "spectrum/byteorder.h"
#include "spectrum/floatnarrowing.h"
#include "spectrum/peakencoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// ---------------------------------------------------------------------------
// Narrowing of the reader's 64-bit reals.

struct NarrowCase {
    const char* name;
    double value;
    std::uint32_t bits;
};

std::ostream& operator<<(std::ostream& out, const NarrowCase& c)
{
    return out << c.name;
}

// Bit patterns by hand from the IEEE-754 single format (sign, 8-bit
// exponent biased by 127, 23-bit fraction).
const NarrowCase narrowCases[] = {
    {"PointOneToNearest", 0.1, 0x3DCCCCCDu},
    {"OneE39ToPlusInfinity", 1e39, 0x7F800000u},
    {"MinusOneE39ToMinusInfinity", -1e39, 0xFF800000u},
    {"NegativeZeroKeepsSign", -0.0, 0x80000000u},
    // 1 + 2^-24 lies halfway between 1 and 1 + 2^-23: ties go to the even 1.
    {"TieToEvenDown", 1.0 + std::ldexp(1.0, -24), 0x3F800000u},
    // 1 + 3 * 2^-24 lies halfway between 1 + 2^-23 (odd) and 1 + 2^-22 (even).
    {"TieToEvenUp", 1.0 + 3 * std::ldexp(1.0, -24), 0x3F800002u},
    {"LargestFloatExact", 0x1.fffffep127, 0x7F7FFFFFu},
    // 2^128 - 2^103 lies halfway between the largest float and 2^128, which
    // has the even fraction: overflow.
    {"HalfwayAboveLargestOverflows", 0x1.ffffffp127, 0x7F800000u},
    {"JustBelowHalfwayStaysLargest", 0x1.fffffefffffffp127, 0x7F7FFFFFu},
    // Subnormals: 2^-150 is halfway between 0 and 2^-149, ties to 0; 3 * 2^-150
    // is halfway between 2^-149 and 2^-148, ties to 2^-148.
    {"HalfSmallestSubnormalToZero", std::ldexp(1.0, -150), 0x00000000u},
    {"SubnormalTieToEven", 3 * std::ldexp(1.0, -150), 0x00000002u},
    {"PlusInfinityStays", std::numeric_limits<double>::infinity(), 0x7F800000u},
};

class NarrowToFloat : public testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowToFloat, RoundsByTheIeeeRule)
{
    EXPECT_EQ(bitsOf(narrowToFloat(GetParam().value)), GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(Values, NarrowToFloat, testing::ValuesIn(narrowCases),
                         [](const testing::TestParamInfo<NarrowCase>& info) {
                             return info.param.name;
                         });

TEST(NarrowToFloatNaN, StaysNaN)
{
    EXPECT_TRUE(std::isnan(narrowToFloat(std::numeric_limits<double>::quiet_NaN())));
}

// ---------------------------------------------------------------------------
// Byte order.

TEST(ReverseWordBytes, ReversesEachWordInPlaceKeepingWordOrder)
{
    // Lengths around the 16-byte vector steps, with the remainders that the
    // word-by-word loop finishes.
    for (std::size_t pairs = 1; pairs <= 9; ++pairs) {
        PeakList peaks(pairs);
        std::vector<unsigned char> before(pairs * sizeof(PeakPair));
        for (std::size_t b = 0; b < before.size(); ++b)
            before[b] = static_cast<unsigned char>(b + 1);
        std::memcpy(peaks.data(), before.data(), before.size());

        reverseWordBytes(peaks);

        std::vector<unsigned char> after(before.size());
        std::memcpy(after.data(), peaks.data(), after.size());
        for (std::size_t b = 0; b < after.size(); ++b)
            ASSERT_EQ(after[b], before[b - b % 4 + 3 - b % 4]) << pairs << " pairs, byte " << b;
    }
}

// ---------------------------------------------------------------------------
// Base64.

// The textbook encoder, six bits at a time, as the reference for every
// kernel.
std::string referenceBase64(const std::vector<unsigned char>& bytes)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::size_t k = 0;
    for (; k + 3 <= bytes.size(); k += 3) {
        const unsigned v = (bytes[k] << 16) | (bytes[k + 1] << 8) | bytes[k + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += alphabet[(v >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - k;
    if (rest > 0) {
        const unsigned v = (bytes[k] << 16) | (rest > 1 ? bytes[k + 1] << 8 : 0);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += rest > 1 ? alphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::vector<unsigned char> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

std::vector<unsigned char> randomBytes(std::size_t count, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(byte(random));
    return bytes;
}

// Runs one kernel into a buffer with guard characters on both sides, and
// checks that it wrote exactly the encoded length.
std::string encodeGuarded(base64::Kernel kernel, const unsigned char* source, std::size_t length)
{
    constexpr std::size_t guard = 64;
    const std::size_t textLength = base64::encodedLength(length);
    std::string buffer(textLength + 2 * guard, '#');
    base64::encodeWith(kernel, source, length, buffer.data() + guard);
    EXPECT_EQ(buffer.substr(0, guard), std::string(guard, '#')) << "wrote before the text";
    EXPECT_EQ(buffer.substr(guard + textLength), std::string(guard, '#')) << "wrote past the text";
    return buffer.substr(guard, textLength);
}

class Base64Kernel : public testing::TestWithParam<base64::Kernel> {
protected:
    void SetUp() override
    {
        if (!base64::kernelTable().isSupported(GetParam()))
            GTEST_SKIP() << "this processor cannot run the "
                         << base64::kernelTable().name(GetParam()) << " kernel";
    }
};

TEST_P(Base64Kernel, EncodesTheRfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        const auto bytes = bytesOf(plain);
        EXPECT_EQ(encodeGuarded(GetParam(), bytes.data(), bytes.size()), encoded) << plain;
    }
}

TEST_P(Base64Kernel, MatchesTheReferenceOnEveryLengthAndAlignment)
{
    std::mt19937 random(20240607);
    // Every length up to 300 covers all tail sizes of every vector step and
    // of the scalar loop behind it; the offsets move the source off any
    // alignment the vector loads might favour.
    const auto pool = randomBytes(300 + 3, random);
    for (std::size_t offset = 0; offset < 4; ++offset) {
        for (std::size_t length = 0; length + offset <= pool.size() && length <= 300; ++length) {
            const std::vector<unsigned char> slice(pool.begin() + offset,
                                                   pool.begin() + offset + length);
            ASSERT_EQ(encodeGuarded(GetParam(), slice.data(), slice.size()), referenceBase64(slice))
                << "length " << length << ", offset " << offset;
        }
    }
}

TEST_P(Base64Kernel, MatchesTheReferenceOnLargeInputs)
{
    std::mt19937 random(7);
    for (const std::size_t length : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                     (std::size_t{1} << 20) + 2, std::size_t{16000}}) {
        const auto bytes = randomBytes(length, random);
        ASSERT_EQ(encodeGuarded(GetParam(), bytes.data(), bytes.size()), referenceBase64(bytes))
            << "length " << length;
    }
}

TEST_P(Base64Kernel, EncodesEveryByteValueInEveryPosition)
{
    std::vector<unsigned char> bytes;
    for (int shift = 0; shift < 3; ++shift) {
        for (int v = 0; v < 256; ++v)
            bytes.push_back(static_cast<unsigned char>(v));
        bytes.push_back(0xff);
    }
    EXPECT_EQ(encodeGuarded(GetParam(), bytes.data(), bytes.size()), referenceBase64(bytes));
}

INSTANTIATE_TEST_SUITE_P(Kernels, Base64Kernel, testing::ValuesIn(base64::kernelTable().all()),
                         [](const testing::TestParamInfo<base64::Kernel>& info) {
                             return std::string(base64::kernelTable().name(info.param));
                         });

TEST(Base64Encode, SizeQueryDoesNotReadTheSource)
{
    // A null source would fault if it were read.
    EXPECT_EQ(base64Encode(nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(base64Encode(nullptr, 1, nullptr, 0), 4u);
    EXPECT_EQ(base64Encode(nullptr, 3, nullptr, 0), 4u);
    EXPECT_EQ(base64Encode(nullptr, 4, nullptr, 0), 8u);
    EXPECT_EQ(base64Encode(nullptr, 8, nullptr, 0), 12u);
    EXPECT_EQ(base64Encode(nullptr, 100, nullptr, 123), 136u);
}

TEST(Base64Encode, CapacityRules)
{
    const auto source = bytesOf("foobar!"); // 7 bytes, 12 characters
    struct Case {
        std::size_t capacity;
        std::size_t result;
        std::string written;
    };
    const Case cases[] = {
        {0, 0, "################"},
        {11, 0, "################"},
        {12, 12, "Zm9vYmFyIQ==####"},
        {16, 12, "Zm9vYmFyIQ==####"},
    };
    for (const Case& c : cases) {
        std::string destination(16, '#');
        EXPECT_EQ(base64Encode(source.data(), source.size(), destination.data(), c.capacity),
                  c.result)
            << "capacity " << c.capacity;
        EXPECT_EQ(destination, c.written) << "capacity " << c.capacity;
    }
}

TEST(Base64Encode, EmptySourceWritesNothing)
{
    std::string destination(4, '#');
    EXPECT_EQ(base64Encode("", 0, destination.data(), destination.size()), 0u);
    EXPECT_EQ(destination, "####");
}

TEST(Base64Encode, UncountableLengthIsNeverEncoded)
{
    const std::size_t huge = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(base64Encode(nullptr, huge, nullptr, 0), 0u);
    std::string destination(4, '#');
    // The capacity test fails before the (too short) source is read.
    EXPECT_EQ(base64Encode("abc", huge, destination.data(), huge), 0u);
    EXPECT_EQ(destination, "####");
    // The largest countable length still counts.
    const std::size_t largest = std::numeric_limits<std::size_t>::max() / 4 * 3;
    EXPECT_EQ(base64Encode(nullptr, largest, nullptr, 0), largest / 3 * 4);
}

// ---------------------------------------------------------------------------
// Peak text.

struct WorkedText {
    const char* name;
    PeakList peaks;
    const char* text;
};

std::ostream& operator<<(std::ostream& out, const WorkedText& c)
{
    return out << c.name;
}

// Texts: the floats' big-endian bytes (400.0 = 43 C8 00 00, ...) regrouped
// into 6-bit characters, checked once with Python's struct and base64.
const WorkedText workedTexts[] = {
    {"OnePair", {{200.25f, 50.0f}}, "Q0hAAEJIAAA="},
    {"TwoPairs", {{400.0f, 1000.0f}, {500.5f, 2000.0f}}, "Q8gAAER6AABD+kAARPoAAA=="},
    {"ThreePairs", {{100, 1}, {200, 2}, {300, 3}}, "QsgAAD+AAABDSAAAQAAAAEOWAABAQAAA"},
    // Not in m/z order: written as delivered.
    {"ThreePairsUnsorted", {{300, 3}, {100, 1}, {200, 2}}, "Q5YAAEBAAABCyAAAP4AAAENIAABAAAAA"},
    {"Empty", {}, ""},
};

class EncodePeaks : public testing::TestWithParam<WorkedText> {};

TEST_P(EncodePeaks, GivesTheWorkedText)
{
    PeakList peaks = GetParam().peaks;
    EXPECT_EQ(encodePeaks(peaks), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Worked, EncodePeaks, testing::ValuesIn(workedTexts),
                         [](const testing::TestParamInfo<WorkedText>& info) {
                             return info.param.name;
                         });

TEST(EncodePeaksLength, FollowsFourCharactersPerThreeBytes)
{
    struct Case {
        std::size_t pairs;
        std::size_t length;
        std::size_t equalsSigns;
    };
    // 8n bytes: n = 1 leaves 8 mod 3 = 2 bytes (one "="), n = 2 leaves 1 (two),
    // n = 3 none, n = 4 leaves 2 again.
    for (const Case& c : {Case{1, 12, 1}, Case{2, 24, 2}, Case{3, 32, 0}, Case{4, 44, 1}}) {
        PeakList peaks(c.pairs, PeakPair{123.456f, 789.0f});
        const std::string text = encodePeaks(peaks);
        EXPECT_EQ(text.size(), c.length) << c.pairs << " pairs";
        EXPECT_EQ(std::count(text.begin(), text.end(), '='), static_cast<long>(c.equalsSigns))
            << c.pairs << " pairs";
        EXPECT_EQ(text.find_first_of("\r\n \t"), std::string::npos);
    }
}

TEST(EncodePeaksBytes, NarrowedValuesGoOutBigEndian)
{
    // 0.1 narrowed is 3D CC CC CD, 1e39 narrowed is 7F 80 00 00; as base64
    // of those eight bytes: "PczMzX+AAAA=".
    PeakList peaks = {{narrowToFloat(0.1), narrowToFloat(1e39)}};
    EXPECT_EQ(encodePeaks(peaks), "PczMzX+AAAA=");
}

} // namespace
} // namespace corvane
