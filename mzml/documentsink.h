#pragma once
// The output of one standard document: counts the bytes written, so the
// writers can index their elements, keeps the SHA-1 of everything written,
// for the document's own checksum, and writes the bytes to the file, plain or
// gzip-compressed as a whole. Offsets and checksum are those of the
// uncompressed document, as the index of a decompressed file needs them.
//
// Every failure (a file that cannot be created, a write that fails, a
// compression error) throws std::runtime_error naming the file.

#include "mzml/sha1.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class DocumentSink {
public:
    // Creates the file at the UTF-8 path or truncates an existing one.
    DocumentSink(const std::string& utf8Path, bool gzip);
    ~DocumentSink();

    DocumentSink(const DocumentSink&) = delete;
    DocumentSink& operator=(const DocumentSink&) = delete;

    void write(std::string_view text);

    // Bytes written so far: the offset of the next byte.
    std::uint64_t offset() const noexcept { return offset_; }

    // The SHA-1 of every byte written so far, in hex.
    std::string checksum();

    // Writes everything out and closes the file; throws when that fails.
    // Nothing may be written afterwards.
    void finish();

private:
    struct Compressor;

    void flushBuffer();
    void writeToFile(const void* data, std::size_t length);
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::unique_ptr<Compressor> compressor_;
    std::string buffer_;
    std::uint64_t offset_ = 0;
    Sha1 sha1_;
};

} // namespace corvane
