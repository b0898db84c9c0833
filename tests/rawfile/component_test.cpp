// The reader component through its COM interface: the same values as the
// parser for every scan of every sample, Open's result codes for files it
// cannot use, error info for every failure, and creation from the ProgID
// through the COM layer's class table.

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "rawfile/component.h"
#include "rawfile/rawfile.h"
#include "tests/rawfile/rawsample.h"
#include "tests/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::rawfile {
namespace {

using test::storeU32;

// Converts UTF-8 to a BSTR for paths, labels and filters. A conversion that does not return S_OK
// is recorded as a non-fatal failure, and whatever BSTR the conversion made is still moved out and
// returned.
ScopedBstr bstr(const std::string& utf8)
{
    BstrFromUtf8 made = ScopedBstr::fromUtf8(utf8);
    EXPECT_EQ(made.hr, S_OK);
    return std::move(made.bstr);
}

// Moves the double's bytes into an integer so comparisons are bitwise. Two NaNs with equal bits
// then count as equal, and 0.0 differs from -0.0, neither of which holds under ==.
std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The description of the thread's error info, or "(none)".
std::string errorDescription()
{
    ComPtr<IErrorInfo> info;
    // Either a non-S_OK result, such as S_FALSE when no error info is set, or a null pointer gives
    // "(none)".
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return "(none)";
    ScopedBstr description;
    info->GetDescription(description.put());
    return utf8FromBstr(description.get());
}

// Runs in a COM apartment, as the converter does.
class ComponentTest : public ::testing::Test {
protected:
    // Every test runs between CoInitialize and CoUninitialize, so the component and the error info
    // calls always have an apartment.
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }

    // Creates the reader by calling createRawFileComponent directly, without the class table. A
    // failing HRESULT is only a non-fatal failure, and the returned pointer may then be empty.
    static ComPtr<IXRawfileEx> newReader()
    {
        ComPtr<IXRawfileEx> reader;
        EXPECT_EQ(createRawFileComponent(IID_IXRawfileEx, reader.putVoid()), S_OK);
        return reader;
    }

    static HRESULT open(IXRawfileEx* reader, const std::filesystem::path& path)
    {
        // The path goes through its UTF-8 form. The temporary BSTR lives until the end of the full
        // expression, so it outlives the Open call.
        return reader->Open(bstr(path.u8string()).get());
    }

    // Expects `result` to be `expected` and the error info to contain every
    // one of `parts`.
    static void expectFailure(HRESULT result, HRESULT expected,
                              const std::vector<std::string>& parts)
    {
        // Each part only has to occur somewhere in the description, so the order of parts and the
        // text around them are free.
        EXPECT_EQ(result, expected);
        const std::string description = errorDescription();
        for (const auto& part : parts)
            EXPECT_NE(description.find(part), std::string::npos)
                << "error info \"" << description << "\" lacks \"" << part << "\"";
    }
};

// --- values -------------------------------------------------------------------

VARTYPE expectedVariantType(GenericType type)
{
    // Maps the parser's value type to the vt the component must report. The three boolean kinds
    // share VT_BOOL, and both string kinds share VT_BSTR. A value outside the enum falls out of
    // the switch to VT_ILLEGAL, so it always shows up as a mismatch.
    switch (type) {
    case GenericType::Empty: return VT_EMPTY;
    case GenericType::Char: return VT_I1;
    case GenericType::TrueFalse:
    case GenericType::YesNo:
    case GenericType::OnOff: return VT_BOOL;
    case GenericType::UChar: return VT_UI1;
    case GenericType::Short: return VT_I2;
    case GenericType::UShort: return VT_UI2;
    case GenericType::Long: return VT_I4;
    case GenericType::ULong: return VT_UI4;
    case GenericType::Float: return VT_R4;
    case GenericType::Double: return VT_R8;
    case GenericType::CharString:
    case GenericType::WCharString: return VT_BSTR;
    }
    return VT_ILLEGAL;
}

