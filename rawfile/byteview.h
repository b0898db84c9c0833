#pragma once
// A read-only, bounds-checked window on the bytes of a .RAW file. Every
// offset and length that comes from the file goes through `sub` or one of the
// readers below, which throw FormatError instead of reading outside the view.
// Values are little-endian, as the format stores them. A view knows where
// it lies in the file, so that a failure names the file offset.

#include "rawfile/rawerrors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace corvane::rawfile {

class ByteView {
public:
    ByteView() = default;
    // `fileOffset` is where data lies in the file (0 for the whole file).
    ByteView(const std::uint8_t* data, std::size_t size, std::uint64_t fileOffset = 0) noexcept
        : data_(data), size_(size), fileOffset_(fileOffset)
    {
    }

    const std::uint8_t* data() const noexcept { return data_; }
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t fileOffset() const noexcept { return fileOffset_; }

    // True when [offset, offset + length) lies inside the view; safe for any
    // 64-bit inputs (no overflow).
    bool contains(std::uint64_t offset, std::uint64_t length) const noexcept
    {
        return offset <= size_ && length <= size_ - offset;
    }

    // The bytes [offset, offset + length) as a view of their own.
    ByteView sub(std::uint64_t offset, std::uint64_t length, const char* what) const
    {
        check(offset, length, what);
        return ByteView(data_ + offset, static_cast<std::size_t>(length), fileOffset_ + offset);
    }

    // The bytes from offset to the end of the view.
    ByteView from(std::uint64_t offset, const char* what) const
    {
        check(offset, 0, what);
        return ByteView(data_ + offset, static_cast<std::size_t>(size_ - offset),
                        fileOffset_ + offset);
    }

    std::uint8_t u8(std::uint64_t offset) const { return read<std::uint8_t>(offset); }
    std::int8_t i8(std::uint64_t offset) const { return read<std::int8_t>(offset); }
    std::uint16_t u16(std::uint64_t offset) const { return read<std::uint16_t>(offset); }
    std::int16_t i16(std::uint64_t offset) const { return read<std::int16_t>(offset); }
    std::uint32_t u32(std::uint64_t offset) const { return read<std::uint32_t>(offset); }
    std::int32_t i32(std::uint64_t offset) const { return read<std::int32_t>(offset); }
    std::uint64_t u64(std::uint64_t offset) const { return read<std::uint64_t>(offset); }
    std::int64_t i64(std::uint64_t offset) const { return read<std::int64_t>(offset); }
    float f32(std::uint64_t offset) const { return read<float>(offset); }
    double f64(std::uint64_t offset) const { return read<double>(offset); }

    // Reads a trivially copyable little-endian value at offset.
    template <typename T>
    T read(std::uint64_t offset) const
    {
        check(offset, sizeof(T), "value");
        return readUnchecked<T>(offset);
    }

    // For hot loops over a range already checked with `contains` or `sub`.
    template <typename T>
    T readUnchecked(std::uint64_t offset) const noexcept
    {
        T value;
        std::memcpy(&value, data_ + offset, sizeof(T));
        return value; // the supported hosts are little-endian, as the file is
    }

private:
    void check(std::uint64_t offset, std::uint64_t length, const char* what) const
    {
        if (contains(offset, length))
            return;
        // Inside a structure, the offset is told in the file and the
        // structure's own extent beside it.
        const std::string where = fileOffset_ == 0
            ? "offset " + std::to_string(offset) + ", length " + std::to_string(length)
                + ", available " + std::to_string(size_)
            : "offset " + std::to_string(fileOffset_ + offset) + ", length "
                + std::to_string(length) + ", in " + std::to_string(size_) + " bytes from offset "
                + std::to_string(fileOffset_);
        throw FormatError(std::string(what) + " lies outside the file (" + where + ")",
                          fileOffset_ + offset);
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t fileOffset_ = 0;
};

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 binary32 and binary64 expected");

} // namespace corvane::rawfile
