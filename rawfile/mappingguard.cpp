#include "rawfile/mappingguard.h"

#include "rawfile/rawerrors.h"

#ifndef _WIN32

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::rawfile {
namespace {

// A slot of the table. A range is live between registration and
// unregistration; the handler reads a slot only while it is live and checks
// afterwards that it stayed live under the same generation, so that it never
// acts on a range read half-way through its reuse.
struct Slot {
    enum State : std::uint32_t { kFree, kBusy, kLive };
    std::atomic<std::uint32_t> state{kFree};
    std::atomic<std::uint32_t> generation{0};
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0}; // rounded up to a whole page
    std::atomic<bool> faulted{false};
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free
                  && std::atomic<std::uintptr_t>::is_always_lock_free
                  && std::atomic<bool>::is_always_lock_free
                  && std::atomic<std::size_t>::is_always_lock_free,
              "the SIGBUS handler reads the table with lock-free atomics only");

// The process-wide state a signal handler needs (see the header): the live
// ranges, how many slots were ever used (the handler looks no further), the
// page size and the handler ours replaced. Constant-initialised, so the
// handler can read it at any moment; `previous` is written once, before
// ours is installed.
struct Registry {
    Slot slots[MappingGuard::kMaxGuardedRanges];
    std::atomic<std::size_t> used{0};
    std::uintptr_t pageSize = 0;
    struct sigaction previous {};
    std::once_flag installed;
    int installError = 0; // errno of a failed installation
    std::mutex claiming;  // registration and unregistration only, never the handler
};

Registry registry;

// What SIGBUS would have done without us: the previous handler, or the
// default action (ending the process) when there was none. A fault cannot be
// ignored: returning would run the faulting access again, forever.
void chainToPrevious(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& previous = registry.previous;
    const bool sentByProcess = info == nullptr || info->si_code <= 0;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler == SIG_IGN) {
        if (sentByProcess)
            return;
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
        previous.sa_handler(signal);
        return;
    }
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGBUS, &defaultAction, nullptr);
    // Blocked while this handler runs: delivered, and fatal, on return.
    raise(SIGBUS);
}

// Replaces the pages of the live range holding `address`, from its page to
// the range's end, with zero pages; true when the address was ours.
bool zeroFillOurRange(std::uintptr_t address)
{
    const std::size_t used = registry.used.load(std::memory_order_acquire);
    for (std::size_t k = 0; k < used; ++k) {
        Slot& slot = registry.slots[k];
        if (slot.state.load(std::memory_order_acquire) != Slot::kLive)
            continue;
        const std::uint32_t generation = slot.generation.load(std::memory_order_acquire);
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (address < begin || address >= end)
            continue;
        if (slot.state.load(std::memory_order_acquire) != Slot::kLive
            || slot.generation.load(std::memory_order_acquire) != generation)
            continue;
        const std::uintptr_t page = address & ~(registry.pageSize - 1);
        void* replaced = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (replaced == MAP_FAILED)
            return false;
        slot.faulted.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

// What the handler calls: lock-free atomics, and sigaction and raise, which
// POSIX lists as async-signal-safe; and mmap, which it does not. mmap is
// used all the same because nothing else can put pages under the faulting
// address, and with glibc on Linux, where Corvane is built and tested, it is
// a bare system call: no lock, no allocation, nothing of the interrupted
// code's state touched but errno, which the handler saves and restores.
// That is a property of that C library, not a promise of the standard (musl's
// mmap, for one, waits on a lock of its own for MAP_FIXED), so a port to
// another C library must check it again.
void onSigbus(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const bool fault = info != nullptr && info->si_code > 0;
    if (fault && zeroFillOurRange(reinterpret_cast<std::uintptr_t>(info->si_addr))) {
        errno = savedErrno;
        return; // the access runs again and reads zeros
    }
    chainToPrevious(signal, info, context);
    errno = savedErrno;
}

// The reader may live in a module that is unloaded when unused (the
// component's, which the COM layer frees with its runtime). The handler
// outlives every mapping, so its code must stay: the module is pinned for
// the life of the process (a handle never closed, RTLD_NODELETE). In an
// executable nothing needs pinning, and the look-up finds nothing to do.
void keepThisCodeLoaded()
{
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&onSigbus), &self) != 0 && self.dli_fname != nullptr)
        ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void installHandler()
{
    keepThisCodeLoaded();
    registry.pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The current action first, then ours: a SIGBUS on another thread while
    // ours is being installed then already finds `previous` complete.
    struct sigaction ours {};
    ours.sa_sigaction = onSigbus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    if (sigaction(SIGBUS, nullptr, &registry.previous) != 0
        || sigaction(SIGBUS, &ours, nullptr) != 0)
        registry.installError = errno;
}

} // namespace

MappingGuard::MappingGuard(const void* begin, std::size_t length)
{
    std::call_once(registry.installed, installHandler);
    if (registry.installError != 0)
        throw FileAccessError(std::string("cannot guard the file's mapping: the SIGBUS handler "
                                          "could not be installed: ")
                              + std::strerror(registry.installError));
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t pages = (length + registry.pageSize - 1) & ~(registry.pageSize - 1);
    const std::lock_guard lock(registry.claiming);
    for (std::size_t k = 0; k < kMaxGuardedRanges; ++k) {
        Slot& slot = registry.slots[k];
        if (slot.state.load(std::memory_order_acquire) != Slot::kFree)
            continue;
        slot.state.store(Slot::kBusy, std::memory_order_release);
        slot.generation.fetch_add(1, std::memory_order_acq_rel);
        slot.begin.store(first, std::memory_order_release);
        slot.end.store(first + pages, std::memory_order_release);
        slot.faulted.store(false, std::memory_order_release);
        if (k >= registry.used.load(std::memory_order_acquire))
            registry.used.store(k + 1, std::memory_order_release);
        slot.state.store(Slot::kLive, std::memory_order_release);
        slot_ = k;
        return;
    }
    throw FileAccessError("cannot guard the file's mapping: " + std::to_string(kMaxGuardedRanges)
                          + " .RAW files are already open in this process");
}

MappingGuard::~MappingGuard()
{
    // Before the caller unmaps: from here on the handler leaves the range
    // alone, so it never maps zero pages where another mapping may come.
    Slot& slot = registry.slots[slot_];
    const std::lock_guard lock(registry.claiming);
    slot.state.store(Slot::kBusy, std::memory_order_seq_cst);
    slot.generation.fetch_add(1, std::memory_order_acq_rel);
    slot.state.store(Slot::kFree, std::memory_order_release);
}

bool MappingGuard::faulted() const noexcept
{
    return registry.slots[slot_].faulted.load(std::memory_order_acquire);
}

} // namespace corvane::rawfile

#else // _WIN32

namespace corvane::rawfile {

MappingGuard::MappingGuard(const void*, std::size_t) {}
MappingGuard::~MappingGuard() = default;

bool MappingGuard::faulted() const noexcept
{
    return false;
}

} // namespace corvane::rawfile

#endif
