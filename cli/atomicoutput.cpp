#include "cli/atomicoutput.h"

#include <random>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::cli {
namespace {

// ".NAME.PID-RANDOM.part" in the directory of finalPath: unique enough that
// the exclusive create below seldom has to try again.
std::string temporaryNameFor(const std::string& finalPath, unsigned long random)
{
    const std::size_t slash = finalPath.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return directory + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(random)
        + ".part";
}

} // namespace

AtomicOutput::AtomicOutput(std::string finalPath) : finalPath_(std::move(finalPath))
{
    std::random_device random;
    for (;;) {
        temporaryPath_ = temporaryNameFor(finalPath_, random());
        // Mode 0666 less the umask, as the file would have been made directly.
        const int descriptor =
            ::open(temporaryPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            ::close(descriptor);
            return;
        }
        if (errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "cannot create " + finalPath_);
    }
}

AtomicOutput::~AtomicOutput()
{
    if (!committed_)
        std::remove(temporaryPath_.c_str());
}

void AtomicOutput::commit()
{
    if (std::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot rename to " + finalPath_);
    committed_ = true;
}

} // namespace corvane::cli
