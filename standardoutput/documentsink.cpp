#include "standardoutput/documentsink.h"

#include <libdeflate.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvane {
namespace {

// zlib's default level: about its ratio, at libdeflate's speed.
constexpr int kGzipLevel = 6;

std::FILE* openForWriting(const std::string& utf8Path)
{
#ifdef _WIN32
    return _wfopen(std::filesystem::u8path(utf8Path).c_str(), L"wb");
#else
    return std::fopen(std::filesystem::u8path(utf8Path).c_str(), "wb");
#endif
}

} // namespace

void DocumentSink::FreeCompressor::operator()(libdeflate_compressor* compressor) const noexcept
{
    libdeflate_free_compressor(compressor);
}

DocumentSink::DocumentSink(const std::string& utf8Path, bool gzip)
    : path_(utf8Path), file_(openForWriting(utf8Path), &std::fclose), buffer_(kBlockSize)
{
    if (!file_)
        fail(std::strerror(errno));
    // Blocks go to the file as they are: no second copy in the stream's buffer.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    if (gzip) {
        gzip_.reset(libdeflate_alloc_compressor(kGzipLevel));
        if (!gzip_)
            fail("cannot start gzip compression");
    }
}

DocumentSink::~DocumentSink() = default;

std::string DocumentSink::checksum()
{
    handOn();
    return sha1_.hexDigest();
}

void DocumentSink::finish()
{
    handOn();
    if (std::fflush(file_.get()) != 0)
        fail(std::strerror(errno));
    std::FILE* file = file_.release();
    if (std::fclose(file) != 0)
        fail(std::strerror(errno));
}

// What is gathered goes on first; a single piece larger than a block gets a
// buffer of its own size.
void DocumentSink::makeRoom(std::size_t length)
{
    handOn();
    if (buffer_.size() < length)
        buffer_.resize(length);
}

void DocumentSink::handOn()
{
    if (used_ == 0)
        return;
    sha1_.update(buffer_.data(), used_);
    if (gzip_) {
        compressed_.resize(libdeflate_gzip_compress_bound(gzip_.get(), used_));
        const std::size_t length = libdeflate_gzip_compress(gzip_.get(), buffer_.data(), used_,
                                                            compressed_.data(), compressed_.size());
        if (length == 0)
            fail("gzip compression failed");
        writeToFile(compressed_.data(), length);
    } else {
        writeToFile(buffer_.data(), used_);
    }
    handedOn_ += used_;
    used_ = 0;
}

void DocumentSink::writeToFile(const void* data, std::size_t length)
{
    if (std::fwrite(data, 1, length, file_.get()) != length)
        fail(std::strerror(errno));
}

void DocumentSink::fail(const std::string& what) const
{
    throw std::runtime_error("cannot write " + path_ + ": " + what);
}

} // namespace corvane
