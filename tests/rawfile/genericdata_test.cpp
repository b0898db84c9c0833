// Typed trailer-extra values decoded from a hand-made generic data header
// and record: the cases the sample files do not show (non-ASCII text, a
// string filling its whole field, surrogate pairs, damaged headers).

#include "rawfile/genericdata.h"
#include "rawfile/rawerrors.h"
#include "rawfile/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

// Builds a test buffer by appending each value's in-memory bytes. Every builder returns *this, so
// headers and records read as one chained expression.
class Bytes {
public:
    Bytes& u32(std::uint32_t value) { return raw(&value, 4); }
    Bytes& u16(std::uint16_t value) { return raw(&value, 2); }
    Bytes& u8(std::uint8_t value) { return raw(&value, 1); }
    Bytes& f32(float value) { return raw(&value, 4); }
    Bytes& f64(double value) { return raw(&value, 8); }
    Bytes& text(const std::string& ascii) { return raw(ascii.data(), ascii.size()); }
    // A length-prefixed string: a 32-bit count of UTF-16 code units, then the units. For example,
    // u"AGC:" takes 4 + 4×2 = 12 bytes.
    Bytes& pstring(const std::u16string& text)
    {
        u32(static_cast<std::uint32_t>(text.size()));
        for (char16_t unit : text)
            u16(static_cast<std::uint16_t>(unit));
        return *this;
    }
    // One header entry: type, declared length, then label.
    Bytes& field(GenericType type, std::uint32_t length, const std::u16string& label)
    {
        return u32(static_cast<std::uint32_t>(type)).u32(length).pstring(label);
    }

    ByteView view() const { return ByteView(bytes_.data(), bytes_.size()); }

private:
    Bytes& raw(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return *this;
    }
    std::vector<std::uint8_t> bytes_;
};

GenericDataHeader readHeader(const Bytes& bytes)
{
    ByteCursor cursor(bytes.view(), 0);
    return GenericDataHeader::read(cursor);
}

// Record layout: Char takes 1 byte and Empty 0. Double takes 8 despite length 4, so numeric sizes
// come from the type. WCharString length 3 takes 6 bytes and CharString length 5 takes 5. Offsets
// are therefore 1, 1+8=9 and 9+6=15, and the total is 20.
TEST(GenericData, FieldsAreLaidOutPackedInHeaderOrder)
{
    Bytes header;
    header.u32(5)
        .field(GenericType::Char, 0, u"Scan Segment:")
        .field(GenericType::Empty, 0, u"=== Section ===")
        .field(GenericType::Double, 4, u"Monoisotopic M/Z:")
        .field(GenericType::WCharString, 3, u"AGC:")
        .field(GenericType::CharString, 5, u"Info:");
    const GenericDataHeader parsed = readHeader(header);
    ASSERT_EQ(parsed.fields().size(), 5u);
    EXPECT_EQ(parsed.recordSize(), 1u + 0u + 8u + 6u + 5u);
    EXPECT_EQ(parsed.find("Monoisotopic M/Z:")->offset, 1u);
    EXPECT_EQ(parsed.find("AGC:")->offset, 9u);
    EXPECT_EQ(parsed.find("Info:")->offset, 15u);
    EXPECT_EQ(parsed.find("Monoisotopic M/Z"), nullptr) << "labels match exactly, colon included";
}

TEST(GenericData, ValuesAreTypedByTheirField)
{
    Bytes header;
    header.u32(11)
        .field(GenericType::Char, 0, u"c")
        .field(GenericType::YesNo, 0, u"yes")
        .field(GenericType::OnOff, 0, u"off")
        .field(GenericType::UChar, 0, u"uc")
        .field(GenericType::Short, 3, u"s")
        .field(GenericType::UShort, 0, u"us")
        .field(GenericType::Long, 0, u"l")
        .field(GenericType::ULong, 0, u"ul")
        .field(GenericType::Float, 3, u"f")
        .field(GenericType::Double, 4, u"d")
        .field(GenericType::Empty, 0, u"gap");
    Bytes record;
    // Offsets follow header order: c 0, yes 1, off 2, uc 3, s 4, us 6, l 8, ul 12, f 16, d 20. The
    // zero-width gap adds nothing.
    record.u8(0xFF)
        .u8(2)
        .u8(0)
        .u8(200)
        .u16(0xFFFE)
        .u16(65535)
        .u32(0xFFFFFFFF)
        .u32(4000000000u)
        .f32(445.12f)
        .f64(-0.1);
    const GenericDataHeader parsed = readHeader(header);
    const auto value = [&](const char* label) {
        return GenericDataHeader::decode(record.view(), *parsed.find(label));
    };
    // 0xFF read as a signed byte is -1, and 0xFFFE read as int16 is -2. A YesNo byte of 2 still
    // decodes as true.
    EXPECT_EQ(std::get<std::int8_t>(value("c").value), -1);
    EXPECT_EQ(std::get<bool>(value("yes").value), true);
    EXPECT_EQ(std::get<bool>(value("off").value), false);
    EXPECT_EQ(std::get<std::uint8_t>(value("uc").value), 200);
    EXPECT_EQ(std::get<std::int16_t>(value("s").value), -2);
    EXPECT_EQ(std::get<std::uint16_t>(value("us").value), 65535);
    EXPECT_EQ(std::get<std::int32_t>(value("l").value), -1);
    EXPECT_EQ(std::get<std::uint32_t>(value("ul").value), 4000000000u);
    EXPECT_EQ(std::get<float>(value("f").value), 445.12f);
    EXPECT_EQ(std::get<double>(value("d").value), -0.1);
    EXPECT_EQ(value("gap").type, GenericType::Empty);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(value("gap").value));
}

