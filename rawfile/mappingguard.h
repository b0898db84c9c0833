#pragma once
// Keeps a read of a mapped file from killing the process when the file
// shrinks under the mapping (an acquisition PC re-creating it, a copy that
// restarts) or a page of it cannot be read (an I/O error, a share that went
// away). Such an access raises SIGBUS. A guarded range is a mapping the
// process-wide SIGBUS handler knows: a fault inside it has the faulting page
// and every later page of the range replaced by zero pages, so the access
// completes (reading zeros, which the bounds-checked parser handles like any
// other bytes), and the range is marked as faulted. The reader checks that
// mark after each operation and fails it cleanly instead of returning what it
// read from the zeros.
//
// Why zero pages and not sigsetjmp/siglongjmp around each read: a jump out
// of the handler would skip the destructors of every C++ frame between the
// read and the jump target (vectors being filled, locks held), and the
// parser reads the mapping from many places. With zero pages the faulting
// thread simply carries on and the failure travels as an ordinary exception.
//
// The one process-wide state: a fixed table of the live ranges, read by the
// handler without locks, and the handler that was installed before ours. A
// fault outside every live range, or a SIGBUS sent by kill(), goes to that
// previous handler (or, when there was none, ends the process as SIGBUS
// would), so a host process (Python, a Qt application) keeps its own
// handling. The handler is installed once, when the first range is guarded;
// a handler the host installs later must chain to the one it replaces (as
// Python's faulthandler does) for the guard to keep working.
//
// POSIX only. On Windows a file cannot be truncated while a view of it is
// mapped, so there is nothing to guard; the class does nothing there.

#include <cstddef>
#include <cstdint>

namespace corvane::rawfile {

class MappingGuard {
public:
    // Guards [begin, begin + length), a mapping that the caller unmaps only
    // after this object is gone. Throws FileAccessError when the table is
    // full (kMaxGuardedRanges live at once) or the handler cannot be
    // installed.
    MappingGuard(const void* begin, std::size_t length);
    ~MappingGuard();

    MappingGuard(const MappingGuard&) = delete;
    MappingGuard& operator=(const MappingGuard&) = delete;

    // True once an access inside the range has faulted (and read zeros).
    bool faulted() const noexcept;

    // Mapped files guarded at once in one process.
    static constexpr std::size_t kMaxGuardedRanges = 1024;

private:
    std::size_t slot_ = 0;
};

} // namespace corvane::rawfile
