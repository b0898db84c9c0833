#pragma once
// A whole file mapped read-only into memory, for as long as the object
// lives. The parser reads the file through this mapping: nothing is copied,
// and only the pages actually read are loaded.

#include "rawfile/byteview.h"

#include <atomic>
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

    // Tells the mapping that one more read of about `bytes` went through it
    // (a scan's packet, say). Every kReleaseAfterBytes or kReleaseAfterReads,
    // whichever comes first, the whole mapping's pages leave this process's
    // resident set: a pass over a file far larger than memory then stays
    // small instead of growing with every page it has touched. The pages
    // stay in the page cache, so the bytes remain valid and a later read of
    // them costs a minor fault, not a disk read.
    void noteRead(std::uint64_t bytes) const noexcept;

    static constexpr std::uint64_t kReleaseAfterBytes = 16u << 20;
    static constexpr std::uint64_t kReleaseAfterReads = 8192;

private:
    void unmap() noexcept;
    void releaseResidentPages() const noexcept;

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    // Since the last release; shared by the threads that read one file.
    mutable std::atomic<std::uint64_t> bytesSinceRelease_{0};
    mutable std::atomic<std::uint64_t> readsSinceRelease_{0};
};

} // namespace corvane::rawfile
