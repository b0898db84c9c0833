/*
 * Keeps a Spool's spilled records in an unnamed temporary file: append creates it on first use and
 * adds bytes at its end, read fetches bytes from an offset, and any failure throws
 * std::runtime_error with strerror(errno)'s text.
 */
#include "standardoutput/spool.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace corvane {
namespace {

[[noreturn]] void spillFailed(const char* what)
{
    throw std::runtime_error(std::string("cannot ") + what
                             + " what the document writes at its end in a temporary file: "
                             + std::strerror(errno));
}

} // namespace

void SpillFile::append(const void* data, std::size_t length)
{
    if (!file_) {
        file_.reset(std::tmpfile());
        if (!file_)
            spillFailed("keep");
    }
    // The seek comes first because an update stream may not switch from reading, as forEach does,
    // to writing without a positioning call.
    if (std::fseek(file_.get(), 0, SEEK_END) != 0
        || std::fwrite(data, 1, length, file_.get()) != length)
        spillFailed("keep");
}

void SpillFile::read(std::size_t offset, void* data, std::size_t length)
{
    if (!file_ || std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0
        || std::fread(data, 1, length, file_.get()) != length)
        spillFailed("read back");
}

} // namespace corvane
