#pragma once
// A whole file mapped read-only into memory, for as long as the object
// lives. The parser reads the file through this mapping: nothing is copied,
// and only the pages actually read are loaded.
//
// The file may change under the mapping (truncated, re-created in place,
// rewritten). A read past a new end faults; the mapping's guard
// (mappingguard.h) turns the fault into zeros and a mark, and the descriptor
// stays open so that the file's size and modification time can be compared
// with those at open. The reader calls checkIntact() after each operation.

#include "rawfile/byteview.h"
#include "rawfile/mappingguard.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // Throws when what was read through the mapping may not be the file's
    // bytes: FileChanged when a read faulted or a periodic check (below) saw
    // the file's size or modification time change since it was opened;
    // FileAccessError when a read faulted although the file looks unchanged
    // (an input/output error). Two atomic loads when all is well.
    void checkIntact() const;

    // Compares the file's size and modification time with those at open now
    // (a system call), then checks as checkIntact(). For the end of a pass
    // over the file, where a change that faulted nothing (a rewrite in place,
    // a cut inside the last page) would otherwise go unseen. Also throws
    // FileChanged when the path now names another file (one renamed over it,
    // as copy tools replace a file): what was read is the earlier file's,
    // and a result made from it would be taken for the path's.
    void checkUnchanged() const;

    // Tells the mapping that one more read of about `bytes` went through it
    // (a scan's packet, say). Every kReleaseAfterBytes or kReleaseAfterReads,
    // whichever comes first, the whole mapping's pages leave this process's
    // resident set: a pass over a file far larger than memory then stays
    // small instead of growing with every page it has touched. The pages
    // stay in the page cache, so the bytes remain valid and a later read of
    // them costs a minor fault, not a disk read. At the same pace the file's
    // size and modification time are compared with those at open. Threads
    // count on tallies of their own (one per thread as far as kTallies go),
    // each with the whole allowance: counting on one shared tally, threads
    // reading one file spent more time passing its cache line between them
    // than reading (four threads over small scans twice the CPU of one).
    // Several threads may so hold a few allowances' pages at once.
    void noteRead(std::uint64_t bytes) const noexcept;

    // The bytes of `inMapping` (a view of this mapping) read from the file
    // into `buffer` and returned as a view of the copy that lies where
    // `inMapping` lies, or `inMapping` itself where nothing is gained by a
    // copy. For the scans' packets: a pass reads each of them once, and
    // reading them through the mapping costs a page fault (and, after each
    // release above, the mapping's upkeep) for every few pages, where a
    // pread copies from the page cache at memcpy's pace. Throws FileChanged
    // when the file now ends before them and FileAccessError when the read
    // fails although the file looks unchanged. Windows keeps the mapping,
    // which there cannot lose its pages: a mapped file cannot be truncated.
    ByteView copyOut(ByteView inMapping, std::vector<std::uint8_t>& buffer) const;

    // 4 MB, not more: the pass that hashes the input runs beside the scans'
    // readers, and each allowance held is that much more resident memory
    // (16 MB kept a 200,000-scan conversion at 29-32 MB against 21 MB).
    static constexpr std::uint64_t kReleaseAfterBytes = 4u << 20;
    static constexpr std::uint64_t kReleaseAfterReads = 8192;

private:
    // What changed since open, in words; empty when nothing did.
    std::string changeSinceOpen() const;
    // Another file under the path than the one opened, in words; empty when not.
    std::string replacementSinceOpen() const;
    [[noreturn]] void failChanged(const std::string& change) const;
    void unmap() noexcept;
    void releaseResidentPages() const noexcept;

    std::string path_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
#ifndef _WIN32
    int fd_ = -1;
    std::int64_t modifiedSeconds_ = 0;
    std::int64_t modifiedNanoseconds_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
#endif
    std::unique_ptr<MappingGuard> guard_; // registered while the mapping lives
    mutable std::atomic<bool> changeSeen_{false};
    // Reads since the last release, counted by the threads whose ids map to
    // it; a cache line each, apart from what every read loads (above).
    struct alignas(64) ReadTally {
        std::atomic<std::uint64_t> bytes{0};
        std::atomic<std::uint64_t> reads{0};
    };
    static constexpr std::size_t kTallies = 16;
    mutable std::array<ReadTally, kTallies> tallies_{};
};

} // namespace corvane::rawfile
