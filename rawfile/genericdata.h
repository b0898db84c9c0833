#pragma once
// Generic data: a header of typed, labelled fields and fixed-size records
// that follow it. The trailer-extra values of each scan are stored this way.

#include "rawfile/byteview.h"
#include "rawfile/cursor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace corvane::rawfile {

// The field type codes of the format.
enum class GenericType : std::uint32_t {
    Empty = 0,        // no value: a gap or a section title
    Char = 1,         // i8
    TrueFalse = 2,    // u8, 0 = false
    YesNo = 3,        // u8, 0 = no
    OnOff = 4,        // u8, 0 = off
    UChar = 5,        // u8
    Short = 6,        // i16
    UShort = 7,       // u16
    Long = 8,         // i32
    ULong = 9,        // u32
    Float = 10,       // f32
    Double = 11,      // f64
    CharString = 12,  // `length` bytes of 8-bit text, NUL-padded
    WCharString = 13, // `length` UTF-16LE units, NUL-padded
};

struct GenericField {
    GenericType type = GenericType::Empty;
    std::uint32_t length = 0; // string size in characters, or display precision
    std::string label;        // UTF-8, exactly as stored
    std::uint64_t offset = 0; // within the record
    std::uint64_t size = 0;   // bytes in the record
};

// A field's value: the booleans as bool, strings as UTF-8 cut at the first
// NUL, and no value (monostate) for Empty fields.
using GenericValue =
    std::variant<std::monostate, std::int8_t, std::uint8_t, bool, std::int16_t, std::uint16_t,
                 std::int32_t, std::uint32_t, float, double, std::string>;

struct TypedValue {
    GenericType type = GenericType::Empty;
    GenericValue value;
};

class GenericDataHeader {
public:
    GenericDataHeader() = default;

    // Reads the header at the cursor (field count, then type, length and
    // label of each field) and leaves the cursor behind it. Throws
    // FormatError for an unknown type code or a field larger than the file.
    static GenericDataHeader read(ByteCursor& cursor);

    const std::vector<GenericField>& fields() const noexcept { return fields_; }
    std::uint64_t recordSize() const noexcept { return recordSize_; }

    // The field with exactly this label (the first, should the file repeat
    // one); nullptr when the header has none.
    const GenericField* find(std::string_view label) const;

    // The field's value in `record`, which must be a whole record.
    static TypedValue decode(ByteView record, const GenericField& field);

private:
    std::vector<GenericField> fields_;
    std::unordered_map<std::string, std::size_t> byLabel_;
    std::uint64_t recordSize_ = 0;
};

} // namespace corvane::rawfile