bool sameValue(const VARIANT& variant, const GenericValue& value)
{
    // Compares the union member matching the alternative the parser holds, without looking at vt.
    // The caller checks vt first, and its || makes this run only when vt already matches. An empty
    // value always matches here. A bool must be exactly VARIANT_TRUE or VARIANT_FALSE, so a
    // boolVal of 1 fails. Floats and doubles compare bitwise, and strings compare after converting
    // back to UTF-8.
    return std::visit(
        [&](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return true;
            else if constexpr (std::is_same_v<T, std::int8_t>)
                return variant.cVal == v;
            else if constexpr (std::is_same_v<T, std::uint8_t>)
                return variant.bVal == v;
            else if constexpr (std::is_same_v<T, bool>)
                return variant.boolVal == (v ? VARIANT_TRUE : VARIANT_FALSE);
            else if constexpr (std::is_same_v<T, std::int16_t>)
                return variant.iVal == v;
            else if constexpr (std::is_same_v<T, std::uint16_t>)
                return variant.uiVal == v;
            else if constexpr (std::is_same_v<T, std::int32_t>)
                return variant.lVal == v;
            else if constexpr (std::is_same_v<T, std::uint32_t>)
                return variant.ulVal == v;
            else if constexpr (std::is_same_v<T, float>)
                return std::memcmp(&variant.fltVal, &v, sizeof v) == 0;
            else if constexpr (std::is_same_v<T, double>)
                return bitsOf(variant.dblVal) == bitsOf(v);
            else
                return utf8FromBstr(variant.bstrVal) == v; // padding NULs would show as '\0's
        },
        value);
}

// Each sample gets a fresh fixture, so mismatches_ starts at 0 per file. Only the first 20
// mismatches are reported, so a file that differs on every scan does not flood the output.
class ComponentValues : public ComponentTest, public ::testing::WithParamInterface<test::Sample> {
protected:
    void compareScan(IXRawfileEx* reader, const RawFile& file, LONG scan);
    std::size_t mismatches_ = 0;

    void mismatch(LONG scan, const std::string& what)
    {
        if (++mismatches_ <= 20)
            ADD_FAILURE() << "scan " << scan << ": " << what;
    }
};

