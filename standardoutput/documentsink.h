#pragma once
// The output of one standard document: an output buffer that the writers
// append to directly, handed on in blocks of kBlockSize bytes. Each block is
// hashed once, for the document's own SHA-1, and written once, plain or
// through zlib's streaming deflate into one gzip stream (not one gzip member
// a block: libxml2, and so xmllint, reads only a document's first member).
// Offsets and checksum are those of the uncompressed document, as the index
// of a decompressed file needs them.
//
// Every failure (a file that cannot be created, a write that fails, a
// compression error) throws std::runtime_error naming the file.

#include "standardoutput/sha1.h"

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

    // The SHA-1 of every byte written so far, in hex.
    std::string checksum();

    // Writes everything out and closes the file; throws when that fails.
    // Nothing may be written afterwards: a write, checksum() or finish()
    // after it throws std::logic_error (offset() stays the document's size).
    void finish();

private:
    struct Compressor;

    void makeRoom(std::size_t length);
    void handOn();
    void compress(const char* data, std::size_t length, bool last);
    void writeToFile(const void* data, std::size_t length);
    [[noreturn]] void fail(const std::string& what) const;
    void refuseWhenFinished(const char* what) const;

    std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::unique_ptr<Compressor> gzip_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t handedOn_ = 0;
    Sha1 sha1_;
    bool finished_ = false;
};

} // namespace corvane
