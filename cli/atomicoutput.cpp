#include "cli/atomicoutput.h"

#include "cli/pathparts.h"
#include "platform/ascii.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cli {
namespace {

constexpr char kMarker[] = ".corvane-";
constexpr char kSuffix[] = ".part";
constexpr std::size_t kPidDigits = 10;   // any pid_t
constexpr std::size_t kRandomDigits = 8; // 32 bits in hex
constexpr std::size_t kHostLength = 64;  // HOST_NAME_MAX
constexpr long kDefaultNameMax = NAME_MAX;

// Throws for the system call that has just failed: errno is taken before
// the message is made, which may allocate.
[[noreturn]] void failNow(const char* what, const std::string& path)
{
    const int error = errno;
    throw std::system_error(error, std::generic_category(), what + path);
}

// This host's name as it goes into a temporary's name: the characters of
// host names only, so that the name parses back.
std::string hostTag()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string tag;
    for (const char* c = name; *c != '\0' && tag.size() < kHostLength; ++c) {
        const bool plain = isAsciiLetter(*c) || isAsciiDigit(*c) || *c == '-' || *c == '.';
        tag += plain ? *c : '_';
    }
    return tag;
}

long nameMaxOf(const std::string& directory)
{
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : kDefaultNameMax;
}

// ".OUTPUT.corvane-HOST-" for the output name in a directory whose names
// hold at most nameMax bytes: the output's name is cut so that the whole
// temporary name, with the widest pid, fits. The cut does not depend on the
// pid, so that a later run finds the temporaries of its outputs by it; it
// is not made inside a UTF-8 sequence, so the name stays readable.
std::string temporaryLead(const std::string& outputName, long nameMax, const std::string& host)
{
    const std::size_t fixed = 1 + std::strlen(kMarker) + host.size() + 1 + kPidDigits + 1
        + kRandomDigits + std::strlen(kSuffix);
    const std::size_t budget =
        static_cast<std::size_t>(nameMax) > fixed ? static_cast<std::size_t>(nameMax) - fixed : 0;
    std::size_t cut = std::min(outputName.size(), budget);
    if (cut < outputName.size())
        while (cut > 0 && (static_cast<unsigned char>(outputName[cut]) & 0xC0) == 0x80)
            --cut;
    return "." + outputName.substr(0, cut) + kMarker + host + "-";
}

std::string temporaryName(const std::string& lead, unsigned random)
{
    char tail[64];
    std::snprintf(tail, sizeof tail, "%ld-%08x%s", static_cast<long>(::getpid()), random, kSuffix);
    return lead + tail;
}

// The pid of "LEAD" + "PID-RANDOM.part", when the rest has that form.
std::optional<pid_t> ownerOf(const std::string& name, const std::string& lead)
{
    const std::size_t suffixLength = std::strlen(kSuffix);
    if (name.size() < lead.size() + suffixLength
        || name.compare(name.size() - suffixLength, suffixLength, kSuffix) != 0)
        return std::nullopt;
    const std::string rest =
        name.substr(lead.size(), name.size() - lead.size() - suffixLength); // PID-RANDOM
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > kPidDigits
        || rest.size() - dash - 1 != kRandomDigits)
        return std::nullopt;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return std::nullopt;
        pid = pid * 10 + (rest[i] - '0');
    }
    if (pid <= 0 || pid > static_cast<long>(INT_MAX))
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Held for the temporary's life, so that no other run takes it for a dead
// process's (a pid seen again in another pid namespace): a later run removes
// only a temporary it can lock. Write access, as NFS locks demand.
bool lockTemporary(int descriptor)
{
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

class DirectoryStream {
public:
    explicit DirectoryStream(const std::string& path) : directory_(::opendir(path.c_str())) {}
    ~DirectoryStream()
    {
        if (directory_)
            ::closedir(directory_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    DIR* get() const { return directory_; }

private:
    DIR* directory_;
};

void removeIfStale(int directory, const std::string& name, const std::set<std::string>& leads)
{
    const std::size_t marker = name.rfind(kMarker);
    if (marker == std::string::npos)
        return;
    const std::size_t hostEnd = name.find('-', marker + std::strlen(kMarker));
    // The lead ends at the dash after the host; hosts may hold dashes, so
    // try each candidate end.
    for (std::size_t end = hostEnd; end != std::string::npos; end = name.find('-', end + 1)) {
        const std::string lead = name.substr(0, end + 1);
        if (leads.count(lead) == 0)
            continue;
        const std::optional<pid_t> owner = ownerOf(name, lead);
        if (!owner || !processIsGone(*owner))
            return;
        const Descriptor file(
            ::openat(directory, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.get() < 0 || !lockTemporary(file.get()))
            return;
        ::unlinkat(directory, name.c_str(), 0);
        return;
    }
}

} // namespace

AtomicOutput::AtomicOutput(std::string finalPath)
    : finalPath_(std::move(finalPath)), directory_(directoryOf(finalPath_))
{
    // Mode 0666 less the umask, as the file would have been made directly.
    descriptor_ = ::open(directory_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor_ < 0) {
        // Not a failure: this file system (or kernel) has no unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            failNow("cannot create ", finalPath_);
        createNamed();
        return;
    }
    lockTemporary(descriptor_);
    // Writers open the file by a path: the descriptor's own, where /proc
    // is there to give one.
    temporaryPath_ = "/proc/self/fd/" + std::to_string(descriptor_);
    struct stat status {};
    if (::stat(temporaryPath_.c_str(), &status) != 0) {
        closeDescriptor();
        createNamed();
    }
}

AtomicOutput::~AtomicOutput()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!committed_ && !hiddenPath_.empty())
        ::unlink(hiddenPath_.c_str());
}

void AtomicOutput::createNamed()
{
    const std::string lead =
        temporaryLead(fileNameOf(finalPath_), nameMaxOf(directory_), hostTag());
    std::random_device random;
    for (;;) {
        const std::string path = directory_ + "/" + temporaryName(lead, random());
        descriptor_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            hiddenPath_ = temporaryPath_ = path;
            lockTemporary(descriptor_);
            return;
        }
        if (errno != EEXIST)
            failNow("cannot create ", finalPath_);
    }
}