// A failing call is a fatal ASSERT that returns from this function, and the caller's loop then
// stops through HasFatalFailure. A differing value only goes to mismatch, and the comparison goes
// on with the next query.
void ComponentValues::compareScan(IXRawfileEx* reader, const RawFile& file, LONG scan)
{
    LONG order = 0;
    ASSERT_EQ(reader->GetMSOrderForScanNum(scan, &order), S_OK) << errorDescription();
    if (order != file.msOrder(scan))
        mismatch(scan, "MS order");

    double rt = 0;
    ASSERT_EQ(reader->RTFromScanNum(scan, &rt), S_OK);
    if (bitsOf(rt) != bitsOf(file.retentionTime(scan)))
        mismatch(scan, "retention time");

    LONG profile = -1;
    ASSERT_EQ(reader->IsProfileScanForScanNum(scan, &profile), S_OK);
    // The component reports the profile flag as the LONG 1 or 0, not as any non-zero value.
    if (profile != (file.isProfile(scan) ? 1 : 0))
        mismatch(scan, "profile flag");

    // Precursor and activation are asked only from MS2 up, and only when the parser has enough
    // reactions. Reaction index is order - 2: MS2 needs at least 1 reaction and reads reaction 0,
    // and MS3 needs at least 2 and reads reaction 1.
    if (order >= 2 && file.reactionCount(scan) >= static_cast<std::uint32_t>(order - 1)) {
        LONG activation = -1;
        double mass = 0;
        ASSERT_EQ(reader->GetActivationTypeForScanNum(scan, order, &activation), S_OK)
            << errorDescription();
        ASSERT_EQ(reader->GetPrecursorMassForScanNum(scan, order, &mass), S_OK)
            << errorDescription();
        if (activation != file.activationType(scan, order - 2))
            mismatch(scan, "activation type");
        if (bitsOf(mass) != bitsOf(file.precursorMass(scan, order - 2)))
            mismatch(scan, "precursor mass");
    }

    // Every trailer label the parser knows is asked for by label. The parser's own lookup for the
    // same label is dereferenced, so it must return a value for each of its own fields. Each value
    // is cleared before the next one, since string values allocate.
    for (const GenericField& field : file.trailerFields()) {
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(reader->GetTrailerExtraValueForScanNum(scan, bstr(field.label).get(), &value),
                  S_OK)
            << errorDescription();
        const auto expected = file.trailerValue(scan, field.label);
        if (value.vt != expectedVariantType(expected->type) || !sameValue(value, expected->value))
            mismatch(scan,
                     "trailer \"" + field.label + "\" (VARIANT type " + std::to_string(value.vt)
                         + ")");
        VariantClear(&value);
    }

    // The parser fills points with mass and intensity pairs, so size must be points.size() / 2. An
    // empty filter and zero arguments ask for the plain profile list. The component may write back
    // the scan number, which must stay unchanged. Flags must stay VT_EMPTY.
    std::vector<double> points;
    file.massList(scan, points);
    VARIANT list;
    VARIANT flags;
    VariantInit(&list);
    VariantInit(&flags);
    LONG size = -1;
    double width = 0;
    LONG number = scan;
    ScopedBstr filter = bstr("");
    ASSERT_EQ(reader->GetMassListFromScanNum(&number, filter.get(), 0, 0, 0, 0, &width, &list,
                                             &flags, &size),
              S_OK)
        << errorDescription();
    EXPECT_EQ(number, scan);
    EXPECT_EQ(list.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(flags.vt, VT_EMPTY);
    ASSERT_EQ(static_cast<std::size_t>(size), points.size() / 2);
    // The list is one flat array of 2 * size doubles. For example, 300 peaks give 600 doubles and
    // an upper bound of 599, given a lower bound of 0.
    ASSERT_EQ(SafeArrayGetDim(list.parray), 1u);
    LONG upper = -1;
    SafeArrayGetUBound(list.parray, 1, &upper);
    EXPECT_EQ(upper + 1, 2 * size);
    // An empty list is checked only by its size and bound. A non-empty one is locked and compared
    // byte for byte with the parser's pairs, then unlocked before the clear.
    if (size > 0) {
        void* data = nullptr;
        ASSERT_EQ(SafeArrayAccessData(list.parray, &data), S_OK);
        if (std::memcmp(data, points.data(), points.size() * sizeof(double)) != 0)
            mismatch(scan, "mass list");
        SafeArrayUnaccessData(list.parray);
    }
    VariantClear(&list);
}

TEST_P(ComponentValues, EqualTheParsersForEveryScan)
{
    const auto path = test::rawSamplePath(GetParam().rawFileName);
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
    // The parser opens the same file on its own to supply the expected value of every query.
    const RawFile file = RawFile::open(path.u8string());
    const ComPtr<IXRawfileEx> reader = newReader();
    ASSERT_EQ(open(reader.get(), path), S_OK) << errorDescription();
    // Controller type 0, number 1, selects the MS controller. It is the only pair the component
    // accepts.
    ASSERT_EQ(reader->SetCurrentController(0, 1), S_OK);
    LONG first = 0;
    LONG last = 0;
    ASSERT_EQ(reader->GetFirstSpectrumNumber(&first), S_OK);
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_EQ(first, file.firstScan());
    EXPECT_EQ(last, file.lastScan());
    // An ASSERT inside compareScan leaves only that helper, so HasFatalFailure ends the loop at
    // the first failed call.
    for (LONG scan = first; scan <= last && !HasFatalFailure(); ++scan)
        compareScan(reader.get(), file, scan);

    double rt = 0;
    // One scan past the last must fail with E_INVALIDARG. The error info must name the file, the
    // scan and the reason.
    expectFailure(reader->RTFromScanNum(last + 1, &rt), E_INVALIDARG,
                  {GetParam().rawFileName, "scan " + std::to_string(last + 1), "outside the run"});
    EXPECT_EQ(reader->Close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Samples, ComponentValues, ::testing::ValuesIn(test::allSamples()),
                         [](const auto& info) { return test::testNameOf(info.param); });

// --- Open -----------------------------------------------------------------------

struct OpenCase {
    // Also the source of the test name, with each non-alphanumeric character turned into '_'.
    const char* name;
    const char* sample; // patched copy of this sample, or nullptr for `content`
    // Edits the file's bytes. The Landmarks are found in the sample, or are empty when there is no
    // sample.
    std::function<void(std::vector<std::uint8_t>&, const test::Landmarks&)> patch;
    // kOpened means Open must succeed, and no error info is checked.
    HRESULT expected;
    const char* reason; // part of the error info
};

class ComponentOpen : public ComponentTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ComponentOpen, ResultCodeTellsWhyTheFileIsNotOpen)
{
    // With no sample, the patch builds the whole file from an empty buffer. In both cases the file
    // is written into a temporary directory that is removed with dir.
    const OpenCase& c = GetParam();
    const test::TempDir dir;
    std::filesystem::path path;
    if (c.sample) {
        auto bytes = test::readSampleBytes(c.sample);
        if (!bytes)
            GTEST_SKIP() << "sample file missing: " << c.sample << " (set CORVANE_SHARED_DIR)";
        c.patch(*bytes, test::landmarksOf(*bytes));
        path = dir.write("patched.raw", *bytes);
    } else {
        std::vector<std::uint8_t> bytes;
        c.patch(bytes, test::Landmarks{});
        path = dir.write("other.raw", bytes);
    }
    const ComPtr<IXRawfileEx> reader = newReader();
    const HRESULT result = open(reader.get(), path);
    if (c.expected == kOpened) {
        EXPECT_EQ(result, S_OK) << errorDescription();
        return;
    }
    // A failed Open must name the path and the reason, and must leave no file open. So the next
    // query must give E_UNEXPECTED.
    expectFailure(result, c.expected, {path.u8string(), c.reason});
    LONG first = 0;
    expectFailure(reader->GetFirstSpectrumNumber(&first), E_UNEXPECTED, {"no .RAW file is open"});
}

const std::vector<OpenCase>& openCases()
{
    // Each patch changes the field its case name describes. Cutting a file in half, or at byte
    // 1000, gives kNotRawOrDamaged with two different reasons.
    static const std::vector<OpenCase> cases = {
        {"a text file", nullptr,
         [](auto& b, auto&) {
             b.assign({'h', 'e', 'l', 'l', 'o', '\n'});
         },
         kNotRawOrDamaged, "not a Thermo .RAW file"},
        {"a version-8 header", "small.RAW", [](auto& b, auto&) { storeU32(b, 36, 8); },
         kUnsupportedVersion, "unsupported format version 8"},
        {"a truncated file", "small2.RAW", [](auto& b, auto&) { b.resize(b.size() / 2); },
         kNotRawOrDamaged, "outside the file"},
        {"a file cut inside its header", "small2.RAW", [](auto& b, auto&) { b.resize(1000); },
         kNotRawOrDamaged, "cut short"},
        {"no MS controller", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.rawFileInfo + 28, 0); }, kNoMsController,
         "no MS controller"},
        {"an empty run", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.runHeader + 12, at.run.firstScan - 1); }, kOpened,
         ""},
        {"a copy still being written", "sample.raw",
         [](auto& b, auto&) {
             // Zeroes the last tenth but keeps the size. For example, a 1,000,000-byte file keeps
             // its length with its final 100,000 bytes zeroed, and this must read as incomplete,
             // not damaged.
             std::fill(b.end() - static_cast<std::ptrdiff_t>(b.size() / 10), b.end(), 0);
         },
         kIncompleteFile, "the file looks incomplete: still being written or copied?"},
        {"a file still being acquired", "small2.RAW",
         [](auto& b, auto& at) { storeU32(b, at.rawFileInfo + 20, 1); }, kIncompleteFile,
         "still being acquired"},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ComponentOpen, ::testing::ValuesIn(openCases()),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             // gtest names allow only letters, digits and '_', so "a text file"
                             // becomes "a_text_file".
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(ComponentTest, PathsThatCannotBeReadGiveCannotRead)
{
    const test::TempDir dir;
    const ComPtr<IXRawfileEx> reader = newReader();
    expectFailure(open(reader.get(), dir.path() / "missing.raw"), kCannotRead, {"missing.raw"});
    expectFailure(open(reader.get(), dir.path()), kCannotRead, {"directory"});
    // The high surrogate 0xD800 is followed by 'b' rather than a low surrogate, so the name is not
    // valid UTF-16. Like a missing file or a directory, it must give kCannotRead.
    const OLECHAR loneSurrogate[] = {u'a', 0xD800, u'b', 0};
    ScopedBstr badName(SysAllocString(loneSurrogate));
    expectFailure(reader->Open(badName.get()), kCannotRead, {"not valid UTF-16"});
}

