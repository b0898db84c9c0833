#pragma once
// The output of one standard document: an output buffer that the writers
// append to directly, handed on in blocks of kBlockSize bytes. Each block is
// hashed once, for the document's own SHA-1, and written once, plain or
// through zlib's streaming deflate into one gzip stream (not one gzip member
// a block: libxml2, and so xmllint, reads only a document's first member).
// Offsets and checksum are those of the uncompressed document, as the index
// of a decompressed file needs them.
//
// Hashing, compressing and writing happen on a thread of the sink's own, so
// that the writer fills the next block meanwhile: full blocks wait for it in
// a few reused buffers (kBlocksInFlight, so memory stays flat), in order. On
// Linux that thread also starts the kernel's writeback every few MiB
// written, so that the fsync that commits the file has little left to do.
//
// Every failure (a file that cannot be created, a write that fails, a
// compression error) throws std::runtime_error naming the file; a failure on
// the sink's thread is thrown at the next block handed on, checksum() or
// finish(), and again at every later one.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DocumentSink {
public:
    // The bytes gathered before they are hashed and written.
    static constexpr std::size_t kBlockSize = 256 * 1024;
    // Buffers of a block each, the one being filled included: enough to keep
    // the writer and the sink's thread both busy through the unevenness of
    // spectra, few enough to keep a job's memory small.
    static constexpr std::size_t kBlocksInFlight = 4;

    // Creates the file at the UTF-8 path or truncates an existing one.
    DocumentSink(const std::string& utf8Path, bool gzip);
    ~DocumentSink();

    DocumentSink(const DocumentSink&) = delete;
    DocumentSink& operator=(const DocumentSink&) = delete;

    void write(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    void write(char c)
    {
        *room(1) = c;
        ++used_;
    }

    // Room for `length` more bytes at the end of the output, to be filled in
    // place and then taken with commit(end of what was filled).
    char* room(std::size_t length)
    {
        if (buffer_.size() - used_ < length)
            makeRoom(length);
        return buffer_.data() + used_;
    }
    void commit(const char* end) noexcept
    {
        used_ = static_cast<std::size_t>(end - buffer_.data());
    }

    // Bytes written so far: the offset of the next byte.
    std::uint64_t offset() const noexcept { return handedOn_ + used_; }

    // The SHA-1 of every byte written so far, in hex: waits for the sink's
    // thread to have hashed every block handed on.
    std::string checksum();

    // Writes everything out and closes the file; throws when that fails.
    // Nothing may be written afterwards: a write, checksum() or finish()
    // after it throws std::logic_error (offset() stays the document's size).
    void finish();

private:
    class Output;
    class Pipeline;

    void makeRoom(std::size_t length);
    void handOn();
    void refuseFurtherWrites() noexcept;
    void refuseWhenFinished(const char* what) const;

    std::string path_;
    // The file, its hash and its compression, used by the sink's thread
    // only (and by this one once that thread has ended).
    std::unique_ptr<Output> output_;
    // The blocks on their way to output_, and the thread that takes them.
    std::unique_ptr<Pipeline> pipeline_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t handedOn_ = 0;
    bool finished_ = false;
};

} // namespace corvane
