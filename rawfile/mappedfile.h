#pragma once
// A whole file mapped read-only into memory, for as long as the object
// lives. The parser reads the file through this mapping: nothing is copied,
// and only the pages actually read are loaded.

#include "rawfile/byteview.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::rawfile {

class MappedFile {
public:
    // Maps the file named by the UTF-8 path. Throws FileAccessError (with the
    // path and the reason) when it does not exist, is not a regular file, is
    // empty, or cannot be opened or mapped.
    explicit MappedFile(const std::string& utf8Path);
    ~MappedFile();

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The mapped bytes; valid while this object lives (a move keeps them
    // where they are).
    ByteView bytes() const noexcept { return ByteView(data_, size_); }

private:
    void unmap() noexcept;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace corvane::rawfile