#ifndef _WIN32
// A POSIX file name need not be UTF-8 (a Latin-1 share): its bytes come as
// escapes (ScopedBstr::fromBytes), open the file they name, and come back
// the same in the error info.
TEST_F(ComponentTest, NamesThatAreNotUtf8OpenTheFileTheyName)
{
    auto bytes = test::readSampleBytes("small2.RAW");
    if (!bytes)
        GTEST_SKIP() << "sample file missing: small2.RAW (set CORVANE_SHARED_DIR)";
    const test::TempDir dir;
    // The byte 0xE9 on its own is not valid UTF-8, so the name must travel as bytes from end to
    // end.
    const std::string latin1 = dir.write("caf\xE9.raw", *bytes).native();
    const ComPtr<IXRawfileEx> reader = newReader();
    EXPECT_EQ(reader->Open(ScopedBstr::fromBytes(latin1).bstr.get()), S_OK);
    LONG last = 0;
    EXPECT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_GT(last, 0);
    EXPECT_EQ(reader->Close(), S_OK);

    // The missing name carries the same kind of byte, so the error info round trip is checked on a
    // failure.
    const std::string missing = dir.path().native() + "/gone\xE9.raw";
    EXPECT_EQ(reader->Open(ScopedBstr::fromBytes(missing).bstr.get()), kCannotRead);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    ScopedBstr description;
    info->GetDescription(description.put());
    std::string text;
    // bytesFromOleChars, not utf8FromBstr, turns the escapes back into the original bytes. That is
    // what lets the exact path be found in the text.
    ASSERT_EQ(bytesFromOleChars(description.get(), description.length(), text), S_OK);
    EXPECT_NE(text.find(missing), std::string::npos) << text;
}
#endif

