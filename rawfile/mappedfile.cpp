#include "rawfile/mappedfile.h"

#include "rawfile/rawerrors.h"

#include <functional>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane::rawfile {
namespace {

// errorNumber: the errno of the system call that refused the file, 0 where
// the reader refuses it itself.
[[noreturn]] void fail(const std::string& path, const std::string& reason, int errorNumber = 0)
{
    throw FileAccessError("cannot read \"" + path + "\": " + reason, errorNumber);
}

#ifdef _WIN32

std::string windowsError(DWORD code)
{
    return "Windows error " + std::to_string(code);
}

std::wstring widen(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return std::wstring();
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(),
                                          static_cast<int>(utf8Path.size()), nullptr, 0);
    if (units <= 0)
        fail(utf8Path, "the path is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8Path.data(),
                        static_cast<int>(utf8Path.size()), wide.data(), units);
    return wide;
}

// Closes a Windows handle when it goes out of scope.
class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) : handle_(handle) {}
    ~HandleCloser()
    {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    HANDLE handle_;
};

#else

std::string systemError(int code)
{
    return std::strerror(code);
}

// Closes a descriptor when it goes out of scope, unless it is released.
class DescriptorCloser {
public:
    explicit DescriptorCloser(int fd) : fd_(fd) {}
    ~DescriptorCloser()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int release() noexcept { return std::exchange(fd_, -1); }
    DescriptorCloser(const DescriptorCloser&) = delete;
    DescriptorCloser& operator=(const DescriptorCloser&) = delete;

private:
    int fd_;
};

#endif

// A NUL inside the name would silently cut it short at the system call.
void checkPath(const std::string& utf8Path)
{
    if (utf8Path.find('\0') != std::string::npos)
        fail(utf8Path.substr(0, utf8Path.find('\0')) + "...",
             "the file name contains a NUL character");
}

} // namespace

#ifdef _WIN32

MappedFile::MappedFile(const std::string& utf8Path) : path_(utf8Path)
{
    checkPath(utf8Path);
    const std::wstring path = widen(utf8Path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        fail(utf8Path, "it is a directory");
    // Share read and write: the acquisition software may still hold the file.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail(utf8Path, windowsError(GetLastError()));
    const HandleCloser fileCloser(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        fail(utf8Path, windowsError(GetLastError()));
    if (size.QuadPart == 0)
        fail(utf8Path, "the file is empty");
    if (static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX)
        fail(utf8Path, "the file is too large to map");
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping)
        fail(utf8Path, windowsError(GetLastError()));
    const HandleCloser mappingCloser(mapping);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (!view)
        fail(utf8Path, windowsError(GetLastError()));
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = static_cast<std::size_t>(size.QuadPart);
}

std::string MappedFile::changeSinceOpen() const
{
    // The view keeps the file from being truncated, and the guard has
    // nothing to catch here: no change is looked for.
    return {};
}

std::string MappedFile::replacementSinceOpen() const
{
    // Windows names no file by device and inode through this API; the
    // window's path there reads through the system's component anyway.
    return {};
}

void MappedFile::unmap() noexcept
{
    guard_.reset();
    if (data_)
        UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

#else

MappedFile::MappedFile(const std::string& utf8Path) : path_(utf8Path)
{
    // The path's bytes are the file name: POSIX file names are byte strings.
    // O_NONBLOCK keeps a FIFO of that name from blocking the open; it has no
    // effect on regular files.
    checkPath(utf8Path);
    const int fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        fail(utf8Path, systemError(error), error);
    }
    DescriptorCloser closer(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        fail(utf8Path, systemError(error), error);
    }
    if (S_ISDIR(status.st_mode))
        fail(utf8Path, "it is a directory", EISDIR);
    if (!S_ISREG(status.st_mode))
        fail(utf8Path, "it is not a regular file", ENODEV); // what mmap says of such a file
    if (status.st_size == 0)
        fail(utf8Path, "the file is empty");
    if (static_cast<std::uint64_t>(status.st_size) > SIZE_MAX)
        fail(utf8Path, "the file is too large to map", EFBIG);
    const auto size = static_cast<std::size_t>(status.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        const int error = errno;
        fail(utf8Path, systemError(error), error);
    }
    data_ = static_cast<const std::uint8_t*>(view);
    size_ = size;
    try {
        guard_ = std::make_unique<MappingGuard>(data_, size_);
    } catch (...) {
        unmap();
        throw;
    }
    // Kept open: the file's size and modification time are compared with
    // these through it, whatever its name comes to mean.
    fd_ = closer.release();
    modifiedSeconds_ = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    modifiedNanoseconds_ = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    device_ = static_cast<std::uint64_t>(status.st_dev);
    inode_ = static_cast<std::uint64_t>(status.st_ino);
}

std::string MappedFile::replacementSinceOpen() const
{
    // A path that names nothing now (the file moved away or removed) names
    // no other file either: what was read is still the file that was there.
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0)
        return {};
    if (static_cast<std::uint64_t>(status.st_dev) != device_
        || static_cast<std::uint64_t>(status.st_ino) != inode_)
        return "another file was put in its place while it was read";
    return {};
}

