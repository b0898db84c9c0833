#include "standardoutput/documentsink.h"

#include "standardoutput/outputfile.h"
#include "standardoutput/sha1.h"

#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace corvane {
namespace {

// 15 bits of window, plus 16 for a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

// Writeback is started once this much more has been written: large enough
// for the disk to take in one go, small enough that the fsync at the commit
// finds little still dirty.
constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;

[[noreturn]] void failWriting(const std::string& path, const std::string& what)
{
    throw std::runtime_error("cannot write " + path + ": " + what);
}

// Asks the kernel to start writing the range to disk, without waiting for
// it. Only a hint: whatever fails here fails again, and is told, at the
// fsync that commits the file. Elsewhere than Linux the fsync does it all.
void startWriteback(std::FILE* file, std::uint64_t offset, std::uint64_t length)
{
#ifdef __linux__
    ::sync_file_range(::fileno(file), static_cast<off64_t>(offset), static_cast<off64_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(file);
    static_cast<void>(offset);
    static_cast<void>(length);
#endif
}

} // namespace

// Where the blocks go: the hash, the compression and the file. Used by one
// thread at a time.
class DocumentSink::Output {
public:
    Output(const std::string& path, bool gzip)
        : path_(path), file_(openForWriting(path), &std::fclose)
    {
        if (!file_)
            failWriting(path_, std::strerror(errno));
        // Blocks go to the file as they are: no second copy in the stream's
        // buffer.
        std::setvbuf(file_.get(), nullptr, _IONBF, 0);
        if (gzip) {
            gzip_ = std::make_unique<Compressor>();
            if (deflateInit2(&gzip_->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                             kMemoryLevel, Z_DEFAULT_STRATEGY)
                != Z_OK)
                failWriting(path_, "cannot start gzip compression");
            gzip_->initialised = true;
        }
    }

    void take(const char* data, std::size_t length)
    {
        sha1_.update(data, length);
        if (gzip_)
            compress(data, length, false);
        else
            writeToFile(data, length);
    }

    std::string checksum() const { return sha1_.hexDigest(); }

    // Ends the gzip stream, flushes and closes the file.
    void finish()
    {
        if (gzip_)
            compress(nullptr, 0, true);
        if (std::fflush(file_.get()) != 0)
            failWriting(path_, std::strerror(errno));
        if (std::fclose(file_.release()) != 0)
            failWriting(path_, std::strerror(errno));
    }

private:
    struct Compressor {
        z_stream stream{};
        bool initialised = false;
        std::vector<unsigned char> output = std::vector<unsigned char>(kBlockSize);

        ~Compressor()
        {
            if (initialised)
                deflateEnd(&stream);
        }
    };

    // Deflates the bytes into the gzip stream and writes what comes out; the
    // last call ends the stream.
    void compress(const char* data, std::size_t length, bool last)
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
                failWriting(path_, "gzip compression failed");
            writeToFile(gzip_->output.data(), gzip_->output.size() - stream.avail_out);
        } while (last ? status != Z_STREAM_END : stream.avail_in > 0);
    }

    void writeToFile(const void* data, std::size_t length)
    {
        if (std::fwrite(data, 1, length, file_.get()) != length)
            failWriting(path_, std::strerror(errno));
        written_ += length;
        if (written_ - writebackStart_ >= kWritebackStep) {
            startWriteback(file_.get(), writebackStart_, written_ - writebackStart_);
            writebackStart_ = written_;
        }
    }

    const std::string path_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    std::unique_ptr<Compressor> gzip_;
    Sha1 sha1_;
    std::uint64_t written_ = 0;        // bytes in the file
    std::uint64_t writebackStart_ = 0; // where writeback has not been started
};

// The full blocks on their way from the writer to the Output, and the
// thread that takes them there in order. The writer exchanges each full
// buffer for an empty one, which waits only while all kBlocksInFlight are
// in use. The first failure of the thread is kept and thrown to the writer
// at its next exchange, drain or close; blocks after it are dropped.
class DocumentSink::Pipeline {
public:
    explicit Pipeline(Output& output) : output_(output), thread_([this] { run(); }) {}