TEST_F(ComponentTest, AnEmptyRunHasNoScans)
{
    auto bytes = test::readSampleBytes("small2.RAW");
    if (!bytes)
        GTEST_SKIP() << "sample file missing: small2.RAW (set CORVANE_SHARED_DIR)";
    const test::Landmarks at = test::landmarksOf(*bytes);
    storeU32(*bytes, at.runHeader + 12, at.run.firstScan - 1);
    const test::TempDir dir;
    const ComPtr<IXRawfileEx> reader = newReader();
    ASSERT_EQ(open(reader.get(), dir.write("empty.raw", *bytes)), S_OK);
    LONG first = 0;
    LONG last = 0;
    ASSERT_EQ(reader->GetFirstSpectrumNumber(&first), S_OK);
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    // First 1 and last 0 make any first-to-last loop run zero times. Scan 1 is then outside the
    // run.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 0);
    LONG order = 0;
    expectFailure(reader->GetMSOrderForScanNum(1, &order), E_INVALIDARG,
                  {"scan 1 is outside the run"});
}

// --- the life of one reader ----------------------------------------------------------

class ComponentWithSamples : public ComponentTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first so CoInitialize is always paired with TearDown. gtest still
        // calls TearDown when SetUp skips the test.
        ComponentTest::SetUp();
        small_ = test::rawSamplePath("small.RAW");
        small2_ = test::rawSamplePath("small2.RAW");
        if (!std::filesystem::exists(small_) || !std::filesystem::exists(small2_))
            GTEST_SKIP() << "sample files missing: small.RAW, small2.RAW (set CORVANE_SHARED_DIR)";
    }
    std::filesystem::path small_;
    std::filesystem::path small2_;
};

