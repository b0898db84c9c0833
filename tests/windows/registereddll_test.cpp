// The reader DLL as the converter meets it on Windows: created from the
// ProgID by the system's COM (registry, InprocServer32, LoadLibrary) in a
// single-threaded apartment, every operation called through RawReader on
// the sample files named by Windows paths, the answers compared with what
// the vendor's own reader reports for them, and failures read back through
// ISupportErrorInfo and GetErrorInfo of the real OLE Automation.

#include "platform/variant.h"
#include "readerclient/rawreader.h"

#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The Windows name of a file: absolute, from a drive letter (under Wine the
// Unix root is drive Z:, so /work/shared becomes Z:\work\shared), as UTF-8.
std::string windowsPath(const fs::path& path)
{
    return fs::absolute(path).u8string();
}

bool startsWithDriveLetter(const std::string& path)
{
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':'
        && path[2] == '\\';
}

std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Same type, and the same value bit for bit (text unit for unit).
bool sameVariant(const VARIANT& got, const VARIANT& expected)
{
    if (got.vt != expected.vt)
        return false;
    switch (got.vt) {
    case VT_EMPTY:
    case VT_NULL: return true;
    case VT_I1:
    case VT_UI1: return got.bVal == expected.bVal;
    case VT_I2:
    case VT_UI2: return got.uiVal == expected.uiVal;
    case VT_BOOL: return got.boolVal == expected.boolVal;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT: return got.ulVal == expected.ulVal;
    case VT_R4: return std::memcmp(&got.fltVal, &expected.fltVal, sizeof got.fltVal) == 0;
    case VT_R8: return bitsOf(got.dblVal) == bitsOf(expected.dblVal);
    case VT_BSTR: {
        const UINT length = SysStringLen(got.bstrVal);
        return length == SysStringLen(expected.bstrVal)
            && std::memcmp(got.bstrVal, expected.bstrVal, length * sizeof(OLECHAR)) == 0;
    }
    default: return false;
    }
}

std::string describe(const VARIANT& value)
{
    std::string text = "VT " + std::to_string(value.vt);
    if (value.vt == VT_BSTR)
        text += " \"" + utf8FromBstr(value.bstrVal) + "\"";
    return text;
}

// Collects the differences of one file and reports the first few at the end.
class Mismatches {
public:
    void add(LONG scan, const std::string& what)
    {
        if (shown_.size() < 20)
            shown_.push_back("scan " + std::to_string(scan) + ": " + what);
        ++count_;
    }
    void check(const std::string& file) const
    {
        if (count_ == 0)
            return;
        std::string report = file + ": " + std::to_string(count_) + " differences; the first:\n";
        for (const std::string& line : shown_)
            report += "  " + line + "\n";
        ADD_FAILURE() << report;
    }

private:
    std::vector<std::string> shown_;
    std::size_t count_ = 0;
};

// A directory of its own below the system's temporary directory, removed
// with its contents at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& utf8Name)
        : path_(fs::temp_directory_path()
                / fs::u8path(utf8Name + "-" + std::to_string(std::random_device()())))
    {
        fs::create_directories(path_);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// An apartment and a reader created from the ProgID, as the converter has
// them for a batch. The reader goes before the apartment closes.
class RegisteredDll : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(runtime_.result()));
        reader_ = RawReader::create();
        ASSERT_FALSE(reader_.isNull())
            << "no reader under " CORVANE_RAWFILE_PROGID
               ": register corvane_rawfile.dll first (regsvr32 /s corvane_rawfile.dll)";
        ASSERT_EQ(reader_.progId(), corvaneReaderProgId)
            << "the vendor's reader is registered in this prefix: these tests are of Corvane's";
    }
    void TearDown() override
    {
        reader_ = RawReader();
        SetErrorInfo(0, nullptr);
    }

    // Opens a sample by its Windows path; false (with the test skipped) when
    // the sample is not there.
    bool openSample(const std::string& fileName)
    {
        const fs::path source = test::rawSamplePath(fileName);
        if (!fs::exists(source))
            return false;
        const std::string path = windowsPath(source);
        EXPECT_TRUE(startsWithDriveLetter(path)) << path;
        EXPECT_EQ(reader_.open(readerBstr(path).get()), 0) << path;
        return true;
    }

    ComRuntime runtime_;
    RawReader reader_;
};

// --- Every operation on every sample, against the vendor's answers.

class EverySample : public RegisteredDll, public testing::WithParamInterface<test::Sample> {
protected:
    void compareScan(LONG number, const test::ScriptedScan& vendor, Mismatches& log);
};

