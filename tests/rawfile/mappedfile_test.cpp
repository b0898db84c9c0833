// A file that changes while it is mapped: truncated under the mapping (a
// read past the new end raises SIGBUS), cut inside its last page, rewritten
// in place. The read completes, the change is reported as FileChanged, and
// the process lives on; a SIGBUS that is not a fault in a mapped .RAW file
// still reaches the handler that was there before, or ends the process.

#include "rawfile/mappedfile.h"
#include "rawfile/mappingguard.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::rawfile {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 256 * 1024;

std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t k = 0; k < size; ++k)
        bytes[k] = static_cast<std::uint8_t>(1 + k % 251); // never 0
    return bytes;
}

void truncateTo(const fs::path& path, std::uint64_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
}

// The byte at `offset`, read as the parser reads: through the mapping.
std::uint8_t readAt(const MappedFile& file, std::uint64_t offset)
{
    return file.bytes().u8(offset);
}

template <typename Error>
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong kind of error: ") + e.what();
    }
    return "no error";
}

TEST(MappedFile, ReadPastANewEndReadsZerosAndReportsTheChange)
{
    const test::TempDir dir;
    const fs::path path = dir.write("shrinking.raw", pattern(kFileSize));
    const MappedFile file(path.string());
    EXPECT_EQ(readAt(file, kFileSize - 1), pattern(kFileSize)[kFileSize - 1]);
    EXPECT_NO_THROW(file.checkIntact());

    truncateTo(path, 16 * 1024);
    EXPECT_EQ(readAt(file, 200 * 1024), 0); // SIGBUS, handled: zeros
    EXPECT_EQ(readAt(file, kFileSize - 1), 0);
    const std::string error = errorOf<FileChanged>([&] { file.checkIntact(); });
    EXPECT_NE(error.find("the file changed while it was read"), std::string::npos) << error;
    EXPECT_NE(error.find("16384 bytes long, 262144 when it was opened"), std::string::npos)
        << error;
    // What lies before the new end is still the file's.
    EXPECT_EQ(readAt(file, 100), pattern(kFileSize)[100]);
}

TEST(MappedFile, ChangesNoReadRunsIntoShowAtTheEndOfThePass)
{
    const test::TempDir dir;
    const fs::path path = dir.write("changing.raw", pattern(kFileSize));
    {
        // Cut inside a page: the rest of that page reads as zeros, no fault.
        const MappedFile file(path.string());
        truncateTo(path, kFileSize - 100);
        EXPECT_EQ(readAt(file, kFileSize - 50), 0);
        EXPECT_NO_THROW(file.checkIntact());
        const std::string error = errorOf<FileChanged>([&] { file.checkUnchanged(); });
        EXPECT_NE(error.find("262044 bytes long"), std::string::npos) << error;
    }
    {
        // Rewritten in place, same size: only the modification time tells.
        const MappedFile file(path.string());
        EXPECT_NO_THROW(file.checkUnchanged());
        struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const std::string error = errorOf<FileChanged>([&] { file.checkUnchanged(); });
        EXPECT_NE(error.find("modified after it was opened"), std::string::npos) << error;
    }
    {
        // Replaced under its name: the mapping keeps the file it opened,
        // but what was read from it is no longer what the name holds.
        const MappedFile file(path.string());
        fs::remove(path);
        dir.write("changing.raw", pattern(1000));
        EXPECT_EQ(readAt(file, kFileSize - 200), pattern(kFileSize - 100)[kFileSize - 200]);
        EXPECT_NO_THROW(file.checkIntact());
        const std::string error = errorOf<FileChanged>([&] { file.checkUnchanged(); });
        EXPECT_NE(error.find("another file was put in its place"), std::string::npos) << error;
    }
    {
        // Moved away, nothing in its place: what was read is still the file.
        const MappedFile file(path.string());
        fs::rename(path, dir.path() / "moved.raw");
        EXPECT_NO_THROW(file.checkUnchanged());
    }
}