TEST(GenericData, StringsEndAtTheFirstNulOrFillTheirField)
{
    Bytes header;
    // Field widths in bytes are 6, 3, 8 (4 wide units) and 4 (2 units). That gives offsets 0, 6, 9
    // and 17, so the record below is 21 bytes.
    header.u32(4)
        .field(GenericType::CharString, 6, u"padded")
        .field(GenericType::CharString, 3, u"full")
        .field(GenericType::WCharString, 4, u"wide")
        .field(GenericType::WCharString, 2, u"wide full");
    Bytes record;
    record.text("ab ").u8(0).text("xy");            // "ab " then padding
    record.text("\xE9t\xE9");                       // Latin-1 "été", no NUL
    record.u16(0x65E5).u16(0x672C).u16(0).u16('z'); // "日本", NUL, junk
    record.u16(0xD83E).u16(0xDDEA);                 // one emoji, a surrogate pair
    const GenericDataHeader parsed = readHeader(header);
    const auto text = [&](const char* label) {
        return std::get<std::string>(
            GenericDataHeader::decode(record.view(), *parsed.find(label)).value);
    };
    // The value ends at the first NUL with nothing trimmed. The "xy" after the NUL is ignored.
    EXPECT_EQ(text("padded"), "ab ") << "trailing spaces before the NUL belong to the value";
    // Single-byte text is taken as Latin-1 and re-encoded as UTF-8, so each 0xE9 becomes two
    // bytes. With no NUL, all 3 bytes of the field are used.
    EXPECT_EQ(text("full"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text("wide"), "\xE6\x97\xA5\xE6\x9C\xAC");
    // The two surrogates combine into one code point, encoded as a single four-byte UTF-8
    // sequence.
    EXPECT_EQ(text("wide full"), "\xF0\x9F\xA7\xAA");
}

TEST(GenericData, DamagedHeadersFailCleanly)
{
    Bytes unknownType;
    // 14 is a type value the reader does not accept.
    unknownType.u32(1).field(static_cast<GenericType>(14), 0, u"x");
    EXPECT_THROW(readHeader(unknownType), FormatError);

    Bytes countTooLarge;
    // The count claims 1000 fields, but the bytes end after the first.
    countTooLarge.u32(1000).field(GenericType::Long, 0, u"only one");
    EXPECT_THROW(readHeader(countTooLarge), FormatError);

    Bytes negativeLabel;
    // Written raw: count 1, a type, length 0, then a label length with its top bit set.
    negativeLabel.u32(1).u32(8).u32(0).u32(0x80000000u);
    EXPECT_THROW(readHeader(negativeLabel), FormatError);

    Bytes hugeString;
    // 0xFFFFFFFF wide units would need about 8 GiB for one field.
    hugeString.u32(1).field(GenericType::WCharString, 0xFFFFFFFFu, u"huge");
    EXPECT_THROW(readHeader(hugeString), FormatError);
}

TEST(Utf16Text, UnpairedSurrogatesBecomeReplacementCharacters)
{
    Bytes units;
    units.u16('a').u16(0xD800).u16('b').u16(0xDC00);
    // Each lone surrogate, high or low, becomes U+FFFD. The unit after it is still decoded
    // normally.
    EXPECT_EQ(utf16leToUtf8(units.view(), false),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(Utf16Text, AnOddTrailingByteIsIgnored)
{
    Bytes units;
    units.u16('o').u16('k').u8('!');
    // Five bytes: two whole units plus one leftover byte, which is dropped.
    EXPECT_EQ(utf16leToUtf8(units.view(), true), "ok");
}

} // namespace
} // namespace corvane::rawfile
