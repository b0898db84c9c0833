// Text handed to the reader, and the error object that comes back: UTF-8
// paths become BSTRs naming the same file, malformed text is refused with
// the conversion error, and ReaderError reports what the reader said.

#include "readerclient/rawreader.h"
#include "readerclient/readererror.h"

#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace corvane {
namespace {

// Holds the input as std::string so the EmbeddedNul case keeps its middle zero byte, which a const
// char* would cut off, and lists the expected UTF-16 units one by one rather than computing them.
struct TextCase {
    const char* name;
    std::string utf8;
    std::vector<unsigned> utf16; // expected code units, worked out by hand
};

// Builds the cases once, in a function-local static, so the returned reference stays valid for
// ValuesIn and for every test that reads the parameters.
const std::vector<TextCase>& textCases()
{
    static const std::vector<TextCase> cases = {
        {"Empty", "", {}},
        {"Ascii",
         "C:/data/run1.RAW",
         {'C', ':', '/', 'd', 'a', 't', 'a', '/', 'r', 'u', 'n', '1', '.', 'R', 'A', 'W'}},
        {"TwoByte",
         "/d\xC3\xBCr/\xC3\xA9.RAW",
         {'/', 'd', 0xFC, 'r', '/', 0xE9, '.', 'R', 'A', 'W'}},
        {"ThreeByte", "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", {0x30C7, 0x30FC, 0x30BF}},
        {"SurrogatePair",
         "a\xF0\x9D\x84\x9E"
         "b",
         {'a', 0xD834, 0xDD1E, 'b'}},
        {"HighestScalar", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"EmbeddedNul", std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    return cases;
}

// Lets gtest print a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderTextFrom : public testing::TestWithParam<TextCase> {};

TEST_P(ReaderTextFrom, ValidUtf8GivesTheSameCharacters)
{
    // Every case here must convert without throwing. The malformed inputs are covered by
    // ReaderTextRefuses.
    const ScopedBstr text = readerBstr(GetParam().utf8);
    ASSERT_TRUE(text) << "the empty text too is a real BSTR, not a null one";
    const std::vector<unsigned>& expected = GetParam().utf16;
    // Checks the length before indexing, so a short result fails here rather than reading past the
    // string in the loop.
    ASSERT_EQ(text.length(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<unsigned>(text.get()[i]), expected[i]) << "unit " << i;
    // Reads the terminator at length(), not by scanning for a zero. In EmbeddedNul, unit 1 is
    // already zero and the terminator sits at unit 3.
    EXPECT_EQ(text.get()[expected.size()], 0) << "terminated";
}

// Names each instance after its case, such as Vendor/ReaderTextFrom.Ascii. The names must stay
// unique and consist only of letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Vendor, ReaderTextFrom, testing::ValuesIn(textCases()),
                         [](const testing::TestParamInfo<TextCase>& info) {
                             return std::string(info.param.name);
                         });

struct MalformedCase {
    const char* name;
    std::string utf8;
};

void PrintTo(const MalformedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderTextRefuses : public testing::TestWithParam<MalformedCase> {};

// Each malformed form must raise a ReaderError carrying the conversion result, not give a mangled
// BSTR.
TEST_P(ReaderTextRefuses, MalformedUtf8WithTheWindowsConversionError)
{
    try {
        readerBstr(GetParam().utf8);
        // FAIL may return from the test here, because nothing needs cleaning up in this test.
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        // HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)
        EXPECT_EQ(static_cast<unsigned>(error.result()), 0x80070459u);
        // A conversion failure carries no error object, so the message below is the bare hex
        // result. This matches the NoErrorObject message case.
        EXPECT_EQ(error.errorInfo(), nullptr);
        EXPECT_EQ(error.message(), "0x80070459");
    }
}

// Each case is one kind of malformation named by the case, from a stray continuation byte to a
// byte never valid in UTF-8, so a decoder that catches only some kinds still fails a case.
INSTANTIATE_TEST_SUITE_P(Vendor, ReaderTextRefuses,
                         testing::Values(MalformedCase{"LoneContinuation", "a\x80z"},
                                         MalformedCase{"TruncatedAtEnd", "run\xC3"},
                                         MalformedCase{"TruncatedInside", "\xE3\x83z"},
                                         MalformedCase{"Overlong", "\xC0\xAF"},
                                         MalformedCase{"EncodedSurrogate", "\xED\xA0\x80"},
                                         MalformedCase{"BeyondUnicode", "\xF4\x90\x80\x80"},
                                         MalformedCase{"InvalidByte", "\xFF"}),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                             return std::string(info.param.name);
                         });

#ifndef _WIN32
// Text longer than a BSTR can hold is refused before anything is read or
// allocated. The pages are reserved, never touched.
TEST(ReaderText, TooLongForABstrRaisesOutOfMemory)
{
    // One past INT_MAX is 2^31 bytes, the smallest length the test expects readerBstr to refuse.
    const std::size_t size = static_cast<std::size_t>(INT_MAX) + 1;
    // MAP_NORESERVE asks for address space without backing store, so the 2 GiB reservation does
    // not need that much free memory.
    void* pages =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    try {
        readerBstr(std::string_view(static_cast<const char*>(pages), size));
        // Uses ADD_FAILURE rather than FAIL, because FAIL would return before munmap and leave the
        // 2 GiB mapping in place.
        ADD_FAILURE() << "no ReaderError";
    } catch (const ReaderError& error) {
        // The over-long text is reported as E_OUTOFMEMORY, with the message again only the hex
        // result.
        EXPECT_EQ(error.result(), E_OUTOFMEMORY);
        EXPECT_EQ(error.message(), "0x8007000E");
    }
    munmap(pages, size);
}
#endif

// The reader receives the path as the same characters the UTF-8 named.
TEST(ReaderText, OpenReceivesANonAsciiPathIntact)
{
    test::TestReader reader;
    const std::string path = "/tmp/d\xC3\xBCnn/\xF0\x9D\x84\x9E run.RAW";
    // Only this exact path opens with result 0; every other path gets 1. A path that arrives
    // altered therefore fails the open check as well as the text check.
    reader.setOpenResult(path, 0);
    reader.setOpenResult(1); // any other path is refused
    {
        // The inner scope destroys raw and the registration before the call log is read below.
        test::TestReaderRegistration registration(reader);
        ASSERT_EQ(registration.result(), S_OK);
        const RawReader raw = RawReader::create();
        ASSERT_FALSE(raw.isNull());
        // The temporary ScopedBstr lives until the end of the full expression, so the pointer from
        // get() stays valid for the whole open call.
        EXPECT_EQ(raw.open(readerBstr(path).get()), 0);
    }
    const auto opens = reader.callsOf(test::ReaderOp::Open);
    ASSERT_EQ(opens.size(), 1u);
    // Compares the recorded text, turned back into UTF-8, with the original, so any change of
    // character along the way shows.
    EXPECT_EQ(opens[0].text, path);
    // Counts UTF-16 units, not the 23 bytes: 6 ASCII, 1 for the two-byte sequence, 3 ASCII, 2 for
    // the four-byte sequence, then 8 ASCII, which makes 20.
    EXPECT_EQ(opens[0].textLength, 20u);
}

// --- ReaderError

// An error object that counts its references and has a fixed description.
class CountingErrorInfo final : public IErrorInfo {
public:
    // Borrows the description pointer rather than copying it, so it must outlive the object; the
    // tests pass string literals. A failing descriptionResult makes GetDescription fail.
    explicit CountingErrorInfo(const OLECHAR* description, HRESULT descriptionResult = S_OK)
        : description_(description), descriptionResult_(descriptionResult)
    {
    }
    ULONG references() const { return references_; }

    // Answers only IUnknown and IErrorInfo. It counts the reference it hands out, as AddRef does,
    // so a caller's Release balances.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IErrorInfo)
            return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack: counting only.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Never deletes. The object lives on the test's stack, so reaching zero only means every
    // reference taken has been given back.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override
    {
        *guid = GUID_NULL;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override
    {
        *source = nullptr;
        return S_OK;
    }
    // Gives a fresh BSTR that the caller frees, or null together with the scripted failure. A
    // caller must therefore handle both a failed result and a null string.
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override
    {
        *description = FAILED(descriptionResult_) ? nullptr : SysAllocString(description_);
        return descriptionResult_;
    }
    HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override
    {
        *file = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override
    {
        *context = 0;
        return S_OK;
    }

private:
    const OLECHAR* description_;
    HRESULT descriptionResult_;
    // Starts at zero, so the count equals exactly the references other code has taken and not yet
    // released.
    ULONG references_ = 0;
};

TEST(ReaderError, CarriesACountedErrorObjectAndItsDescription)
{
    CountingErrorInfo info(OLESTR("scan 12: packet type 99 unknown"));
    {
        // The count of 1 right after construction shows that ComPtr built from a raw pointer adds
        // a reference of its own.
        const ReaderError error(E_NOTIMPL, ComPtr<IErrorInfo>(&info));
        EXPECT_EQ(info.references(), 1u);
        {
            // Copying the error takes a second reference, and destroying the copy gives it back,
            // as the counts 2 and then 1 show.
            const ReaderError copy = error; // as throwing and catching by value do
            EXPECT_EQ(info.references(), 2u);
            EXPECT_EQ(copy.errorInfo().get(), &info);
            // The message is the result as 0x and eight uppercase hex digits, then a colon and the
            // description; E_NOTIMPL is 0x80004001.
            EXPECT_EQ(copy.message(), "0x80004001: scan 12: packet type 99 unknown");
        }
        EXPECT_EQ(info.references(), 1u);
        EXPECT_EQ(error.result(), E_NOTIMPL);
        EXPECT_EQ(error.description(), "scan 12: packet type 99 unknown");
    }
    // Zero once the original is destroyed: every reference ReaderError took has been released.
    EXPECT_EQ(info.references(), 0u);
}

struct MessageCase {
    const char* name;
    HRESULT result;
    const OLECHAR* description; // null: no error object
    HRESULT descriptionResult;
    std::string message;
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReaderErrorMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(ReaderErrorMessage, IsTheResultInHexAndTheDescription)
{
    const MessageCase& c = GetParam();
    // The object is built even when unused, with an empty description, only so that the
    // constructor has a string to borrow.
    CountingErrorInfo info(c.description ? c.description : OLESTR(""), c.descriptionResult);
    // A null description means no error object at all, so ReaderError gets a null pointer.
    const ReaderError error(c.result, c.description ? ComPtr<IErrorInfo>(&info) : nullptr);
    EXPECT_EQ(error.message(), c.message);
    // what() must give the same text as message(), so code catching std::exception sees the full
    // message.
    EXPECT_STREQ(error.what(), c.message.c_str());
}

// EmptyDescription and DescriptionUnavailable both give the bare hex form. An empty or
// unobtainable description adds no colon. SmallestFailure shows that 0x80000000 prints as unsigned
// hex, not as a negative number.
INSTANTIATE_TEST_SUITE_P(
    Vendor, ReaderErrorMessage,
    testing::Values(MessageCase{"NoErrorObject", E_POINTER, nullptr, S_OK, "0x80004003"},
                    MessageCase{"Described", E_FAIL, OLESTR("cannot read scan 3"), S_OK,
                                "0x80004005: cannot read scan 3"},
                    MessageCase{"EmptyDescription", E_INVALIDARG, OLESTR(""), S_OK, "0x80070057"},
                    MessageCase{"DescriptionUnavailable", E_INVALIDARG, OLESTR("hidden"),
                                E_OUTOFMEMORY, "0x80070057"},
                    MessageCase{"NonAsciiDescription", static_cast<HRESULT>(0x80041234),
                                OLESTR("Datei d\u00FCnn"), S_OK, "0x80041234: Datei d\xC3\xBCnn"},
                    MessageCase{"SmallestFailure", static_cast<HRESULT>(0x80000000), nullptr, S_OK,
                                "0x80000000"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
