/*
 * Parses the self-describing header of generic data and decodes single values out of its
 * fixed-size records. read takes a count and then that many type/length/label descriptors, giving
 * each field a byte offset equal to the sum of the sizes before it, so the record size is the sum
 * of all field sizes. decode then slices one field's bytes out of a record by that offset and size
 * and converts them according to the field's type.
 */
#include "rawfile/genericdata.h"

#include "rawfile/text.h"

#include <cstdint>

namespace corvane::rawfile {
namespace {

constexpr std::uint32_t kLastTypeCode = 13;

// A CharString takes its declared length in bytes and a WCharString twice that, as UTF-16 units.
// The final return is reached only for a value outside the enum, and read rejects such codes
// before calling.
std::uint64_t fieldSize(GenericType type, std::uint32_t length)
{
    switch (type) {
    case GenericType::Empty: return 0;
    case GenericType::Char:
    case GenericType::TrueFalse:
    case GenericType::YesNo:
    case GenericType::OnOff:
    case GenericType::UChar: return 1;
    case GenericType::Short:
    case GenericType::UShort: return 2;
    case GenericType::Long:
    case GenericType::ULong:
    case GenericType::Float: return 4;
    case GenericType::Double: return 8;
    case GenericType::CharString: return length;
    case GenericType::WCharString: return 2 * static_cast<std::uint64_t>(length);
    }
    return 0;
}

} // namespace

GenericDataHeader GenericDataHeader::read(ByteCursor& cursor)
{
    GenericDataHeader header;
    const std::uint32_t count = cursor.u32("trailer-extra header");
    // Each descriptor takes at least 12 bytes of the file, so a false count
    // runs into the file's end; nothing is reserved from it.
    for (std::uint32_t k = 0; k < count; ++k) {
        GenericField field;
        const std::uint32_t code = cursor.u32("trailer-extra field descriptor");
        field.length = cursor.u32("trailer-extra field descriptor");
        field.label = cursor.pstring("trailer-extra field label");
        // The label is read before the code is checked, so the error can name the field.
        if (code > kLastTypeCode)
            throw FormatError("trailer-extra field \"" + field.label
                              + "\" has an unknown type code (" + std::to_string(code) + ")");
        field.type = static_cast<GenericType>(code);
        field.size = fieldSize(field.type, field.length);
        if (field.size > cursor.file().size())
            throw FormatError("trailer-extra field \"" + field.label
                              + "\" is larger than the file (" + std::to_string(field.size)
                              + " bytes)");
        if (header.recordSize_ > UINT64_MAX - field.size)
            throw FormatError("the trailer-extra record size overflows");
        // For example, fields Long, Double and CharString of length 10 get offsets 0, 4 and 12,
        // and the record size becomes 22.
        field.offset = header.recordSize_;
        header.recordSize_ += field.size;
        // emplace leaves an existing key untouched, so for a repeated label byLabel_ keeps the
        // first field's index while fields_ holds both.
        header.byLabel_.emplace(field.label, header.fields_.size());
        header.fields_.push_back(std::move(field));
    }
    return header;
}

const GenericField* GenericDataHeader::find(std::string_view label) const
{
    // A std::string is built because the map is keyed by std::string without heterogeneous lookup.
    const auto it = byLabel_.find(std::string(label));
    return it == byLabel_.end() ? nullptr : &fields_[it->second];
}

TypedValue GenericDataHeader::decode(ByteView record, const GenericField& field)
{
    const ByteView bytes = record.sub(field.offset, field.size, "trailer-extra value");
    TypedValue result;
    result.type = field.type;
    switch (field.type) {
    case GenericType::Empty: break;
    case GenericType::Char: result.value = bytes.i8(0); break;
    case GenericType::TrueFalse:
    case GenericType::YesNo:
    case GenericType::OnOff: result.value = bytes.u8(0) != 0; break;
    case GenericType::UChar: result.value = bytes.u8(0); break;
    case GenericType::Short: result.value = bytes.i16(0); break;
    case GenericType::UShort: result.value = bytes.u16(0); break;
    case GenericType::Long: result.value = bytes.i32(0); break;
    case GenericType::ULong: result.value = bytes.u32(0); break;
    case GenericType::Float: result.value = bytes.f32(0); break;
    case GenericType::Double: result.value = bytes.f64(0); break;
    case GenericType::CharString: result.value = latin1ToUtf8(bytes); break;
    case GenericType::WCharString: result.value = utf16leToUtf8(bytes, true); break;
    }
    return result;
}

} // namespace corvane::rawfile