std::string MappedFile::changeSinceOpen() const
{
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return "it can no longer be examined: " + systemError(errno);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size != size_)
        return "it is now " + std::to_string(size) + " bytes long, " + std::to_string(size_)
            + " when it was opened";
    if (static_cast<std::int64_t>(status.st_mtim.tv_sec) != modifiedSeconds_
        || static_cast<std::int64_t>(status.st_mtim.tv_nsec) != modifiedNanoseconds_)
        return "it was modified after it was opened";
    return {};
}

void MappedFile::unmap() noexcept
{
    // The guard goes first: the range must be unknown to the SIGBUS handler
    // before its addresses can be mapped again by anyone.
    guard_.reset();
    if (data_)
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
    if (fd_ >= 0)
        ::close(fd_);
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
}

#endif

void MappedFile::noteRead(std::uint64_t bytes) const noexcept
{
    // The thread id's hash mixed (Fibonacci hashing): the ids themselves
    // are addresses, alike in their low bits.
    const std::uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    ReadTally& tally = tallies_[(id * 0x9E3779B97F4A7C15u) >> 60];
    static_assert(kTallies == 16, "the index above takes the top four bits");
    const std::uint64_t read = tally.bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    const std::uint64_t reads = tally.reads.fetch_add(1, std::memory_order_relaxed) + 1;
    if (read < kReleaseAfterBytes && reads < kReleaseAfterReads)
        return;
    tally.bytes.store(0, std::memory_order_relaxed);
    tally.reads.store(0, std::memory_order_relaxed);
    releaseResidentPages();
    try {
        if (!changeSinceOpen().empty())
            changeSeen_.store(true, std::memory_order_release);
    } catch (...) {
        // No memory for the words: the check at the end of the pass tells.
    }
}

ByteView MappedFile::copyOut(ByteView inMapping, std::vector<std::uint8_t>& buffer) const
{
#ifdef _WIN32
    (void)buffer;
    return inMapping;
#else
    if (inMapping.data() != data_ + inMapping.fileOffset())
        return inMapping; // not a view of this mapping: nothing to read it by
    buffer.resize(static_cast<std::size_t>(inMapping.size()));
    std::uint64_t done = 0;
    while (done < inMapping.size()) {
        const ssize_t got =
            ::pread(fd_, buffer.data() + done, static_cast<std::size_t>(inMapping.size() - done),
                    static_cast<off_t>(inMapping.fileOffset() + done));
        if (got > 0) {
            done += static_cast<std::uint64_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        const int error = got < 0 ? errno : 0;
        const std::string change = changeSinceOpen();
        if (!change.empty())
            failChanged(change);
        if (got == 0) // the end came early and went again (a copy restarted)
            failChanged("it ended before offset " + std::to_string(inMapping.fileOffset() + done)
                        + " while it was read");
        fail(path_, "reading it failed although it looks unchanged: " + systemError(error), error);
    }
    return ByteView(buffer.data(), buffer.size(), inMapping.fileOffset());
#endif
}

void MappedFile::checkIntact() const
{
    const bool faulted = guard_ && guard_->faulted();
    if (!faulted && !changeSeen_.load(std::memory_order_acquire))
        return;
    const std::string change = changeSinceOpen();
    if (!change.empty())
        failChanged(change);
    if (faulted)
        fail(path_,
             "a read through its mapping failed although the file looks unchanged "
             "(an input/output error, or a network share that went away)");
    // Changed and changed back (a copy restarted to the same size and time):
    // the bytes read in between may still be another file's.
    failChanged("its size or modification time differed from those at open during the read");
}

void MappedFile::checkUnchanged() const
{
    const std::string change = changeSinceOpen();
    if (!change.empty())
        failChanged(change);
    checkIntact();
    const std::string replacement = replacementSinceOpen();
    if (!replacement.empty())
        failChanged(replacement);
}

void MappedFile::failChanged(const std::string& change) const
{
    throw FileChanged(change);
}

void MappedFile::releaseResidentPages() const noexcept
{
#ifndef _WIN32
    // MADV_DONTNEED, not posix_madvise: glibc's POSIX_MADV_DONTNEED does
    // nothing. On this read-only private file mapping no page was ever
    // written, so dropping them loses nothing: the next access maps the
    // file's page again. A failure only leaves the pages resident.
    if (data_)
        ::madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
#endif
}

MappedFile::~MappedFile()
{
    unmap();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
{
    *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        unmap();
        path_ = std::move(other.path_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
#ifndef _WIN32
        fd_ = std::exchange(other.fd_, -1);
        modifiedSeconds_ = other.modifiedSeconds_;
        modifiedNanoseconds_ = other.modifiedNanoseconds_;
        device_ = other.device_;
        inode_ = other.inode_;
#endif
        guard_ = std::move(other.guard_);
        changeSeen_.store(other.changeSeen_.load(std::memory_order_acquire),
                          std::memory_order_release);
    }
    return *this;
}

} // namespace corvane::rawfile
