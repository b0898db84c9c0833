// Opening files by path: names outside ASCII, and paths that cannot be read.

#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace corvane::rawfile {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// A small sample, so that copying it costs little.
constexpr const char* kSample = "tsq_quantum.raw";

std::string utf8(const fs::path& path)
{
    // The bytes themselves on POSIX; on Windows, where string() would give
    // the ANSI code page, the UTF-16 name converted.
    return path.u8string();
}

template <typename Error>
std::string openError(const std::string& path)
{
    try {
        RawFile::open(path);
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong kind of error: " << e.what();
        return {};
    }
    ADD_FAILURE() << path << " opened";
    return {};
}

TEST(RawFileOpen, NonAsciiPathsOpen)
{
    const auto source = test::rawSamplePath(kSample);
    if (!fs::exists(source))
        GTEST_SKIP() << "sample file missing: " << source << " (set CORVANE_SHARED_DIR)";
    const RawFile original = RawFile::open(utf8(source));
    const TempDir dir;
    for (const char* name :
         {"r\xC3\xA9sultat.raw", "\xE6\x97\xA5\xE6\x9C\xAC.RAW", "run \xF0\x9F\xA7\xAA 1.raw"}) {
        SCOPED_TRACE(name);
        const fs::path subdir = dir.path() / fs::u8path("d\xC3\xA9j\xC3\xA0");
        fs::create_directories(subdir);
        const fs::path copy = subdir / fs::u8path(name);
        fs::copy_file(source, copy);
        // Windows keeps the sample's read-only attribute and then refuses to
        // delete the copy with its directory.
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        const RawFile file = RawFile::open(utf8(copy));
        EXPECT_EQ(file.firstScan(), original.firstScan());
        EXPECT_EQ(file.lastScan(), original.lastScan());
        EXPECT_EQ(file.retentionTime(file.lastScan()), original.retentionTime(original.lastScan()));
    }
}

TEST(RawFileOpen, PathsThatCannotBeReadFailWithTheReason)
{
    const TempDir dir;
    const std::string missing = utf8(dir.path() / "missing.raw");
    EXPECT_NE(openError<FileAccessError>(missing).find(missing), std::string::npos);

    EXPECT_NE(openError<FileAccessError>(utf8(dir.path())).find("directory"), std::string::npos);

    const fs::path empty = dir.path() / "empty.raw";
    std::ofstream(empty).close();
    EXPECT_NE(openError<FileAccessError>(utf8(empty)).find("empty"), std::string::npos);

    EXPECT_NE(openError<FileAccessError>("").find("cannot read"), std::string::npos);

    // A NUL would cut the name short at the system call and open another file.
    const std::string withNul = utf8(empty) + std::string("\0.hidden", 8);
    EXPECT_NE(openError<FileAccessError>(withNul).find("NUL"), std::string::npos);
}

TEST(RawFileOpen, AFileWithoutReadPermissionFailsCleanly)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no permission bits: perms::none only sets the read-only attribute";
#else
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which may read any file: permissions cannot be tested";
    const TempDir dir;
    const fs::path locked = dir.path() / "locked.raw";
    std::ofstream(locked) << "not readable";
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(openError<FileAccessError>(utf8(locked)).empty());
#endif
}

TEST(RawFileOpen, OtherFilesAreNotRawFiles)
{
    const TempDir dir;
    for (const std::string& content :
         {std::string("x"), std::string(2000, 'A'), std::string("\x01\xA1", 2)}) {
        const fs::path other = dir.path() / "other.raw";
        std::ofstream(other, std::ios::binary | std::ios::trunc) << content;
        openError<NotRawFile>(utf8(other));
    }
}

} // namespace
} // namespace corvane::rawfile