TEST_F(ComponentWithSamples, OpenWithoutCloseReplacesTheFile)
{
    const ComPtr<IXRawfileEx> reader = newReader();
    LONG last = 0;
    ASSERT_EQ(open(reader.get(), small_), S_OK);
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    // small.RAW ends at scan 48 and small2.RAW at scan 95, so the last scan shows which file is
    // open.
    EXPECT_EQ(last, 48);
    ASSERT_EQ(open(reader.get(), small2_), S_OK);
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_EQ(last, 95);
    ASSERT_EQ(reader->Close(), S_OK);
    expectFailure(reader->GetLastSpectrumNumber(&last), E_UNEXPECTED, {"no .RAW file is open"});
    ASSERT_EQ(open(reader.get(), small_), S_OK) << "a second Open after Close";
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_EQ(last, 48);
    // A failed Open leaves no file open, not the previous one.
    const test::TempDir dir;
    // After a failed Open, not even the file opened before it is left open.
    EXPECT_EQ(open(reader.get(), dir.path() / "missing.raw"), kCannotRead);
    expectFailure(reader->GetLastSpectrumNumber(&last), E_UNEXPECTED, {"no .RAW file is open"});
}

// Truncated while open: the call that reads past the new end fails with
// E_FAIL and says so, so does Close, and the reader takes the next file.
TEST_F(ComponentWithSamples, AFileCutShortWhileOpenFailsTheReadAndTheClose)
{
#ifdef _WIN32
    // Skips the whole test on Windows, where resizing a file that is held open is refused.
    GTEST_SKIP() << "a file mapped on Windows cannot be truncated";
#endif
    const test::TempDir dir;
    const std::filesystem::path copy = dir.path() / "changing.raw";
    std::filesystem::copy_file(small2_, copy);
    const ComPtr<IXRawfileEx> reader = newReader();
    ASSERT_EQ(open(reader.get(), copy), S_OK);
    // Scan 95, the last one, lies past the new 40000-byte end. Close must still give up the file
    // even while reporting the change, so the next query gives E_UNEXPECTED and small.RAW can be
    // opened afterwards.
    std::filesystem::resize_file(copy, 40000);
    double time = 0;
    expectFailure(reader->RTFromScanNum(95, &time), E_FAIL,
                  {copy.u8string(), "the file changed while it was read"});
    expectFailure(reader->Close(), E_FAIL, {"the file changed while it was read"});
    LONG last = 0;
    expectFailure(reader->GetLastSpectrumNumber(&last), E_UNEXPECTED, {"no .RAW file is open"});
    ASSERT_EQ(open(reader.get(), small_), S_OK);
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_EQ(last, 48);
    EXPECT_EQ(reader->Close(), S_OK);
}