void EverySample::compareScan(LONG number, const test::ScriptedScan& vendor, Mismatches& log)
{
    LONG order = 0;
    reader_.getMSOrderForScanNum(number, &order);
    if (order != vendor.msOrder)
        log.add(number, "MS order " + std::to_string(order));

    double minutes = 0.0;
    reader_.rtFromScanNum(number, &minutes);
    if (bitsOf(minutes) != bitsOf(vendor.retentionTime))
        log.add(number, "retention time");

    LONG profile = -1;
    reader_.isProfileScanForScanNum(number, &profile);
    if ((profile != 0) != (vendor.profile != 0))
        log.add(number, "profile flag " + std::to_string(profile));

    // Reaction k answers for MS order k + 2.
    for (std::size_t k = 0; k < vendor.reactions.size(); ++k) {
        const LONG reactionOrder = static_cast<LONG>(k) + 2;
        LONG activation = -1;
        double mass = 0.0;
        reader_.getActivationTypeForScanNum(number, reactionOrder, &activation);
        reader_.getPrecursorMassForScanNum(number, reactionOrder, &mass);
        if (activation != vendor.reactions[k].activationType)
            log.add(number, "activation type of MS order " + std::to_string(reactionOrder));
        if (bitsOf(mass) != bitsOf(vendor.reactions[k].precursorMass))
            log.add(number, "precursor mass of MS order " + std::to_string(reactionOrder));
    }

    // A label that occurs twice reads as its first field.
    std::set<std::string> seen;
    for (const test::TrailerEntry& entry : vendor.trailer) {
        if (!seen.insert(entry.label).second)
            continue;
        ScopedVariant got;
        reader_.getTrailerExtraValueForScanNum(number, readerBstr(entry.label).get(), got.get());
        ScopedVariant expected;
        ASSERT_EQ(entry.value.copyTo(expected.get()), S_OK);
        if (!sameVariant(*got, *expected))
            log.add(number,
                    "trailer \"" + entry.label + "\": " + describe(*got) + ", the vendor's "
                        + entry.value.describe());
    }

    LONG scan = number;
    const ScopedBstr filter = readerBstr("");
    double peakWidth = 0.0;
    ScopedVariant massList;
    ScopedVariant peakFlags;
    LONG arraySize = -1;
    reader_.getMassListFromScanNum(&scan, filter.get(), 0, 0, 0, 0, &peakWidth, massList.get(),
                                   peakFlags.get(), &arraySize);
    if (static_cast<std::size_t>(arraySize) != vendor.points.size()
        || massList->vt != (VT_ARRAY | VT_R8)) {
        log.add(number,
                "mass list of " + std::to_string(arraySize) + " points, " + describe(*massList));
        return;
    }
    if (vendor.points.empty())
        return;
    LONG upper = -1;
    SafeArrayGetUBound(massList->parray, 1, &upper);
    void* data = nullptr;
    if (upper + 1 != 2 * arraySize || FAILED(SafeArrayAccessData(massList->parray, &data))) {
        log.add(number, "mass list array too short");
        return;
    }
    if (std::memcmp(data, vendor.points.data(), vendor.points.size() * sizeof(test::MassPoint))
        != 0)
        log.add(number, "mass list values");
    SafeArrayUnaccessData(massList->parray);
}

TEST_P(EverySample, EveryOperationGivesTheVendorsValues)
{
    const test::Sample& sample = GetParam();
    const test::RunScript* vendor = test::replayedRun(sample.oracleStem);
    if (!vendor)
        GTEST_SKIP() << "vendor dump " << sample.oracleStem << " not found under "
                     << test::sharedDir();
    if (!openSample(sample.rawFileName))
        GTEST_SKIP() << "sample " << sample.rawFileName << " not found under " << test::sharedDir();

    reader_.setCurrentController(0, 1);
    LONG first = 0;
    LONG last = 0;
    reader_.getFirstSpectrumNumber(&first);
    reader_.getLastSpectrumNumber(&last);
    EXPECT_EQ(first, vendor->firstScan);
    EXPECT_EQ(last, vendor->lastScan);
    Mismatches log;
    for (const auto& [number, scan] : vendor->scans) {
        compareScan(number, scan, log);
        if (HasFatalFailure())
            return;
    }
    log.check(sample.rawFileName);
    reader_.close();
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySample, testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

// --- Paths.

// The converter hands over the UTF-8 path it found; the reader must open the
// file of exactly that name, whatever characters it holds.
TEST_F(RegisteredDll, OpensAFileWhosePathIsNotAscii)
{
    const test::RunScript* vendor = test::replayedRun("tsq_quantum");
    const fs::path source = test::rawSamplePath("tsq_quantum.raw");
    if (!vendor || !fs::exists(source))
        GTEST_SKIP() << "sample tsq_quantum not found under " << test::sharedDir();
    const ScratchDir dir("corvane-d\xC3\xBCnn-\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF");
    const fs::path copy = dir.path() / fs::u8path("run \xF0\x9F\xA7\xAA \xC3\xA9t\xC3\xA9.RAW");
    fs::copy_file(source, copy);
    // The copy keeps the sample's read-only attribute, and Windows does not
    // delete a read-only file.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);

    const std::string path = windowsPath(copy);
    ASSERT_TRUE(startsWithDriveLetter(path)) << path;
    ASSERT_EQ(reader_.open(readerBstr(path).get()), 0) << path;
    reader_.setCurrentController(0, 1);
    LONG last = 0;
    reader_.getLastSpectrumNumber(&last);
    EXPECT_EQ(last, vendor->lastScan);
    double minutes = 0.0;
    reader_.rtFromScanNum(last, &minutes);
    EXPECT_EQ(bitsOf(minutes), bitsOf(vendor->scans.at(last).retentionTime));
    // Closed before the directory goes: Windows cannot delete an open file.
    reader_.close();
}

// A file the reader cannot use is a refusal (a positive result), not a
// failure; the calls after it fail, with the reader's reason.
TEST_F(RegisteredDll, AMissingFileIsRefusedAndLaterCallsSayWhy)
{
    const ScratchDir dir("corvane-missing");
    const std::string path = windowsPath(dir.path() / "missing.RAW");
    HRESULT result = E_FAIL;
    ASSERT_NO_THROW(result = reader_.open(readerBstr(path).get()));
    EXPECT_GT(result, 0);
    LONG first = 0;
    try {
        reader_.getFirstSpectrumNumber(&first);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), E_UNEXPECTED);
        ASSERT_NE(error.errorInfo(), nullptr);
        EXPECT_NE(error.description().find("no .RAW file is open"), std::string::npos)
            << error.description();
    }
}

