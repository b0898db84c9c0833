// A library preloaded into corvane-convert (LD_PRELOAD) by the fault tests,
// to give it file system behaviour that a test machine does not have. Each
// fault is switched on by an environment variable:
//
//   CORVANE_FAULT_CLOSE_IN=DIR   closing a regular file in DIR fails with EIO
//                                after the file is closed: the late error of
//                                NFS or a quota, told only by close().
//   CORVANE_FAULT_NO_TMPFILE=1   open() with O_TMPFILE fails with EOPNOTSUPP,
//                                as on a file system without unnamed files.
//   CORVANE_FAULT_RENAME_TO=SUFFIX  a rename to a name ending in SUFFIX fails
//                                with EIO, nothing renamed.
//   CORVANE_FAULT_FSYNC_DELAY_MS=N  each fsync waits N ms first, as on a
//                                slow disk: a commit is then still running
//                                while its worker writes the next file.
//   CORVANE_FAULT_LOG=FILE       appends "fsync DEV:INODE" for each fsync and
//                                "rename DEV:INODE TO" for each rename, so a
//                                test can tell the data was flushed before
//                                the file took its name.
//
// Built without sanitizers: it is loaded ahead of their runtime.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string pathOf(int descriptor)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Whether closing this descriptor is to fail: a regular file in the
// directory the test names (an unnamed temporary reads "DIR/#123 (deleted)").
bool closeShouldFail(int descriptor)
{
    const char* directory = std::getenv("CORVANE_FAULT_CLOSE_IN");
    if (!directory || !*directory)
        return false;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const std::string prefix = std::string(directory) + "/";
    return pathOf(descriptor).compare(0, prefix.size(), prefix) == 0;
}

void log(const std::string& line)
{
    const char* file = std::getenv("CORVANE_FAULT_LOG");
    if (!file || !*file)
        return;
    using Open = int (*)(const char*, int, ...);
    static const Open realOpen = next<Open>("open");
    const int descriptor = realOpen(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return;
    const std::string text = line + "\n";
    if (write(descriptor, text.data(), text.size()) < 0) {
        // A lost line shows as a failed test.
    }
    using Close = int (*)(int);
    static const Close realClose = next<Close>("close");
    realClose(descriptor);
}

std::string identity(const struct stat& status)
{
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

bool refusesTmpfile(int flags)
{
    const char* refuse = std::getenv("CORVANE_FAULT_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && refuse && *refuse;
}

mode_t modeArgument(int flags, std::va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

using Open = int (*)(const char*, int, ...);

// open and open64 alike: O_TMPFILE refused where the test asks.
int openRefusingTmpfile(Open real, const char* path, int flags, std::va_list arguments)
{
    const mode_t mode = modeArgument(flags, arguments);
    if (refusesTmpfile(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(path, flags, mode);
}

} // namespace

extern "C" {

int close(int descriptor)
{
    using Close = int (*)(int);
    static const Close real = next<Close>("close");
    const bool fail = closeShouldFail(descriptor);
    const int result = real(descriptor);
    if (result == 0 && fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

int fclose(FILE* stream)
{
    using Fclose = int (*)(FILE*);
    static const Fclose real = next<Fclose>("fclose");
    const bool fail = stream && closeShouldFail(fileno(stream));
    const int result = real(stream);
    if (result == 0 && fail) {
        errno = EIO;
        return EOF;
    }
    return result;
}

int open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    static const Open real = next<Open>("open");
    const int result = openRefusingTmpfile(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

int open64(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    static const Open real = next<Open>("open64");
    const int result = openRefusingTmpfile(real, path, flags, arguments);
    va_end(arguments);
    return result;
}

int fsync(int descriptor)
{
    using Fsync = int (*)(int);
    static const Fsync real = next<Fsync>("fsync");
    if (const char* delay = std::getenv("CORVANE_FAULT_FSYNC_DELAY_MS"))
        usleep(static_cast<useconds_t>(std::atoi(delay)) * 1000);
    const int result = real(descriptor);
    struct stat status {};
    if (result == 0 && fstat(descriptor, &status) == 0)
        log("fsync " + identity(status));
    return result;
}

int rename(const char* from, const char* to)
{
    using Rename = int (*)(const char*, const char*);
    static const Rename real = next<Rename>("rename");
    const char* refused = std::getenv("CORVANE_FAULT_RENAME_TO");
    if (refused && *refused && to) {
        const std::size_t length = std::strlen(to);
        const std::size_t suffix = std::strlen(refused);
        if (length >= suffix && std::strcmp(to + length - suffix, refused) == 0) {
            errno = EIO;
            return -1;
        }
    }
    struct stat status {};
    const bool known = stat(from, &status) == 0;
    const int result = real(from, to);
    if (result == 0 && known)
        log("rename " + identity(status) + " " + to);
    return result;
}

} // extern "C"