TEST_F(ComponentWithSamples, OnlyTheMsControllerCanBeSelected)
{
    const ComPtr<IXRawfileEx> reader = newReader();
    // Without an open file, even the valid pair 0, 1 gives E_UNEXPECTED. With a file open, any
    // other type or number gives E_INVALIDARG naming both.
    expectFailure(reader->SetCurrentController(0, 1), E_UNEXPECTED, {"no .RAW file is open"});
    ASSERT_EQ(open(reader.get(), small2_), S_OK);
    EXPECT_EQ(reader->SetCurrentController(0, 1), S_OK);
    expectFailure(reader->SetCurrentController(4, 1), E_INVALIDARG, {"controller type 4 number 1"});
    expectFailure(reader->SetCurrentController(0, 2), E_INVALIDARG, {"controller type 0 number 2"});
}

TEST_F(ComponentWithSamples, FailedRequestsNameFileScanAndReason)
{
    const ComPtr<IXRawfileEx> reader = newReader();
    ASSERT_EQ(open(reader.get(), small2_), S_OK);
    LONG value = 0;
    double mass = 0;
    expectFailure(reader->GetMSOrderForScanNum(0, &value), E_INVALIDARG,
                  {"small2.RAW", "scan 0 is outside the run (scans 1 to 95)"});
    expectFailure(reader->GetPrecursorMassForScanNum(1, 1, &mass), E_INVALIDARG,
                  {"small2.RAW", "scan 1: MS order 1 has no precursor"});
    // Order 2 maps to reaction 0 and order 3 to reaction 1, as in compareScan, so the message
    // names the reaction index rather than the order.
    expectFailure(reader->GetActivationTypeForScanNum(1, 2, &value), E_INVALIDARG,
                  {"small2.RAW", "scan 1: no reaction 0"});
    expectFailure(reader->GetActivationTypeForScanNum(2, 3, &value), E_INVALIDARG,
                  {"small2.RAW", "scan 2: no reaction 1"});

    VARIANT trailer;
    VariantInit(&trailer);
    // An unknown label is not an error: it gives S_OK and an empty variant. A scan past the run
    // does fail.
    EXPECT_EQ(reader->GetTrailerExtraValueForScanNum(2, bstr("No Such Label:").get(), &trailer),
              S_OK);
    EXPECT_EQ(trailer.vt, VT_EMPTY);
    expectFailure(reader->GetTrailerExtraValueForScanNum(96, bstr("Charge State:").get(), &trailer),
                  E_INVALIDARG, {"scan 96"});

    VARIANT list;
    VARIANT flags;
    VariantInit(&list);
    VariantInit(&flags);
    LONG size = 0;
    LONG scan = 1;
    double width = 0;
    // Only an empty filter and a zero sixth argument are supported. A non-empty filter fails on
    // "filters", and a 1 in the sixth argument fails on "centroiding". The list stays VT_EMPTY
    // after both failures.
    expectFailure(reader->GetMassListFromScanNum(&scan, bstr("FTMS + p").get(), 0, 0, 0, 0, &width,
                                                 &list, &flags, &size),
                  E_NOTIMPL, {"scan 1", "filters"});
    expectFailure(reader->GetMassListFromScanNum(&scan, bstr("").get(), 0, 0, 0, 1, &width, &list,
                                                 &flags, &size),
                  E_NOTIMPL, {"scan 1", "centroiding"});
    EXPECT_EQ(list.vt, VT_EMPTY);
    EXPECT_EQ(
        reader->GetMassListFromScanNum(nullptr, nullptr, 0, 0, 0, 0, &width, &list, &flags, &size),
        E_POINTER);
    EXPECT_EQ(reader->GetMSOrderForScanNum(1, nullptr), E_POINTER);
}

