#pragma once
// A growing buffer of document text, written as a DocumentSink is (write,
// room and commit) but kept in memory: what a worker thread encodes of a few
// spectra before the one thread that owns the document appends it there, in
// order. Its offsets are those within the buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace corvane {

// An allocator that leaves the elements a vector grows by uninitialised
// (default-initialised, which for char is nothing): the buffer's bytes are
// always written before they are read, and zeroing them first would cost
// about as much as writing them.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

class TextBuffer {
public:
    void write(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        used_ += text.size();
    }
    void write(char c)
    {
        *room(1) = c;
        ++used_;
    }

    // Room for `length` more bytes, filled in place and taken with commit().
    char* room(std::size_t length)
    {
        if (buffer_.size() - used_ < length)
            buffer_.resize(std::max(2 * buffer_.size(), used_ + length));
        return buffer_.data() + used_;
    }
    void commit(const char* end) noexcept
    {
        used_ = static_cast<std::size_t>(end - buffer_.data());
    }

    // The offset of the next byte: the bytes written since clear().
    std::uint64_t offset() const noexcept { return used_; }
    std::string_view view(std::size_t from, std::size_t to) const noexcept
    {
        return {buffer_.data() + from, to - from};
    }
    // Room for `length` bytes in all without growing again.
    void reserve(std::size_t length)
    {
        if (buffer_.size() < length)
            buffer_.resize(length);
    }
    // Empties the buffer and keeps its memory for the next text.
    void clear() noexcept { used_ = 0; }

private:
    std::vector<char, UninitialisedAllocator<char>> buffer_;
    std::size_t used_ = 0;
};

} // namespace corvane