TEST(MappedFile, ThreadsReadingFilesThatShrinkAllCarryOn)
{
    constexpr int kThreads = 4;
    const test::TempDir dir;
    std::vector<fs::path> paths;
    std::vector<std::unique_ptr<MappedFile>> files;
    for (int k = 0; k < kThreads; ++k) {
        paths.push_back(dir.write("file" + std::to_string(k) + ".raw", pattern(kFileSize)));
        files.push_back(std::make_unique<MappedFile>(paths.back().string()));
    }
    std::atomic<int> zerosRead{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            // Every thread faults on its own file, several times over.
            truncateTo(paths[static_cast<std::size_t>(k)], 4096);
            for (std::uint64_t at = kFileSize - 1; at > 8192; at -= 4096)
                if (readAt(*files[static_cast<std::size_t>(k)], at) == 0)
                    ++zerosRead;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(zerosRead.load(), 0);
    for (const auto& file : files)
        EXPECT_NE(errorOf<FileChanged>([&] { file->checkIntact(); }), "no error");
}

TEST(MappedFile, TheGuardTableHasAFixedSize)
{
    static std::uint8_t range[64];
    std::vector<std::unique_ptr<MappingGuard>> guards;
    std::string error;
    try {
        for (std::size_t k = 0; k <= MappingGuard::kMaxGuardedRanges; ++k)
            guards.push_back(std::make_unique<MappingGuard>(range, sizeof range));
    } catch (const FileAccessError& e) {
        error = e.what();
    }
    EXPECT_LE(guards.size(), MappingGuard::kMaxGuardedRanges);
    EXPECT_NE(error.find("already open in this process"), std::string::npos) << error;
    guards.clear();
    EXPECT_NO_THROW(MappingGuard(range, sizeof range)); // slots come back
}

// --- The handler inside a host process ------------------------------------
// Each case runs in a fresh process (a death test), where the handler is
// installed on top of the host's own.

std::atomic<int> hostHandlerCalls{0};

// The host's handler: counts, and lets a fault in the host's own mapping
// complete by putting a zero page under it.
void hostHandler(int, siginfo_t* info, void*)
{
    ++hostHandlerCalls;
    if (info->si_code > 0) {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* at = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(info->si_addr)
                                           & ~static_cast<std::uintptr_t>(page - 1));
        ::mmap(at, static_cast<std::size_t>(page), PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    }
}

// A mapping of the host's own, truncated: a fault the guard must not take.
volatile const std::uint8_t* hostMappingPastItsEnd(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    void* view = ::mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (::truncate(path.c_str(), 4096) != 0 || view == MAP_FAILED)
        std::_Exit(3);
    return static_cast<const std::uint8_t*>(view) + kFileSize - 1;
}

// The death tests' child runs the test from its start, so it has a folder of
// its own, and it ends by _Exit or a signal, which run no destructor.
void removeBeforeExit(const test::TempDir& dir)
{
    std::error_code ignored;
    fs::remove_all(dir.path(), ignored);
}

class MappingGuardInHost : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(MappingGuardInHost, SignalsThatAreNotOursReachTheHostsHandler)
{
    const test::TempDir dir;
    const fs::path ours = dir.write("ours.raw", pattern(kFileSize));
    const fs::path theirs = dir.write("theirs.raw", pattern(kFileSize));
    EXPECT_EXIT(
        {
            struct sigaction host {};
            host.sa_sigaction = hostHandler;
            host.sa_flags = SA_SIGINFO;
            sigemptyset(&host.sa_mask);
            sigaction(SIGBUS, &host, nullptr);
            const MappedFile file(ours.string()); // installs the guard's handler on top

            ::kill(::getpid(), SIGBUS); // sent, not a fault: the host's
            const int afterKill = hostHandlerCalls.load();
            const std::uint8_t foreign = *hostMappingPastItsEnd(theirs); // the host's fault
            const int afterForeignFault = hostHandlerCalls.load();
            truncateTo(ours, 4096);
            const std::uint8_t guarded = readAt(file, kFileSize - 1); // ours
            const bool flagged = !errorOf<FileChanged>([&] { file.checkIntact(); }).empty();
            removeBeforeExit(dir);
            std::_Exit(afterKill == 1 && foreign == 0 && afterForeignFault == 2 && guarded == 0
                               && hostHandlerCalls.load() == 2 && flagged
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MappingGuardInHost, AFaultThatIsNotOursStillEndsAHostWithoutAHandler)
{
    const test::TempDir dir;
    const fs::path ours = dir.write("ours.raw", pattern(kFileSize));
    const fs::path theirs = dir.write("theirs.raw", pattern(kFileSize));
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, SIG_DFL);
            const MappedFile file(ours.string());
            volatile const std::uint8_t* pastItsEnd = hostMappingPastItsEnd(theirs);
            removeBeforeExit(dir); // the mapping outlives the name
            static_cast<void>(*pastItsEnd);
            std::_Exit(0); // not reached
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// --- What the reader makes of it ----------------------------------------------

TEST(RawFileChange, EveryOperationAfterATruncationFailsWithFileChanged)
{
    const char* sampleName = "small2.RAW";
    auto bytes = test::readSampleBytes(sampleName);
    if (!bytes)
        GTEST_SKIP() << "sample file missing: " << sampleName << " (set CORVANE_SHARED_DIR)";
    const test::TempDir dir;
    const fs::path path = dir.write("run.raw", *bytes);
    const RawFile file = RawFile::open(path.string());
    std::vector<double> points;
    file.massList(file.lastScan(), points);
    EXPECT_FALSE(points.empty());
    EXPECT_NO_THROW(file.checkUnchanged());

    // The packets lie in the first part of the file; the run header and
    // everything addressed from it behind them.
    truncateTo(path, file.runHeader().dataAddress + 4096);
    // Each operation with the scan its failure names (0: none).
    const std::int32_t last = file.lastScan();
    const std::int32_t first = file.firstScan();
    const std::vector<std::pair<std::function<void()>, std::int32_t>> operations = {
        {[&] { file.massList(last, points); }, last},
        {[&] { file.centroidStream(last, points); }, last},
        {[&] { file.scanEvent(last); }, last},
        {[&] { file.filterText(first); }, first},
        {[&] { file.trailerValue(last, "Charge State:"); }, last},
        {[&] { file.instrumentData(); }, 0},
        {[&] { file.creationTicks(); }, 0},
        {[&] { file.scanCountsByMsOrder(); }, first},
        {[&] { file.checkUnchanged(); }, 0},
    };
    for (std::size_t k = 0; k < operations.size(); ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        const auto& [operation, scan] = operations[k];
        std::optional<std::int32_t> named;
        const std::string error = errorOf<FileChanged>([&] {
            try {
                operation();
            } catch (const FileChanged& changed) {
                named = changed.scan();
                throw;
            }
        });
        const std::string prefix = scan ? "scan " + std::to_string(scan) + ": " : std::string();
        EXPECT_EQ(error.rfind(prefix + "the file changed while it was read (it is now", 0), 0u)
            << error;
        EXPECT_EQ(named, scan ? std::optional<std::int32_t>(scan) : std::nullopt) << error;
    }
    EXPECT_TRUE(points.empty()); // no partial list
}

} // namespace
} // namespace corvane::rawfile

#endif // _WIN32