TEST_F(ComponentWithSamples, DamagedScansAndUnknownPacketsFailWithTheirReason)
{
    auto bytes = test::readSampleBytes("small2.RAW");
    // The fixture's SetUp has already skipped the test when small2.RAW is missing, so the bytes
    // must be there.
    ASSERT_TRUE(bytes);
    const test::Landmarks at = test::landmarksOf(*bytes);
    storeU32(*bytes, at.runHeader + 7376, 10);  // scan events for scans 1-10 only
    storeU32(*bytes, at.indexEntry(3) + 16, 3); // scan 3: a packet type without decoder
    const test::TempDir dir;
    const ComPtr<IXRawfileEx> reader = newReader();
    // Open still succeeds: these damages are found only when the affected scan is read.
    ASSERT_EQ(open(reader.get(), dir.write("damaged.raw", *bytes)), S_OK);

    LONG order = 0;
    // Scan 10 is the last scan with an event, so scan 11 fails with E_FAIL and scan 10 still
    // works.
    expectFailure(reader->GetMSOrderForScanNum(11, &order), E_FAIL,
                  {"damaged.raw", "scan 11: no scan event"});
    EXPECT_EQ(reader->GetMSOrderForScanNum(10, &order), S_OK);

    VARIANT list;
    VARIANT flags;
    VariantInit(&list);
    VariantInit(&flags);
    LONG size = 0;
    LONG scan = 3;
    double width = 0;
    expectFailure(
        reader->GetMassListFromScanNum(&scan, nullptr, 0, 0, 0, 0, &width, &list, &flags, &size),
        E_NOTIMPL, {"damaged.raw", "scan 3", "packet type 3 not supported"});
    EXPECT_EQ(list.vt, VT_EMPTY);
}

// --- COM identity ----------------------------------------------------------------------

TEST_F(ComponentTest, AnswersItsInterfacesWithOneIdentity)
{
    // Every interface the reader answers must return the same IUnknown pointer as the reader.
    // IClassFactory is refused with E_NOINTERFACE. Error info is supported for the two reader
    // interfaces only, and IDispatch type info and Invoke give E_NOTIMPL.
    const ComPtr<IXRawfileEx> reader = newReader();
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(reader.queryInterface(IID_IUnknown, unknown), S_OK);
    for (const IID* iid :
         {&IID_IDispatch, &IID_IXRawfile, &IID_IXRawfileEx, &IID_ISupportErrorInfo}) {
        ComPtr<IUnknown> other;
        ASSERT_EQ(reader.queryInterface(*iid, other), S_OK);
        ComPtr<IUnknown> identity;
        ASSERT_EQ(other.queryInterface(IID_IUnknown, identity), S_OK);
        EXPECT_EQ(identity, unknown);
    }
    ComPtr<IUnknown> none;
    EXPECT_EQ(reader.queryInterface(IID_IClassFactory, none), E_NOINTERFACE);

    ComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(reader.queryInterface(IID_ISupportErrorInfo, support), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IXRawfile), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IXRawfileEx), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

    UINT count = 0;
    EXPECT_EQ(reader->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(reader->Invoke(0, IID_NULL, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(ComponentTest, IsCreatedFromTheProgIdThroughTheClassTable)
{
    // The ProgID must resolve through the class table to CLSID_CorvaneRawfile before creation. The
    // sample check comes after creation, so creation is tested even when no sample is present.
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(bstr(CORVANE_RAWFILE_PROGID).get(), &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CorvaneRawfile);
    ComPtr<IXRawfileEx> reader;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                               IID_IXRawfileEx, reader.putVoid()),
              S_OK)
        << "the component and its registration file must lie beside libcorvane_platform.so";
    const auto path = test::rawSamplePath("small2.RAW");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample file missing: " << path << " (set CORVANE_SHARED_DIR)";
    ASSERT_EQ(open(reader.get(), path), S_OK);
    LONG last = 0;
    ASSERT_EQ(reader->GetLastSpectrumNumber(&last), S_OK);
    EXPECT_EQ(last, 95);
    LONG order = 0;
    // small2.RAW ends at scan 95, so scan 96 must fail through a component created this way too.
    expectFailure(reader->GetMSOrderForScanNum(96, &order), E_INVALIDARG, {"scan 96"});
}

} // namespace
} // namespace corvane::rawfile