    // Without close(): the document is abandoned (a failed conversion), so
    // what waits is dropped rather than written.
    ~Pipeline()
    {
        {
            const std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Queues the first `length` bytes of the full buffer and gives back an
    // empty one of at least kBlockSize bytes.
    std::vector<char> exchange(std::vector<char> full, std::size_t length)
    {
        std::unique_lock lock(mutex_);
        throwIfFailed();
        waiting_.push_back(Block{std::move(full), length});
        changed_.notify_all();
        // A new buffer only while fewer than kBlocksInFlight exist and none
        // is free: a small document never makes more than it needs.
        if (empty_.empty() && buffers_ < kBlocksInFlight) {
            ++buffers_;
            lock.unlock();
            return std::vector<char>(kBlockSize);
        }
        changed_.wait(lock, [this] { return !empty_.empty() || failure_; });
        throwIfFailed();
        std::vector<char> buffer = std::move(empty_.back());
        empty_.pop_back();
        return buffer;
    }

    // Throws the thread's failure, if it had one.
    void check()
    {
        const std::lock_guard lock(mutex_);
        throwIfFailed();
    }

    // Returns once every block queued has reached the output.
    void drain()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (waiting_.empty() && !busy_) || failure_; });
        throwIfFailed();
    }

    // Writes what is queued, finishes the output and ends the thread.
    void close()
    {
        {
            const std::lock_guard lock(mutex_);
            throwIfFailed();
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
        throwIfFailed();
    }

private:
    struct Block {
        std::vector<char> bytes;
        std::size_t length = 0;
    };

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return abandoned_ || closing_ || !waiting_.empty(); });
            if (abandoned_)
                return;
            if (waiting_.empty()) {
                // Closing, with every block written.
                if (!failure_)
                    outside(lock, [this] { output_.finish(); });
                return;
            }
            Block block = std::move(waiting_.front());
            waiting_.pop_front();
            if (!failure_) {
                busy_ = true;
                outside(lock, [&] { output_.take(block.bytes.data(), block.length); });
                busy_ = false;
            }
            empty_.push_back(std::move(block.bytes));
            changed_.notify_all();
        }
    }

    // With the lock held, or the thread ended: the very exception the
    // thread caught, so that the writer's caller sees what it would have
    // seen had the block been written in line.
    void throwIfFailed() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // Runs the step with the lock released, keeping what it throws as the
    // pipeline's failure.
    template <typename Step>
    void outside(std::unique_lock<std::mutex>& lock, Step step)
    {
        lock.unlock();
        std::exception_ptr failure;
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure)
            failure_ = failure;
    }

    Output& output_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> waiting_;            // full, in document order
    std::vector<std::vector<char>> empty_; // written, to be filled again
    std::size_t buffers_ = 1;              // made so far, the writer's first one included
    bool busy_ = false;                    // a block is being taken to the output
    bool closing_ = false;
    bool abandoned_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: started once everything above is made
};

DocumentSink::DocumentSink(const std::string& utf8Path, bool gzip)
    : path_(utf8Path),
      output_(std::make_unique<Output>(path_, gzip)),
      pipeline_(std::make_unique<Pipeline>(*output_)),
      buffer_(kBlockSize)
{
}

// The pipeline goes first (members end in reverse order): its thread is
// joined before the output it writes to is closed.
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
    try {
        pipeline_->drain();
    } catch (...) {
        refuseFurtherWrites();
        throw;
    }
    return output_->checksum();
}

void DocumentSink::finish()
{
    refuseWhenFinished("finish");
    handOn();
    // Whatever happens now, nothing more is written to the file: a failure
    // is thrown again at every later call (handOn), a success makes them
    // refused.
    refuseFurtherWrites();
    pipeline_->close();
    finished_ = true;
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
    try {
        if (used_ == 0) {
            pipeline_->check();
            return;
        }
        const std::size_t length = used_;
        handedOn_ += length;
        used_ = 0;
        buffer_ = pipeline_->exchange(std::move(buffer_), length);
    } catch (...) {
        refuseFurtherWrites();
        throw;
    }
}

// With no room left, every later write reaches makeRoom(), and so the
// refusal or the failure, even one that a buffer partly filled would take.
void DocumentSink::refuseFurtherWrites() noexcept
{
    buffer_.clear();
    used_ = 0;
}

} // namespace corvane
