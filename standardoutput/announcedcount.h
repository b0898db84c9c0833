#pragma once
// The number of elements a document announces before it writes them (the
// count of mzML's spectrumList, mzXML's scanCount), held against what is
// written: readers size their lists by it and index by it, so a writer that
// announced one number and wrote another has written a wrong document. One
// more than announced is refused before any of it is written, one fewer at
// the end; both throw std::logic_error.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace corvane {

class AnnouncedCount {
public:
    // `what` names the elements in the messages ("spectra", "scans").
    explicit AnnouncedCount(const char* what) : what_(what) {}

    void announce(std::size_t count) noexcept { announced_ = count; }

    // The index of the element about to be written.
    std::size_t next()
    {
        if (written_ == announced_)
            throw std::logic_error(message() + ", and one more was begun");
        return written_++;
    }

    // The elements written so far: the index next() gives next.
    std::size_t written() const noexcept { return written_; }

    void checkAllWritten() const
    {
        if (written_ != announced_)
            throw std::logic_error(message() + " at the end of the document");
    }

private:
    std::string message() const
    {
        return std::to_string(announced_) + " " + what_ + " announced, " + std::to_string(written_)
            + " written";
    }

    const char* what_;
    std::size_t announced_ = 0;
    std::size_t written_ = 0;
};

} // namespace corvane
