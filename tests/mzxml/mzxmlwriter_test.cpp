/*
 * Tests a line-oriented mzXML writer that opens its file on construction and whose methods each
 * emit one tab-indented, CRLF-terminated element line. Most tests run a lambda over a writer on a
 * fresh scratch file through writtenBytes and compare the bytes exactly, with retention times and
 * precursor m/z held to printf's "%.15f" in the classic locale. The other tests cover replacing an
 * existing file, flushing per line or per block up to close(), UTF-8 paths, and failures that are
 * remembered through failed() and failureReason() and never thrown. The last group changes the
 * global C++ locale and the C locale, generating a named system locale when one is missing, and
 * expects the numbers to stay unchanged.
 */
#include "mzxml/mzxmlwriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#if defined(__GLIBC__)
#include <locale.h>
#endif

namespace fs = std::filesystem;
using corvane::MzXmlWriter;
using corvane::PrecursorInfo;
using corvane::ScanHeader;

namespace {

std::string readFile(const fs::path& path)
{
    // Binary mode reads the CRLF bytes back unaltered on every platform. A file that cannot be
    // opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory per test, removed with everything in it afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        std::random_device seed;
        // Two random draws in the name keep separate test processes from sharing a directory.
        path_ = fs::temp_directory_path()
            / ("corvane-mzxml-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        // The filesystem call without an error_code throws if the directory cannot be made, so a
        // test never runs without its directory.
        fs::create_directories(path_);
    }
    ~ScratchDir()
    {
        // Uses the error_code overload so that the destructor cannot throw.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    // The writer takes UTF-8, which is what a narrow path is on Linux but not
    // on Windows (there it is the ANSI code page): convert explicitly.
    std::string file(const std::string& name) const
    {
        return (path_ / fs::u8path(name)).u8string();
    }

private:
    fs::path path_;
};

// Runs one writer over a fresh file and returns the bytes it left there.
std::string writtenBytes(const std::function<void(MzXmlWriter&)>& write)
{
    const ScratchDir dir;
    const std::string path = dir.file("out.mzXML");
    {
        // The writer lives in an inner scope so that it is destroyed, and its file finished,
        // before readFile runs. The directory outlives both and is removed only after the bytes
        // have been read.
        MzXmlWriter writer(path);
        write(writer);
        // This runs on every use of the helper, so any writer failure shows up in the calling
        // test.
        EXPECT_FALSE(writer.failed());
    }
    return readFile(path);
}

std::string scanLine(std::int32_t scan, double seconds, std::int32_t level)
{
    // The braced values fill scan number, seconds and level, in the order they appear in the
    // output line.
    return writtenBytes([&](MzXmlWriter& w) { w.writeScanHeader({scan, seconds, level}); });
}

std::string precursorLine(const std::string& activation, std::int32_t charge, double mz)
{
    return writtenBytes([&](MzXmlWriter& w) {
        w.writePrecursor(PrecursorInfo{activation, charge, mz});
    });
}

struct LineCase {
    const char* name;
    std::function<std::string()> produce;
    std::string expected;
};

// googletest calls this to print a failing parameter by its name instead of dumping the struct's
// bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LineForms : public testing::TestWithParam<LineCase> {};

TEST_P(LineForms, WritesExactBytes)
{
    EXPECT_EQ(GetParam().produce(), GetParam().expected);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The cases pin down the exact bytes: numbers in fixed notation with exactly 15 decimals and no
// exponent, NaN of either sign as NaN, and infinities as INF and -INF. The last argument names
// each test after its case, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(
    MzXmlWriter, LineForms,
    testing::Values(
        LineCase{"beginDocument",
                 [] { return writtenBytes([](MzXmlWriter& w) { w.beginDocument(); }); },
                 "<mzXML>\r\n"},
        LineCase{"endDocument",
                 [] { return writtenBytes([](MzXmlWriter& w) { w.endDocument(); }); },
                 "</mzXML>\r\n"},
        LineCase{"endScan", [] { return writtenBytes([](MzXmlWriter& w) { w.endScan(); }); },
                 "\t</scan>\r\n"},
        LineCase{"scanHeader", [] { return scanLine(1, 30.0, 1); },
                 "\t<scan num=\"1\" retentionTime=\"P30.000000000000000S\" msLevel=\"1\" >\r\n"},
        LineCase{
            "scanNumberMaximumInFull", [] { return scanLine(2147483647, 0.0, 2); },
            "\t<scan num=\"2147483647\" retentionTime=\"P0.000000000000000S\" msLevel=\"2\" >\r\n"},
        LineCase{"scanNumberMinimumNegative", [] { return scanLine(INT32_MIN, 90.0, -1); },
                 "\t<scan num=\"-2147483648\" retentionTime=\"P90.000000000000000S\" "
                 "msLevel=\"-1\" >\r\n"},
        LineCase{"retentionNegative", [] { return scanLine(7, -1.5, 0); },
                 "\t<scan num=\"7\" retentionTime=\"P-1.500000000000000S\" msLevel=\"0\" >\r\n"},
        LineCase{"retentionRoundedToFifteenDecimals", [] { return scanLine(1, 2.0 / 3.0, 1); },
                 "\t<scan num=\"1\" retentionTime=\"P0.666666666666667S\" msLevel=\"1\" >\r\n"},
        LineCase{"retentionBelowLastDecimal", [] { return scanLine(1, 1e-20, 1); },
                 "\t<scan num=\"1\" retentionTime=\"P0.000000000000000S\" msLevel=\"1\" >\r\n"},
        // Digits past the double's precision are its exact decimal expansion.
        LineCase{"retentionExactExpansion", [] { return scanLine(1, 123.456, 1); },
                 "\t<scan num=\"1\" retentionTime=\"P123.456000000000003S\" msLevel=\"1\" >\r\n"},
        LineCase{"retentionLargeWithoutExponent", [] { return scanLine(1, 1e17, 1); },
                 "\t<scan num=\"1\" retentionTime=\"P100000000000000000.000000000000000S\" "
                 "msLevel=\"1\" >\r\n"},
        LineCase{"retentionNaN", [] { return scanLine(1, kNaN, 1); },
                 "\t<scan num=\"1\" retentionTime=\"PNaNS\" msLevel=\"1\" >\r\n"},
        LineCase{"retentionNegativeNaN", [] { return scanLine(1, -kNaN, 1); },
                 "\t<scan num=\"1\" retentionTime=\"PNaNS\" msLevel=\"1\" >\r\n"},
        LineCase{"retentionInfinity", [] { return scanLine(1, kInf, 1); },
                 "\t<scan num=\"1\" retentionTime=\"PINFS\" msLevel=\"1\" >\r\n"},
        LineCase{"precursor", [] { return precursorLine("CID", 2, 444.875); },
                 "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"2\" "
                 ">444.875000000000000</precursorMz>\r\n"},
        LineCase{"precursorEmptyActivationNegativeChargeZeroMz",
                 [] { return precursorLine("", -1, 0.0); },
                 "\t<precursorMz activationMethod=\"\" precursorCharge=\"-1\" "
                 ">0.000000000000000</precursorMz>\r\n"},
        LineCase{"precursorChargeZero", [] { return precursorLine("HCD", 0, 1e-3); },
                 "\t<precursorMz activationMethod=\"HCD\" precursorCharge=\"0\" "
                 ">0.001000000000000</precursorMz>\r\n"},
        LineCase{"precursorWidenedFloat", [] { return precursorLine("ETD", 3, double(445.12f)); },
                 "\t<precursorMz activationMethod=\"ETD\" precursorCharge=\"3\" "
                 ">445.119995117187500</precursorMz>\r\n"},
        LineCase{
            "precursorNaN", [] { return precursorLine("CID", 1, kNaN); },
            "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"1\" >NaN</precursorMz>\r\n"},
        LineCase{
            "precursorInfinity", [] { return precursorLine("CID", 1, kInf); },
            "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"1\" >INF</precursorMz>\r\n"},
        LineCase{"precursorNegativeInfinity", [] { return precursorLine("CID", 1, -kInf); },
                 "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"1\" "
                 ">-INF</precursorMz>\r\n"},
        LineCase{"peaks",
                 [] { return writtenBytes([](MzXmlWriter& w) { w.writePeaks("Q0hAAEJIAAA="); }); },
                 "\t<peaks precision=\"32\">Q0hAAEJIAAA=</peaks>\r\n"},
        LineCase{"peaksEmpty",
                 [] { return writtenBytes([](MzXmlWriter& w) { w.writePeaks(""); }); },
                 "\t<peaks precision=\"32\"></peaks>\r\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(MzXmlWriter, LargestDoubleInFullFixedNotation)
{
    // DBL_MAX is about 1.8e308, so fixed notation gives it 309 integer digits followed by 15 zero
    // decimals.
    const std::string line = scanLine(1, DBL_MAX, 1);
    const std::string prefix = "\t<scan num=\"1\" retentionTime=\"P";
    const std::string suffix = ".000000000000000S\" msLevel=\"1\" >\r\n";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    ASSERT_GT(line.size(), prefix.size() + suffix.size());
    EXPECT_EQ(line.compare(line.size() - suffix.size(), suffix.size(), suffix), 0) << line;
    const std::string integerPart =
        line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    EXPECT_EQ(integerPart.size(), 309u);
    // These are the leading significant digits of DBL_MAX.
    EXPECT_EQ(integerPart.rfind("17976931348623157", 0), 0u);
    // The integer part must hold digits only, with no exponent, grouping or sign.
    EXPECT_EQ(integerPart.find_first_not_of("0123456789"), std::string::npos);
}

// Both floating values of the form against the C library's "%.15f" in the
// classic locale, the bytes the form has always had: the edges of rounding
// to 15 decimals (an odd multiple of 2^-16 is an exact tie), signs, zeros,
// the largest and smallest magnitudes, and doubles of every exponent a
// retention time or an m/z can have and beyond, drawn at random bit by bit.
TEST(MzXmlWriter, FloatingValuesAreThoseOfPrintfsFixedFifteenDecimals)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  2.0 / 3.0,
                                  0.1,
                                  0.2,
                                  0.3,
                                  123.456,
                                  444.875,
                                  1e-15,
                                  1e-16,
                                  -1e-16,
                                  5e-16,
                                  5.000000000000001e-16,
                                  1.5e-15,
                                  2.5e-15,
                                  -2.5e-15,
                                  0.9999999999999995,
                                  0.99999999999999955,
                                  9.9999999999999995e14,
                                  1e15,
                                  1e17,
                                  1e22,
                                  9007199254740993.0,
                                  std::ldexp(1.0, -16),
                                  std::ldexp(3.0, -16),
                                  std::ldexp(-5.0, -16),
                                  12345 + std::ldexp(1.0, -16),
                                  12345 + std::ldexp(3.0, -16),
                                  std::ldexp(1.0, 36) + std::ldexp(1.0, -16),
                                  std::ldexp(1.0, -17),
                                  DBL_MAX,
                                  -DBL_MAX,
                                  DBL_MIN,
                                  -DBL_MIN,
                                  DBL_TRUE_MIN,
                                  DBL_EPSILON,
                                  1 - DBL_EPSILON / 2,
                                  double(445.12f),
                                  3600.0 * 24 * 365};
    // A fixed seed makes the draw sequence, and so any failing value, repeat from run to run.
    std::mt19937_64 bits(20260);
    for (int i = 0; i < 20000; ++i) {
        // Exponents 2^-70 to 2^70 by the bits of the draw; every mantissa.
        const std::uint64_t draw = bits();
        // draw % 141 lies in 0..140, so the exponent lies in -70..70.
        const int exponent = static_cast<int>(draw % 141) - 70;
        // Shifting off 12 bits leaves 52 bits as the fraction. Scaling by 2^-52 and adding 1 gives
        // a mantissa in [1, 2).
        const double mantissa = 1.0 + static_cast<double>(draw >> 12) * std::ldexp(1.0, -52);
        // Bit 2048 is among the low 12 bits dropped from the mantissa, and it picks the sign.
        values.push_back(std::ldexp((draw & 2048) ? -mantissa : mantissa, exponent));
    }

    const std::string written = writtenBytes([&](MzXmlWriter& w) {
        for (const double value : values) {
            w.writeScanHeader({1, value, 1});
            w.writePrecursor({"CID", 2, value});
        }
    });
    std::string expected;
    // 400 characters hold the longest case, DBL_MAX, with its sign, 309 digits, point, 15 decimals
    // and terminator.
    std::vector<char> text(400);
    for (const double value : values) {
        // No test here has changed the locale at this point, so snprintf formats in the C
        // library's startup "C" locale.
        std::snprintf(text.data(), text.size(), "%.15f", value);
        expected += "\t<scan num=\"1\" retentionTime=\"P" + std::string(text.data())
            + "S\" msLevel=\"1\" >\r\n";
        expected += "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"2\" >"
            + std::string(text.data()) + "</precursorMz>\r\n";
    }
    // Comparing sizes first stops the test at once on a length mismatch. The line-by-line
    // comparison after it then points at the exact value.
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t at = 0, line = 0; at < written.size(); ++line) {
        const std::size_t end = expected.find('\n', at) + 1;
        ASSERT_EQ(written.substr(at, end - at), expected.substr(at, end - at))
            << "value " << line / 2;
        at = end;
    }
}

// The run of the worked example: an MS1 scan, an MS2 scan with its
// precursor, and a scan of a higher order that is not converted.
TEST(MzXmlWriter, WorkedExampleByteForByte)
{
    const std::string bytes = writtenBytes([](MzXmlWriter& w) {
        w.beginDocument();
        // Retention is given in minutes times 60: 0.5 gives 30 s, and 0.515625 gives 30.9375 s,
        // which has an exact binary form.
        w.writeScanHeader({1, 0.5 * 60.0, 1});
        w.writePeaks("Q8gAAER6AABD+kAARPoAAA==");
        w.endScan();
        w.writeScanHeader({2, 0.515625 * 60.0, 2});
        w.writePrecursor({"CID", 2, 444.875});
        w.writePeaks("Q0hAAEJIAAA=");
        w.endScan();
        w.endDocument();
    });
    EXPECT_EQ(bytes,
              "<mzXML>\r\n"
              "\t<scan num=\"1\" retentionTime=\"P30.000000000000000S\" msLevel=\"1\" >\r\n"
              "\t<peaks precision=\"32\">Q8gAAER6AABD+kAARPoAAA==</peaks>\r\n"
              "\t</scan>\r\n"
              "\t<scan num=\"2\" retentionTime=\"P30.937500000000000S\" msLevel=\"2\" >\r\n"
              "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"2\" "
              ">444.875000000000000</precursorMz>\r\n"
              "\t<peaks precision=\"32\">Q0hAAEJIAAA=</peaks>\r\n"
              "\t</scan>\r\n"
              "</mzXML>\r\n");
}

TEST(MzXmlWriter, ExistingFileIsReplacedEntirely)
{
    const ScratchDir dir;
    const std::string path = dir.file("run.mzXML");
    // This content is far longer than the new document, so any bytes left past the writer's own
    // output would show in the comparison.
    std::ofstream(path, std::ios::binary) << std::string(100000, 'x') << "\r\nold tail\r\n";
    {
        MzXmlWriter writer(path);
        writer.beginDocument();
        writer.endDocument();
    }
    EXPECT_EQ(readFile(path), "<mzXML>\r\n</mzXML>\r\n");
}

// Each finished line is on disk while the writer is still alive, so a job
// that stops early keeps it.
TEST(MzXmlWriter, EveryLineReachesTheFileWhenItEnds)
{
    const ScratchDir dir;
    const std::string path = dir.file("run.mzXML");
    // The writer stays alive while the file is read, so each read shows what has been flushed so
    // far. The file exists, empty, as soon as the writer is constructed.
    MzXmlWriter writer(path);
    EXPECT_EQ(readFile(path), "");
    writer.beginDocument();
    EXPECT_EQ(readFile(path), "<mzXML>\r\n");
    writer.writeScanHeader({5, 1.0, 1});
    EXPECT_EQ(
        readFile(path),
        "<mzXML>\r\n\t<scan num=\"5\" retentionTime=\"P1.000000000000000S\" msLevel=\"1\" >\r\n");
}

// A UTF-8 path names the file with exactly those characters.
TEST(MzXmlWriter, Utf8PathWithSpacesAndNonAsciiCharacters)
{
    const ScratchDir dir;
    // The name mixes UTF-8 sequences of two, three and four bytes with spaces.
    const std::string name = "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.mzXML";
    {
        MzXmlWriter writer(dir.file(name));
        writer.beginDocument();
        EXPECT_FALSE(writer.failed());
    }
    // Reading through u8path with the same bytes shows that the file was created under exactly
    // that name.
    EXPECT_EQ(readFile(dir.path() / fs::u8path(name)), "<mzXML>\r\n");
}

struct UnwritableCase {
    const char* name;
    std::function<std::string(const ScratchDir&)> path;
};

void PrintTo(const UnwritableCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

// The writer swallows the failure but remembers it, and the caller can still
// drive it through a whole document.
TEST_P(UnwritableOutput, IsRememberedAndNothingIsThrown)
{
    const ScratchDir dir;
    // The case's lambda may create things inside the directory before it returns the path.
    const std::string path = GetParam().path(dir);
    // failed() is already true right after construction, and no call that follows may throw.
    EXPECT_NO_THROW({
        MzXmlWriter writer(path);
        EXPECT_TRUE(writer.failed());
        writer.beginDocument();
        writer.writeScanHeader({1, 1.0, 2});
        writer.writePrecursor({"CID", 2, 1.0});
        writer.writePeaks("AAAA");
        writer.endScan();
        writer.endDocument();
        EXPECT_TRUE(writer.failed());
    });
}

INSTANTIATE_TEST_SUITE_P(
    MzXmlWriter, UnwritableOutput,
    testing::Values(UnwritableCase{"missingDirectory",
                                   [](const ScratchDir& d) { return d.file("missing/run.mzXML"); }},
                    UnwritableCase{"pathIsADirectory",
                                   [](const ScratchDir& d) {
                                       // A directory standing at the file's path makes opening it
                                       // for writing fail.
                                       fs::create_directory(d.path() / "run.mzXML");
                                       return d.file("run.mzXML");
                                   }},
                    UnwritableCase{"emptyPath", [](const ScratchDir&) { return std::string(); }}),
    [](const testing::TestParamInfo<UnwritableCase>& info) {
        return std::string(info.param.name);
    });

TEST(MzXmlWriter, MissingDirectoryIsNotCreated)
{
    const ScratchDir dir;
    {
        MzXmlWriter writer(dir.file("missing/run.mzXML"));
        writer.beginDocument();
    }
    // A failed open leaves the missing parent directory uncreated.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A full disk shows only when a line is flushed, and says so.
TEST(MzXmlWriter, WriteFailureAfterOpeningIsRemembered)
{
    // On systems that have it, /dev/full opens without error but fails every write with ENOSPC.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available to simulate a full disk";
    EXPECT_NO_THROW({
        MzXmlWriter writer("/dev/full");
        EXPECT_FALSE(writer.failed());
        EXPECT_EQ(writer.failureReason(), "");
        writer.beginDocument();
        EXPECT_TRUE(writer.failed());
        writer.endDocument();
        EXPECT_TRUE(writer.failed());
        EXPECT_EQ(writer.failureReason(), std::generic_category().message(ENOSPC));
    });
}

TEST(MzXmlWriter, FileThatCannotBeCreatedSaysWhy)
{
    const ScratchDir dir;
    MzXmlWriter writer(dir.file("missing/run.mzXML"));
    EXPECT_TRUE(writer.failed());
    // Opening fails with ENOENT because the parent directory does not exist.
    EXPECT_EQ(writer.failureReason(), std::generic_category().message(ENOENT));
}

// A document of many short lines and peak lines longer than a block.
void writeLongDocument(MzXmlWriter& writer)
{
    writer.beginDocument();
    // There are 300 scans, and the charge scan % 4 cycles through 0..3.
    for (std::int32_t scan = 1; scan <= 300; ++scan) {
        writer.writeScanHeader({scan, scan * 0.25, 2});
        writer.writePrecursor({"CID", scan % 4, 400.0 + scan});
        // Every 50th scan, six in all, gets peaks of 3 * kBlockSize + 7 characters, which span
        // several blocks and end away from a block boundary. All the others get 300 characters.
        writer.writePeaks(std::string(scan % 50 == 0 ? 3 * MzXmlWriter::kBlockSize + 7 : 300,
                                      static_cast<char>('A' + scan % 26)));
        writer.endScan();
    }
    writer.endDocument();
}

// Written in blocks, the file holds the same bytes; until close() only whole
// blocks have reached it.
TEST(MzXmlWriter, BlocksGiveTheSameBytes)
{
    const ScratchDir dir;
    const std::string lines = dir.file("lines.mzXML");
    const std::string blocks = dir.file("blocks.mzXML");
    {
        MzXmlWriter writer(lines);
        writeLongDocument(writer);
    }
    MzXmlWriter writer(blocks, MzXmlWriter::Flushing::Blocks);
    writer.beginDocument();
    // A single short line stays in the buffer, so nothing reaches the file until a whole block has
    // filled.
    EXPECT_EQ(readFile(blocks), "");
    writeLongDocument(writer);
    // Before close() the file size is a whole multiple of kBlockSize, because only full blocks
    // have been written.
    EXPECT_EQ(fs::file_size(blocks) % MzXmlWriter::kBlockSize, 0u);
    writer.close();
    EXPECT_FALSE(writer.failed());
    const std::string expected = readFile(lines);
    // A document longer than four blocks makes the comparison exercise several block writes.
    EXPECT_GT(expected.size(), 4 * MzXmlWriter::kBlockSize);
    // The extra "<mzXML>" line at the front comes from the beginDocument call made before
    // writeLongDocument wrote its own.
    EXPECT_EQ(readFile(blocks), "<mzXML>\r\n" + expected);
}

// In blocks a full disk may show only at close(), with its reason.
TEST(MzXmlWriter, BlockWriteFailureShowsAtClose)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available to simulate a full disk";
    MzXmlWriter writer("/dev/full", MzXmlWriter::Flushing::Blocks);
    writer.beginDocument();
    writer.endDocument();
    // Both lines are still in the buffer, so the full disk has not been touched yet.
    EXPECT_FALSE(writer.failed());
    writer.close();
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.failureReason(), std::generic_category().message(ENOSPC));
}

// ---- numbers in the classic locale whatever the global locale is --------

// Restores the C++ global locale and the C library's locale on scope exit.
class LocaleGuard {
public:
    // setlocale with nullptr only queries the current C locale. The name is copied because later
    // setlocale calls may overwrite the returned buffer.
    LocaleGuard() : cxx_(std::locale()), c_(std::setlocale(LC_ALL, nullptr)) {}
    ~LocaleGuard()
    {
        // The C++ global locale is restored first and then the C locale, by name.
        std::locale::global(cxx_);
        std::setlocale(LC_ALL, c_.c_str());
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    std::locale cxx_;
    std::string c_;
};

// Decimal comma and grouping by thousands, as in German or Turkish.
class CommaDecimals : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // "\3" groups the digits by threes, so a leaked facet would turn 1234567 into 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// The sample values would show both thousands grouping and a decimal comma if either locale leaked
// into the writer's output.
const std::string kLocaleSample =
    "\t<scan num=\"1234567\" retentionTime=\"P1234.500000000000000S\" msLevel=\"1\" >\r\n"
    "\t<precursorMz activationMethod=\"CID\" precursorCharge=\"1000\" "
    ">12345.678900000000795</precursorMz>\r\n";

std::string localeSample()
{
    return writtenBytes([](MzXmlWriter& w) {
        w.writeScanHeader({1234567, 1234.5, 1});
        w.writePrecursor({"CID", 1000, 12345.6789});
    });
}

TEST(MzXmlWriterLocale, GlobalLocaleWithDecimalCommaIsIgnored)
{
    const LocaleGuard guard;
    // The new locale takes ownership of the facet and deletes it when its last copy goes.
    std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    EXPECT_EQ(localeSample(), kLocaleSample);
}

#if defined(__GLIBC__)

// A named locale of the system, generated into a scratch directory from the
// system's locale sources when it is not installed.
class NamedLocale {
public:
    explicit NamedLocale(const std::string& name) : name_(name) {}

    bool usable()
    {
        // An installed locale needs no generation and leaves LOCPATH untouched.
        if (isInstalled())
            return true;
        // Drops the charset suffix, so "de_DE.UTF-8" becomes the source name "de_DE".
        const std::string source = name_.substr(0, name_.find('.'));
        if (!fs::exists("/usr/share/i18n/locales/" + source))
            return false;
        const std::string target = (dir_.path() / name_).string();
        const std::string command =
            "localedef -i " + source + " -f UTF-8 '" + target + "' >/dev/null 2>&1";
        // A non-zero exit is still accepted as long as the target locale was written.
        if (std::system(command.c_str()) != 0 && !fs::exists(target))
            return false;
        const char* previous = std::getenv("LOCPATH");
        // The previous LOCPATH is saved so that the destructor can restore it, or unset it if it
        // was absent.
        previousLocPath_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("LOCPATH", dir_.path().c_str(), 1);
        locPathSet_ = true;
        // Checks again through newlocale now that LOCPATH points at the scratch directory.
        return isInstalled();
    }

    ~NamedLocale()
    {
        // If LOCPATH was never changed, there is nothing to restore.
        if (!locPathSet_)
            return;
        if (previousLocPath_)
            setenv("LOCPATH", previousLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    NamedLocale(const NamedLocale&) = delete;
    NamedLocale& operator=(const NamedLocale&) = delete;

private:
    bool isInstalled() const
    {
        // A base of locale_t(0) just tries to load the named locale, and the handle is freed at
        // once.
        const locale_t handle = newlocale(LC_ALL_MASK, name_.c_str(), locale_t(0));
        if (handle == locale_t(0))
            return false;
        freelocale(handle);
        return true;
    }

    std::string name_;
    // The destructor body restores LOCPATH first, and only then are the members, and with them
    // this scratch directory, destroyed.
    ScratchDir dir_;
    std::optional<std::string> previousLocPath_;
    bool locPathSet_ = false;
};

class ProcessLocale : public testing::TestWithParam<const char*> {};

TEST_P(ProcessLocale, IsIgnored)
{
    // The guard is declared before the NamedLocale, so it is destroyed after it and puts back both
    // locales once LOCPATH has been restored.
    const LocaleGuard guard;
    NamedLocale named(GetParam());
    if (!named.usable())
        GTEST_SKIP() << "locale " << GetParam()
                     << " is neither installed nor can it be generated here (no locale sources)";
    // Setting the C locale as well means that printf-style formatting inside the writer would also
    // see the comma.
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr);
    std::locale::global(std::locale(GetParam()));
    // Without a decimal point other than '.', the comparison below would prove nothing about the
    // locale.
    ASSERT_NE(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), '.')
        << "the locale under test should use another decimal point";
    EXPECT_EQ(localeSample(), kLocaleSample);
}

INSTANTIATE_TEST_SUITE_P(MzXmlWriterLocale, ProcessLocale,
                         testing::Values("de_DE.UTF-8", "tr_TR.UTF-8"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Dots and dashes become underscores, since test names must be
                             // identifiers: "de_DE.UTF-8" becomes "de_DE_UTF_8".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.' || c == '-')
                                     c = '_';
                             return name;
                         });

#endif

} // namespace