// Gives the unnamed file its hidden name, so that a rename can replace an
// earlier output in one step (a link cannot replace a name).
void AtomicOutput::linkUnnamed()
{
    const std::string lead =
        temporaryLead(fileNameOf(finalPath_), nameMaxOf(directory_), hostTag());
    std::random_device random;
    for (;;) {
        const std::string path = directory_ + "/" + temporaryName(lead, random());
        if (::linkat(AT_FDCWD, temporaryPath_.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
            == 0) {
            hiddenPath_ = path;
            return;
        }
        if (errno != EEXIST)
            failNow("cannot write ", finalPath_);
    }
}

void AtomicOutput::closeDescriptor()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0)
        failNow("cannot write ", finalPath_);
}

void AtomicOutput::flush()
{
    if (flushed_)
        return;
    // On disk before it takes the name: after a crash the output is
    // complete, or still the earlier one.
    if (::fsync(descriptor_) != 0)
        failNow("cannot write ", finalPath_);
    if (hiddenPath_.empty())
        linkUnnamed();
    closeDescriptor();
    flushed_ = true;
}

void AtomicOutput::commit()
{
    flush();
    if (std::rename(hiddenPath_.c_str(), finalPath_.c_str()) != 0)
        failNow("cannot rename to ", finalPath_);
    committed_ = true;
}

std::string AtomicOutput::aboutOutput(std::string message) const
{
    for (std::size_t at = message.find(temporaryPath_); at != std::string::npos;
         at = message.find(temporaryPath_, at + finalPath_.size()))
        message.replace(at, temporaryPath_.size(), finalPath_);
    return message;
}

KeptFile::KeptFile(std::string finalPath) : finalPath_(std::move(finalPath))
{
    const std::string directory = directoryOf(finalPath_);
    const std::string lead = temporaryLead(fileNameOf(finalPath_), nameMaxOf(directory), hostTag());
    std::random_device random;
    for (;;) {
        const std::string path = directory + "/" + temporaryName(lead, random());
        if (::link(finalPath_.c_str(), path.c_str()) == 0) {
            hiddenPath_ = path;
            return;
        }
        if (errno != EEXIST)
            return; // nothing there, or no links on this file system
    }
}

KeptFile::~KeptFile()
{
    if (!hiddenPath_.empty())
        ::unlink(hiddenPath_.c_str());
}

void KeptFile::restore() noexcept
{
    if (hiddenPath_.empty()) {
        ::unlink(finalPath_.c_str());
        return;
    }
    if (std::rename(hiddenPath_.c_str(), finalPath_.c_str()) == 0)
        hiddenPath_.clear();
}

void removeStaleTemporaries(const std::vector<std::string>& finalPaths)
{
    const std::string host = hostTag();
    std::map<std::string, std::set<std::string>> leadsByDirectory;
    std::map<std::string, long> nameMax;
    for (const std::string& path : finalPaths) {
        const std::string directory = directoryOf(path);
        auto limit = nameMax.find(directory);
        if (limit == nameMax.end())
            limit = nameMax.emplace(directory, nameMaxOf(directory)).first;
        leadsByDirectory[directory].insert(temporaryLead(fileNameOf(path), limit->second, host));
    }
    for (const auto& [directory, leads] : leadsByDirectory) {
        const DirectoryStream stream(directory);
        if (!stream.get())
            continue; // not there yet, or not readable: nothing of ours to find
        const int descriptor = ::dirfd(stream.get());
        while (const dirent* entry = ::readdir(stream.get())) {
            if (entry->d_name[0] == '.')
                removeIfStale(descriptor, entry->d_name, leads);
        }
    }
}

} // namespace corvane::cli
