#pragma once
// Sequential reading through a ByteView, for the structures of the format
// that have no fixed size (strings, counted arrays) and are found only by
// reading everything before them. Every step is bounds-checked; a failure
// names the structure being read.

#include "rawfile/byteview.h"
#include "rawfile/text.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile {

class ByteCursor {
public:
    ByteCursor(ByteView file, std::uint64_t position) : file_(file), position_(position) {}

    std::uint64_t position() const noexcept { return position_; }
    ByteView file() const noexcept { return file_; }

    // Moves past `length` bytes, which must lie inside the file.
    void skip(std::uint64_t length, const char* what)
    {
        require(length, what);
        position_ += length;
    }

    std::uint32_t u32(const char* what) { return take<std::uint32_t>(what); }
    std::int32_t i32(const char* what) { return take<std::int32_t>(what); }

    // A PString: an i32 count of UTF-16 units, then the units.
    void skipPString(const char* what) { skip(pstringBytes(what), what); }

    std::string pstring(const char* what)
    {
        const std::uint64_t bytes = pstringBytes(what);
        require(bytes, what);
        std::string text = utf16leToUtf8(file_.sub(position_, bytes, what), false);
        position_ += bytes;
        return text;
    }

private:
    template <typename T>
    T take(const char* what)
    {
        require(sizeof(T), what);
        const T value = file_.readUnchecked<T>(position_);
        position_ += sizeof(T);
        return value;
    }

    std::uint64_t pstringBytes(const char* what)
    {
        const std::int32_t units = i32(what);
        if (units < 0)
            throw FormatError(std::string(what) + " has a negative length (" + std::to_string(units)
                                  + ") at offset " + std::to_string(position_ - 4),
                              position_ - 4);
        return 2 * static_cast<std::uint64_t>(units);
    }

    void require(std::uint64_t length, const char* what) const
    {
        if (!file_.contains(position_, length))
            throw FormatError(std::string(what) + " lies outside the file (offset "
                                  + std::to_string(position_) + ", length " + std::to_string(length)
                                  + ", file size " + std::to_string(file_.size()) + ")",
                              position_);
    }

    ByteView file_;
    std::uint64_t position_;
};

} // namespace corvane::rawfile
