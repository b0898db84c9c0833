// The Qt-free half of a conversion on Windows: scan headers, precursors,
// picked and encoded peaks and the mzXML text, for every scan of each
// sample, read once from the registered reader DLL and once from the test
// reader replaying what the vendor's own library reports. The two files
// must be identical byte for byte, both made by the converter's own
// per-file conversion.

#include "conversion/fileconversion.h"
#include "mzxml/mzxmlwriter.h"
#include "readerclient/rawreader.h"

#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The converter's job: the whole run of one file into one output file.
void convertFile(const RawReader& reader, const std::string& input, const fs::path& output)
{
    ASSERT_FALSE(reader.isNull());
    ASSERT_EQ(reader.open(readerBstr(input).get()), 0) << input;
    {
        MzXmlWriter writer(output.u8string());
        convertOpenedFile(reader, writer);
        EXPECT_FALSE(writer.failed()) << output;
    }
    reader.close();
}

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where two texts first part: line number and both lines, cut short.
std::string firstDifference(const std::string& native, const std::string& vendor)
{
    std::istringstream a(native);
    std::istringstream b(vendor);
    std::string left;
    std::string right;
    for (int line = 1;; ++line) {
        const bool moreLeft = static_cast<bool>(std::getline(a, left));
        const bool moreRight = static_cast<bool>(std::getline(b, right));
        if (!moreLeft && !moreRight)
            return "no difference in lines";
        if (!moreLeft || !moreRight || left != right)
            return "line " + std::to_string(line)
                + "\n  DLL:    " + (moreLeft ? left.substr(0, 160) : "<end of file>")
                + "\n  vendor: " + (moreRight ? right.substr(0, 160) : "<end of file>");
    }
}

class OutputDir {
public:
    OutputDir()
        : path_(fs::temp_directory_path()
                / ("corvane-windows-conversion-" + std::to_string(std::random_device()())))
    {
        fs::create_directories(path_);
    }
    ~OutputDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    OutputDir(const OutputDir&) = delete;
    OutputDir& operator=(const OutputDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

class EverySampleConverted : public testing::TestWithParam<test::Sample> {};

TEST_P(EverySampleConverted, FromTheDllAsFromTheVendorsAnswers)
{
    const test::Sample& sample = GetParam();
    const fs::path source = test::rawSamplePath(sample.rawFileName);
    const test::RunScript* vendor = test::replayedRun(sample.oracleStem);
    if (!vendor || !fs::exists(source))
        GTEST_SKIP() << "sample " << sample.rawFileName << " or its dump not found under "
                     << test::sharedDir();
    const std::string input = fs::absolute(source).u8string();
    const OutputDir dir;
    const fs::path fromDll = dir.path() / "dll.mzXML";
    const fs::path fromVendor = dir.path() / "vendor.mzXML";

    {
        const ComRuntime runtime;
        convertFile(RawReader::create(), input, fromDll);
    }
    if (HasFatalFailure())
        return;
    test::TestReader replay;
    replay.run() = *vendor;
    {
        const test::TestReaderRegistration registration(replay);
        ASSERT_EQ(registration.result(), S_OK);
        convertFile(RawReader::create(), input, fromVendor);
    }

    const std::string native = contents(fromDll);
    const std::string expected = contents(fromVendor);
    // Not two empty documents: a run with scans of MS order 0 to 2 (pr has
    // none: all its scans are parent scans) gives scan elements.
    const bool scansWritten =
        std::any_of(vendor->scans.begin(), vendor->scans.end(), [](const auto& scan) {
            return scan.second.msOrder >= 0 && scan.second.msOrder <= 2;
        });
    EXPECT_EQ(native.find("<scan ") != std::string::npos, scansWritten);
    EXPECT_TRUE(native == expected)
        << sample.rawFileName << ": " << firstDifference(native, expected);
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySampleConverted, testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

} // namespace
} // namespace corvane
