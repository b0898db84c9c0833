// What a failure carries besides its message: the file offset of the read
// that did not fit, the scan being read, and for a file that cannot be
// opened the system's error number.

#include "rawfile/byteview.h"
#include "rawfile/rawerrors.h"
#include "rawfile/rawfile.h"
#include "rawfile/scanerrors.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace corvane::rawfile {
namespace {

// Runs `read` and returns the FormatError it throws, as a FormatError value, so a derived failure
// keeps only what the base class holds. Any other exception passes through to the test. If nothing
// is thrown, it records a non-fatal failure and returns a placeholder, so the caller's later
// checks still have a value to inspect.
template <typename Read>
FormatError failureOf(Read&& read)
{
    try {
        read();
    } catch (const FormatError& error) {
        return error;
    }
    ADD_FAILURE() << "no failure";
    return FormatError("none");
}

TEST(RawErrors, AReadOutsideAViewNamesItsFileOffset)
{
    const std::vector<std::uint8_t> bytes(100);
    const ByteView file(bytes.data(), bytes.size());
    // The 100-byte view ends at 100, so a 4-byte read at 98 needs bytes 98..101 and fails. The
    // failure names 98, where the read starts, not where the view ends.
    EXPECT_EQ(failureOf([&] { file.u32(98); }).offset(), 98u);
    // A structure inside the file: offsets are told in the file.
    const ByteView record = file.sub(40, 20, "record");
    // The record starts at file offset 40, so the field 8 bytes into it starts at file offset 40 +
    // 8 = 48.
    const ByteView field = record.from(8, "field");
    EXPECT_EQ(field.fileOffset(), 48u);
    // The record covers file bytes 40..60. An 8-byte read at field offset 8 starts at file offset
    // 48 + 8 = 56 and runs to 64, past the record, even though the 100-byte buffer holds it.
    const FormatError error = failureOf([&] { field.f64(8); });
    EXPECT_EQ(error.offset(), 56u);
    // A read on a bare view is made outside any scan, so no scan number is attached.
    EXPECT_EQ(error.scan(), std::nullopt);
    EXPECT_NE(std::string(error.what()).find("offset 56"), std::string::npos) << error.what();
    // A 10-byte part at record offset 15 needs record bytes 15..25, past the record's 20 bytes. It
    // is reported at file offset 40 + 15 = 55.
    EXPECT_EQ(failureOf([&] { record.sub(15, 10, "part"); }).offset(), 55u);
}

TEST(RawErrors, APerScanFailureKeepsItsKindAndOffsetAndNamesTheScan)
{
    try {
        // The callable returns int, so namingScan is exercised with a result type. The
        // UnsupportedPacket must come out with its own type, its message prefixed with the scan,
        // and the offset 1234 it was built with.
        detail::namingScan(7, []() -> int { throw UnsupportedPacket("packet type 2", 1234); });
        FAIL() << "no failure";
    } catch (const UnsupportedPacket& error) {
        EXPECT_STREQ(error.what(), "scan 7: packet type 2");
        EXPECT_EQ(error.scan(), 7);
        EXPECT_EQ(error.offset(), 1234u);
    }
    // A plain FormatError built without an offset still gets the scan number, and its offset stays
    // empty.
    const FormatError plain =
        failureOf([] { detail::namingScan(8, [] { throw FormatError("x"); }); });
    EXPECT_EQ(plain.scan(), 8);
    EXPECT_EQ(plain.offset(), std::nullopt);
}

TEST(RawErrors, ADamagedPacketFailsItsScanWithTheOffset)
{
    auto bytes = test::readSampleBytes("small2.RAW");
    if (!bytes)
        GTEST_SKIP() << "sample small2.RAW missing (set CORVANE_SHARED_DIR)";
    // The packet's file position is the run header's data address plus the scan's packet offset.
    // It is taken from the intact bytes in a scope that ends before those bytes are overwritten.
    constexpr std::int32_t kScan = 5;
    std::uint64_t packet = 0;
    {
        const RawFile file = RawFile::fromBytes(test::viewOf(*bytes));
        packet = file.runHeader().dataAddress + file.packetLocation(kScan).packetOffset;
    }
    // The packet's leading counts made huge: what they count cannot fit.
    for (std::uint64_t k = 0; k < 64 && packet + k < bytes->size(); ++k)
        (*bytes)[packet + k] = 0xFF;
    // The damaged file must still open, because the broken packet is only read when its scan is
    // asked for.
    const RawFile file = RawFile::fromBytes(test::viewOf(*bytes));
    std::vector<double> list;
    const FormatError error = failureOf([&] { file.massList(kScan, list); });
    EXPECT_EQ(error.scan(), kScan) << error.what();
    ASSERT_TRUE(error.offset().has_value()) << error.what();
    // The failing read lies at or after the start of the damaged packet.
    EXPECT_GE(*error.offset(), packet) << error.what();
    EXPECT_NO_THROW(file.massList(kScan + 1, list)); // the other scans stay readable
}

#ifndef _WIN32
// Returns the system error number carried by a FileAccessError. It returns -1 when the open
// succeeds or fails in another way, and in the latter case it records a failure.
int errorNumberOpening(const std::string& path)
{
    try {
        RawFile::open(path);
    } catch (const FileAccessError& error) {
        return error.errorNumber();
    } catch (const FormatError& error) {
        ADD_FAILURE() << "not a FileAccessError: " << error.what();
    }
    return -1;
}

TEST(RawErrors, AFileThatCannotBeOpenedCarriesItsErrorNumber)
{
    const test::TempDir dir;
    const std::string empty = (dir.path() / "empty.raw").string();
    // Creates a file of zero length.
    std::ofstream(empty).close();
    const std::string fifo = (dir.path() / "fifo.raw").string();
    // A named pipe, which the system opens but cannot serve as a file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(errorNumberOpening((dir.path() / "missing.raw").string()), ENOENT);
    EXPECT_EQ(errorNumberOpening(dir.path().string()), EISDIR);
    EXPECT_EQ(errorNumberOpening(fifo), ENODEV);
    // The system opens an empty file without error, so the reader's own refusal carries error
    // number 0.
    EXPECT_EQ(errorNumberOpening(empty), 0); // refused by the reader, not the system
}
#endif

} // namespace
} // namespace corvane::rawfile
