/*
 * Buffers document text in memory up to 64 KiB and hashes every byte with SHA-1 as it leaves the
 * buffer. The bytes then go to the file directly or through a zlib deflate stream set up for gzip.
 * write counts the bytes at once, flushBuffer and writeToFile move them on, and finish drains the
 * compressor and closes the file, after which the sink holds no file.
 */
#include "mzml/documentsink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace corvane {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;
// 15 bits of window, plus 16 for a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

std::FILE* openForWriting(const std::string& utf8Path)
{
#ifdef _WIN32
    // On Windows the UTF-8 path goes through std::filesystem to a wide path for _wfopen, so names
    // beyond ASCII open as given.
    return _wfopen(std::filesystem::u8path(utf8Path).c_str(), L"wb");
#else
    return std::fopen(std::filesystem::u8path(utf8Path).c_str(), "wb");
#endif
}

} // namespace

struct DocumentSink::Compressor {
    z_stream stream{};
    bool initialised = false;
    std::vector<unsigned char> output = std::vector<unsigned char>(kBufferSize);

    ~Compressor()
    {
        // deflateEnd runs only once deflateInit2 has succeeded, so a constructor that fails on
        // compression does not end a stream that never started.
        if (initialised)
            deflateEnd(&stream);
    }
};

DocumentSink::DocumentSink(const std::string& utf8Path, bool gzip)
    : path_(utf8Path), file_(openForWriting(utf8Path), &std::fclose)
{
    // With a null file the unique_ptr never calls fclose; the message carries errno's text.
    if (!file_)
        fail(std::strerror(errno));
    if (gzip) {
        compressor_ = std::make_unique<Compressor>();
        if (deflateInit2(&compressor_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                         kMemoryLevel, Z_DEFAULT_STRATEGY)
            != Z_OK)
            fail("cannot start gzip compression");
        compressor_->initialised = true;
    }
    buffer_.reserve(kBufferSize);
}

DocumentSink::~DocumentSink() = default;

void DocumentSink::write(std::string_view text)
{
    // The offset counts the text at once, buffered or not, so offset() is where the next element
    // will start.
    offset_ += text.size();
    // Buffered text goes out first, so the file and the hash keep the order of the writes: with
    // 60000 bytes buffered, 10000 more flush the 60000 and then wait in the buffer.
    if (buffer_.size() + text.size() > kBufferSize)
        flushBuffer();
    // Text longer than the whole buffer, such as 70000 bytes, is hashed and written directly after
    // the flush.
    if (text.size() > kBufferSize) {
        sha1_.update(text.data(), text.size());
        writeToFile(text.data(), text.size());
        return;
    }
    buffer_.append(text);
}

std::string DocumentSink::checksum()
{
    // Flushing first makes the hash cover bytes that are still buffered.
    flushBuffer();
    return sha1_.hexDigest();
}

void DocumentSink::finish()
{
    flushBuffer();
    if (compressor_) {
        z_stream& stream = compressor_->stream;
        stream.next_in = nullptr;
        stream.avail_in = 0;
        int status = Z_OK;
        // Z_FINISH is repeated with a fresh output buffer until the stream reports its end;
        // Z_BUF_ERROR only means no progress was possible this round.
        while (status != Z_STREAM_END) {
            stream.next_out = compressor_->output.data();
            stream.avail_out = static_cast<uInt>(compressor_->output.size());
            status = deflate(&stream, Z_FINISH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                fail("gzip compression failed");
            const std::size_t produced = compressor_->output.size() - stream.avail_out;
            if (produced > 0
                && std::fwrite(compressor_->output.data(), 1, produced, file_.get()) != produced)
                fail(std::strerror(errno));
        }
    }
    if (std::fflush(file_.get()) != 0)
        fail(std::strerror(errno));
    // Released before fclose, so a failing close is not repeated by the unique_ptr's deleter.
    std::FILE* file = file_.release();
    if (std::fclose(file) != 0)
        fail(std::strerror(errno));
}

void DocumentSink::flushBuffer()
{
    if (buffer_.empty())
        return;
    sha1_.update(buffer_.data(), buffer_.size());
    writeToFile(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void DocumentSink::writeToFile(const void* data, std::size_t length)
{
    if (!compressor_) {
        if (std::fwrite(data, 1, length, file_.get()) != length)
            fail(std::strerror(errno));
        return;
    }
    z_stream& stream = compressor_->stream;
    // zlib takes the input as non-const but does not change it.
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(length);
    // With Z_NO_FLUSH, deflate may hold input in its own state without writing it; finish writes
    // that out later.
    while (stream.avail_in > 0) {
        stream.next_out = compressor_->output.data();
        stream.avail_out = static_cast<uInt>(compressor_->output.size());
        if (deflate(&stream, Z_NO_FLUSH) == Z_STREAM_ERROR)
            fail("gzip compression failed");
        const std::size_t produced = compressor_->output.size() - stream.avail_out;
        if (produced > 0
            && std::fwrite(compressor_->output.data(), 1, produced, file_.get()) != produced)
            fail(std::strerror(errno));
    }
}

void DocumentSink::fail(const std::string& what) const
{
    throw std::runtime_error("cannot write " + path_ + ": " + what);
}

} // namespace corvane