// --- Error information through the system's OLE Automation.

struct FailingCall {
    const char* name;
    const IID* declaringIid;
    HRESULT result;
    std::vector<std::string> described; // parts of the description
    std::function<void(const RawReader&)> call;
};

void PrintTo(const FailingCall& call, std::ostream* out)
{
    *out << call.name;
}

class EachFailingCall : public RegisteredDll, public testing::WithParamInterface<FailingCall> {};

// The DLL sets an error object for the interface that declares the failing
// operation; RawReader finds it through ISupportErrorInfo and takes it with
// GetErrorInfo, which leaves none behind.
TEST_P(EachFailingCall, BringsTheReadersDescription)
{
    if (!openSample("small2.RAW"))
        GTEST_SKIP() << "sample small2.RAW not found under " << test::sharedDir();
    const FailingCall& failing = GetParam();

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(reader_.get()->QueryInterface(IID_ISupportErrorInfo, support.putVoid()), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*failing.declaringIid), S_OK);

    try {
        failing.call(reader_);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), failing.result);
        ASSERT_NE(error.errorInfo(), nullptr);
        for (const std::string& part : failing.described)
            EXPECT_NE(error.description().find(part), std::string::npos)
                << "\"" << error.description() << "\" lacks \"" << part << "\"";
        GUID source = GUID_NULL;
        EXPECT_EQ(error.errorInfo()->GetGUID(&source), S_OK);
        EXPECT_TRUE(IsEqualGUID(source, *failing.declaringIid));
    }
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);
    EXPECT_EQ(left, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Failures, EachFailingCall,
                         testing::Values(FailingCall{"RetentionTimeBeyondTheRun",
                                                     &IID_IXRawfile,
                                                     E_INVALIDARG,
                                                     {"small2.RAW", "scan 96", "outside the run"},
                                                     [](const RawReader& r) {
                                                         double minutes = 0.0;
                                                         r.rtFromScanNum(96, &minutes);
                                                     }},
                                         FailingCall{"TrailerOfScanZero",
                                                     &IID_IXRawfile,
                                                     E_INVALIDARG,
                                                     {"small2.RAW", "scan 0"},
                                                     [](const RawReader& r) {
                                                         ScopedVariant value;
                                                         r.getTrailerExtraValueForScanNum(
                                                             0, readerBstr("Charge State:").get(),
                                                             value.get());
                                                     }},
                                         FailingCall{"MsOrderOfScanZero",
                                                     &IID_IXRawfileEx,
                                                     E_INVALIDARG,
                                                     {"small2.RAW", "scan 0", "outside the run"},
                                                     [](const RawReader& r) {
                                                         LONG order = 0;
                                                         r.getMSOrderForScanNum(0, &order);
                                                     }},
                                         FailingCall{"PrecursorOfAnMs1Scan",
                                                     &IID_IXRawfileEx,
                                                     E_INVALIDARG,
                                                     {"small2.RAW", "scan 1"},
                                                     [](const RawReader& r) {
                                                         double mass = 0.0;
                                                         r.getPrecursorMassForScanNum(1, 1, &mass);
                                                     }}),
                         [](const testing::TestParamInfo<FailingCall>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace corvane
