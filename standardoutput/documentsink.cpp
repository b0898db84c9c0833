#include "standardoutput/documentsink.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace corvane {
namespace {

// 15 bits of window, plus 16 for a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

std::FILE* openForWriting(const std::string& utf8Path)
{
#ifdef _WIN32
    return _wfopen(std::filesystem::u8path(utf8Path).c_str(), L"wb");
#else
    return std::fopen(std::filesystem::u8path(utf8Path).c_str(), "wb");
#endif
}

} // namespace

struct DocumentSink::Compressor {
    z_stream stream{};
    bool initialised = false;
    std::vector<unsigned char> output = std::vector<unsigned char>(kBlockSize);

    ~Compressor()
    {
        if (initialised)
            deflateEnd(&stream);
    }
};

DocumentSink::DocumentSink(const std::string& utf8Path, bool gzip)
    : path_(utf8Path), file_(openForWriting(utf8Path), &std::fclose), buffer_(kBlockSize)
{
    if (!file_)
        fail(std::strerror(errno));
    // Blocks go to the file as they are: no second copy in the stream's buffer.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    if (gzip) {
        gzip_ = std::make_unique<Compressor>();
        if (deflateInit2(&gzip_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                         kMemoryLevel, Z_DEFAULT_STRATEGY)
            != Z_OK)
            fail("cannot start gzip compression");
        gzip_->initialised = true;
    }
}

DocumentSink::~DocumentSink() = default;

// After finish() the buffer is empty, so that any write of a byte or more
// reaches makeRoom() and is refused there, with no test on the writers' path.
void DocumentSink::refuseWhenFinished(const char* what) const
{
    if (finished_)
        throw std::logic_error(std::string(what) + " after the document " + path_
                               + " was finished");
}

std::string DocumentSink::checksum()
{
    refuseWhenFinished("checksum");
    handOn();
    return sha1_.hexDigest();
}

void DocumentSink::finish()
{
    refuseWhenFinished("finish");
    handOn();
    if (gzip_)
        compress(nullptr, 0, true);
    if (std::fflush(file_.get()) != 0)
        fail(std::strerror(errno));
    std::FILE* file = file_.release();
    finished_ = true;
    buffer_.clear();
    if (std::fclose(file) != 0)
        fail(std::strerror(errno));
}

// What is gathered goes on first; a single piece larger than a block gets a
// buffer of its own size.
void DocumentSink::makeRoom(std::size_t length)
{
    refuseWhenFinished("a write");
    handOn();
    if (buffer_.size() < length)
        buffer_.resize(length);
}

void DocumentSink::handOn()
{
    if (used_ == 0)
        return;
    sha1_.update(buffer_.data(), used_);
    if (gzip_)
        compress(buffer_.data(), used_, false);
    else
        writeToFile(buffer_.data(), used_);
    handedOn_ += used_;
    used_ = 0;
}

// Deflates the bytes into the gzip stream and writes what comes out; the
// last call ends the stream.
void DocumentSink::compress(const char* data, std::size_t length, bool last)
{
    z_stream& stream = gzip_->stream;
    // zlib takes the input as non-const but does not change it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(length);
    int status = Z_OK;
    do {
        stream.next_out = gzip_->output.data();
        stream.avail_out = static_cast<uInt>(gzip_->output.size());
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR)
            fail("gzip compression failed");
        writeToFile(gzip_->output.data(), gzip_->output.size() - stream.avail_out);
    } while (last ? status != Z_STREAM_END : stream.avail_in > 0);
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
