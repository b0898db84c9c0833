// UTF-8 <-> UTF-16 conversion: the kernel32 calls and the BSTR helpers on top.

#include "platform/bstr.h"
#include "platform/com.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Result of one two-pass conversion: the count and the error of the filling call, or of the sizing
// call if that one failed, with the text produced.
struct Conversion {
    int result;  // characters or bytes, 0 on failure
    DWORD error; // GetLastError() after a failure
    std::u16string wide;
    std::string narrow;
};

// Asks for the needed unit count with a null buffer, then converts into a buffer of exactly that
// size. The last error is cleared first, so a stale value is not taken for this call's. If sizing
// returns 0, the function returns that error and empty text without a second call.
Conversion toWide(std::string_view utf8, DWORD flags)
{
    SetLastError(0);
    Conversion c{};
    const int needed =
        MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (needed == 0)
        return {0, GetLastError(), {}, {}};
    // Writing through &c.wide[0] needs a nonzero size, which the check above guarantees.
    c.wide.resize(static_cast<std::size_t>(needed));
    c.result = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), static_cast<int>(utf8.size()),
                                   &c.wide[0], needed);
    // Read even on success, so a test can see whether the filling call set an error.
    c.error = GetLastError();
    return c;
}

// The same two-pass flow in the other direction. The default-char and used-default pointers stay
// null, because UTF-8 refuses them (see BadArgumentsFailWithTheirWindowsErrors).
Conversion toNarrow(std::u16string_view utf16, DWORD flags)
{
    SetLastError(0);
    Conversion c{};
    const int needed = WideCharToMultiByte(
        CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    if (needed == 0)
        return {0, GetLastError(), {}, {}};
    c.narrow.resize(static_cast<std::size_t>(needed));
    c.result = WideCharToMultiByte(CP_UTF8, flags, utf16.data(), static_cast<int>(utf16.size()),
                                   &c.narrow[0], needed, nullptr, nullptr);
    c.error = GetLastError();
    return c;
}

// One well-formed text in both encodings. Each direction is checked against the other, so both
// columns must name the same characters.
struct ValidText {
    const char* name;
    std::string_view utf8;
    std::u16string_view utf16;
};

// Each boundary of the UTF-8 length classes, non-ASCII text, surrogate
// pairs, and an embedded NUL.
const ValidText validTexts[] = {
    {"ascii", "Charge State:"sv, u"Charge State:"sv},
    {"embedded NUL", "a\0b"sv, u"a\0b"sv},
    {"e acute", "\xC3\xA9"sv, u"\u00E9"sv},
    {"japanese", "\xE6\x97\xA5\xE6\x9C\xAC"sv, u"\u65E5\u672C"sv},
    {"emoji", "\xF0\x9F\x98\x80"sv, u"\xD83D\xDE00"sv},
    {"last two-byte", "\xDF\xBF"sv, u"\u07FF"sv},
    {"first three-byte", "\xE0\xA0\x80"sv, u"\u0800"sv},
    {"below surrogates", "\xED\x9F\xBF"sv, u"\uD7FF"sv},
    {"above surrogates", "\xEE\x80\x80"sv, u"\uE000"sv},
    {"last BMP", "\xEF\xBF\xBF"sv, u"\uFFFF"sv},
    {"first supplementary", "\xF0\x90\x80\x80"sv, u"\xD800\xDC00"sv},
    {"last scalar", "\xF4\x8F\xBF\xBF"sv, u"\xDBFF\xDFFF"sv},
    {"mixed", "C:/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x98\x80.RAW"sv,
     u"C:/d\u00E9j\u00E0/\xD83D\xDE00.RAW"sv},
};

// Under the strict flags, the counts are UTF-16 units one way and bytes the other. For example,
// the emoji is 4 bytes and 2 units.
TEST(TextConversion, ValidTextConvertsExactlyBothWays)
{
    for (const ValidText& t : validTexts) {
        SCOPED_TRACE(t.name);
        const Conversion wide = toWide(t.utf8, MB_ERR_INVALID_CHARS);
        EXPECT_EQ(wide.result, static_cast<int>(t.utf16.size()));
        EXPECT_EQ(wide.wide, t.utf16);
        const Conversion narrow = toNarrow(t.utf16, WC_ERR_INVALID_CHARS);
        EXPECT_EQ(narrow.result, static_cast<int>(t.utf8.size()));
        EXPECT_EQ(narrow.narrow, t.utf8);
    }
}

// An ill-formed UTF-8 input, with the UTF-16 that lenient conversion must give for it.
struct InvalidUtf8 {
    const char* name;
    std::string_view utf8;
    std::u16string_view replaced; // without MB_ERR_INVALID_CHARS
};

// Each kind of ill-formed UTF-8; without the flag each maximal ill-formed
// subsequence becomes one U+FFFD.
const InvalidUtf8 invalidUtf8[] = {
    {"overlong two-byte C0", "\xC0\x80"sv, u"\uFFFD\uFFFD"sv},
    {"overlong two-byte C1", "\xC1\xBF"sv, u"\uFFFD\uFFFD"sv},
    {"overlong three-byte", "\xE0\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD"sv},
    {"overlong three-byte high", "\xE0\x9F\xBF"sv, u"\uFFFD\uFFFD\uFFFD"sv},
    {"overlong four-byte", "\xF0\x8F\xBF\xBF"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"sv},
    {"high surrogate encoded", "\xED\xA0\x80"sv, u"\uFFFD\uFFFD\uFFFD"sv},
    {"low surrogate encoded", "\xED\xBF\xBF"sv, u"\uFFFD\uFFFD\uFFFD"sv},
    {"above U+10FFFF", "\xF4\x90\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"sv},
    {"lead F5", "\xF5\x80\x80\x80"sv, u"\uFFFD\uFFFD\uFFFD\uFFFD"sv},
    {"byte FF", "a\xFF"sv, u"a\uFFFD"sv},
    {"lone continuation", "\x80z"sv, u"\uFFFDz"sv},
    {"truncated two-byte at end", "x\xC3"sv, u"x\uFFFD"sv},
    {"truncated three-byte at end", "\xE6\x97"sv, u"\uFFFD"sv},
    {"truncated four-byte at end", "\xF0\x9F\x98"sv, u"\uFFFD"sv},
    {"truncated before ASCII",
     "\xE6\x97"
     "A"sv,
     u"\uFFFDA"sv},
};

// Strict conversion must fail outright with result 0. Lenient conversion must follow the
// replacement rule: for "overlong three-byte" E0 80 80, the byte 80 cannot follow E0, so each of
// the three bytes becomes its own U+FFFD. For "truncated three-byte at end" E6 97, the two bytes
// are one valid prefix and give a single U+FFFD.
TEST(TextConversion, InvalidUtf8FailsUnderTheFlagAndIsReplacedWithout)
{
    for (const InvalidUtf8& t : invalidUtf8) {
        SCOPED_TRACE(t.name);
        const Conversion strict = toWide(t.utf8, MB_ERR_INVALID_CHARS);
        EXPECT_EQ(strict.result, 0);
        EXPECT_EQ(strict.error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        const Conversion lenient = toWide(t.utf8, 0);
        EXPECT_EQ(lenient.wide, t.replaced);
    }
}

// An ill-formed UTF-16 input, with the UTF-8 bytes that lenient conversion must give for it. EF BF
// BD is U+FFFD.
struct InvalidUtf16 {
    const char* name;
    std::u16string_view utf16;
    std::string_view replaced;
};

const InvalidUtf16 invalidUtf16[] = {
    {"lone high", u"a\xD800z"sv, "a\xEF\xBF\xBDz"sv},
    {"lone low", u"\xDC00"sv, "\xEF\xBF\xBD"sv},
    {"high at end", u"a\xD83D"sv, "a\xEF\xBF\xBD"sv},
    {"reversed pair", u"\xDE00\xD83D"sv, "\xEF\xBF\xBD\xEF\xBF\xBD"sv},
    {"high before a pair", u"\xD83D\xD83D\xDE00"sv, "\xEF\xBF\xBD\xF0\x9F\x98\x80"sv},
};

// In "high before a pair", the first D83D is followed by another high surrogate, so only it is
// replaced. The pair after it still converts to the 4-byte emoji.
TEST(TextConversion, LoneSurrogatesFailUnderTheFlagAndAreReplacedWithout)
{
    for (const InvalidUtf16& t : invalidUtf16) {
        SCOPED_TRACE(t.name);
        const Conversion strict = toNarrow(t.utf16, WC_ERR_INVALID_CHARS);
        EXPECT_EQ(strict.result, 0);
        EXPECT_EQ(strict.error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
        const Conversion lenient = toNarrow(t.utf16, 0);
        EXPECT_EQ(lenient.narrow, t.replaced);
    }
}

// A length of -1 reads through the NUL and counts it. The Japanese character is one unit plus the
// terminator, giving 2; é is two bytes plus the terminator, giving 3.
TEST(TextConversion, TerminatedInputCountsAndConvertsTheTerminator)
{
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE6\x97\xA5", -1, nullptr, 0), 2);
    // Prefilled with x, so the checks show the terminator was really written into the buffer.
    char16_t wide[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xE6\x97\xA5", -1, wide, 4), 2);
    EXPECT_EQ(wide[0], u'\u65E5');
    EXPECT_EQ(wide[1], u'\0');

    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char narrow[3] = {'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 3, nullptr, nullptr), 3);
    // All 3 bytes are compared, so the converted terminator is part of the check.
    EXPECT_EQ(std::string(narrow, 3), "\xC3\xA9\0"sv);
}

TEST(TextConversion, TooSmallBufferFailsWithInsufficientBuffer)
{
    // The emoji needs two units but the buffer holds one. The call must fail with 0 instead of
    // writing a partial result.
    char16_t wide[2];
    SetLastError(0);
    // The emoji needs two units; one unit is not enough even for a start.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, wide, 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    char narrow[2];
    SetLastError(0);
    // "aé" needs 1 + 2 = 3 bytes, one more than the 2-byte buffer.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u00E9", 2, narrow, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// Each lambda captures nothing, so it converts to a plain function pointer. Each call must return
// 0 and set exactly the listed error. The last error is cleared before each call, so an error left
// over from an earlier check cannot pass.
TEST(TextConversion, BadArgumentsFailWithTheirWindowsErrors)
{
    char16_t wide[8];
    char narrow[8];
    BOOL usedDefault = FALSE;
    struct Check {
        const char* name;
        int (*run)(char16_t*, char*, BOOL*);
        DWORD expected;
    };
    // Covers zero-length input, a null pointer, a size given without a buffer, code page 1252,
    // flag 0x1, and either of the default-char arguments given with UTF-8.
    const Check checks[] = {
        {"zero-length input",
         [](char16_t* w, char*, BOOL*) { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 8); },
         ERROR_INVALID_PARAMETER},
        {"null input",
         [](char16_t* w, char*, BOOL*) {
             return MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, w, 8);
         },
         ERROR_INVALID_PARAMETER},
        {"buffer size without buffer",
         [](char16_t*, char*, BOOL*) {
             return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 8);
         },
         ERROR_INVALID_PARAMETER},
        {"unsupported code page",
         [](char16_t* w, char*, BOOL*) { return MultiByteToWideChar(1252, 0, "a", 1, w, 8); },
         ERROR_INVALID_PARAMETER},
        {"flag not allowed for UTF-8",
         [](char16_t* w, char*, BOOL*) { return MultiByteToWideChar(CP_UTF8, 0x1, "a", 1, w, 8); },
         ERROR_INVALID_FLAGS},
        {"default char for UTF-8",
         [](char16_t*, char* n, BOOL*) {
             return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, n, 8, "?", nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"used-default flag for UTF-8",
         [](char16_t*, char* n, BOOL* used) {
             return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, n, 8, nullptr, used);
         },
         ERROR_INVALID_PARAMETER},
        {"zero-length wide input",
         [](char16_t*, char* n, BOOL*) {
             return WideCharToMultiByte(CP_UTF8, 0, u"a", 0, n, 8, nullptr, nullptr);
         },
         ERROR_INVALID_PARAMETER},
    };
    for (const Check& c : checks) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(c.run(wide, narrow, &usedDefault), 0);
        EXPECT_EQ(GetLastError(), c.expected);
    }
}

// CP_ACP is treated as UTF-8, so C3 A9 must decode strictly to the single unit é.
TEST(TextConversion, AnsiCodePageIsUtf8)
{
    char16_t wide[2] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, wide, 2), 1);
    EXPECT_EQ(wide[0], u'\u00E9');
}

// The last error is per thread: the new thread starts at 0, and its write of 5678 never reaches
// the main thread's 1234. The initial value 99 shows the lambda actually ran.
TEST(LastError, IsKeptPerThread)
{
    SetLastError(1234);
    DWORD seenByOtherThread = 99;
    std::thread([&] {
        seenByOtherThread = GetLastError();
        SetLastError(5678);
    }).join();
    EXPECT_EQ(seenByOtherThread, 0u);
    EXPECT_EQ(GetLastError(), 1234u);
}

// ---------------------------------------------------------------------------
// The BSTR helpers.

TEST(ScopedBstr, Utf8RoundTripsThroughBstr)
{
    // The BSTR must keep the exact unit count, with a NUL after the last unit. utf8FromBstr must
    // return the embedded-NUL text whole, so it reads the BSTR's stored length instead of stopping
    // at the first NUL.
    for (const ValidText& t : validTexts) {
        SCOPED_TRACE(t.name);
        corvane::BstrFromUtf8 made = corvane::ScopedBstr::fromUtf8(t.utf8);
        ASSERT_EQ(made.hr, S_OK);
        ASSERT_TRUE(made.bstr);
        EXPECT_EQ(std::u16string_view(made.bstr.get(), made.bstr.length()), t.utf16);
        EXPECT_EQ(made.bstr.get()[made.bstr.length()], u'\0');

        std::string back;
        EXPECT_EQ(corvane::utf8FromOleChars(made.bstr.get(), made.bstr.length(), back), S_OK);
        EXPECT_EQ(back, t.utf8);
        EXPECT_EQ(corvane::utf8FromBstr(made.bstr.get()), t.utf8);
    }
}

// Empty input gives a non-null BSTR of length 0, so a null bstr always signals failure.
TEST(ScopedBstr, EmptyTextGivesAnEmptyStringNotNull)
{
    corvane::BstrFromUtf8 made = corvane::ScopedBstr::fromUtf8("");
    EXPECT_EQ(made.hr, S_OK);
    ASSERT_TRUE(made.bstr);
    EXPECT_EQ(made.bstr.length(), 0u);
    EXPECT_EQ(made.bstr.get()[0], u'\0');
}

TEST(ScopedBstr, InvalidUtf8GivesTheConversionErrorAndNoString)
{
    // Pins the HRESULT itself: the failure bit, facility 7 and the Win32 code 0x459 (1113).
    const HRESULT noTranslation = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(static_cast<std::uint32_t>(noTranslation), 0x80070459u);
    for (const InvalidUtf8& t : invalidUtf8) {
        SCOPED_TRACE(t.name);
        corvane::BstrFromUtf8 made = corvane::ScopedBstr::fromUtf8(t.utf8);
        // On failure, hr carries the conversion error and bstr owns nothing.
        EXPECT_EQ(made.hr, noTranslation);
        EXPECT_FALSE(made.bstr);
    }
}

TEST(ScopedBstr, LoneSurrogatesFailStrictlyAndAreReplacedForMessages)
{
    for (const InvalidUtf16& t : invalidUtf16) {
        SCOPED_TRACE(t.name);
        // Preset to "stale", so the check below shows a failure clears the output instead of
        // leaving old text.
        std::string out = "stale";
        EXPECT_EQ(corvane::utf8FromOleChars(t.utf16.data(), t.utf16.size(), out),
                  HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
        EXPECT_TRUE(out.empty());

        corvane::ScopedBstr bstr(
            SysAllocStringLen(t.utf16.data(), static_cast<UINT>(t.utf16.size())));
        // utf8FromBstr is lenient where utf8FromOleChars is strict: lone surrogates come out as EF
        // BF BD, matching the replaced column.
        EXPECT_EQ(corvane::utf8FromBstr(bstr.get()), t.replaced);
    }
}

// File names need not be UTF-8: their bytes survive the trip through a
// BSTR exactly, the ill-formed ones as lone surrogates U+DC80..U+DCFF.
TEST(ScopedBstr, BytesRoundTripThroughBstrExactly)
{
    // Gathers every valid and invalid sample, each nonzero byte between x and y, and a path that
    // mixes lone E9 bytes with a well-formed C3 A9.
    std::vector<std::string> samples;
    for (const ValidText& t : validTexts)
        samples.emplace_back(t.utf8);
    for (const InvalidUtf8& t : invalidUtf8)
        samples.emplace_back(t.utf8);
    for (int byte = 1; byte < 256; ++byte)
        samples.push_back("x" + std::string(1, static_cast<char>(byte)) + "y");
    samples.push_back("/data/caf\xE9 \xC3\xA9t\xE9.raw");
    for (const std::string& bytes : samples) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        corvane::BstrFromUtf8 made = corvane::ScopedBstr::fromBytes(bytes);
        ASSERT_EQ(made.hr, S_OK);
        ASSERT_TRUE(made.bstr);
        std::string back = "stale";
        // back starts as "stale" and must come out exactly equal to the input bytes.
        EXPECT_EQ(corvane::bytesFromOleChars(made.bstr.get(), made.bstr.length(), back), S_OK);
        EXPECT_EQ(back, bytes);
    }
    // Well-formed text converts as fromUtf8 converts it.
    for (const ValidText& t : validTexts) {
        corvane::BstrFromUtf8 made = corvane::ScopedBstr::fromBytes(t.utf8);
        EXPECT_EQ(std::u16string_view(made.bstr.get(), made.bstr.length()), t.utf16) << t.name;
    }
    corvane::BstrFromUtf8 latin1 = corvane::ScopedBstr::fromBytes("caf\xE9.raw");
    // The lone byte E9 becomes the escape U+DC00 + 0xE9 = U+DCE9, while the ASCII around it stays
    // as it is.
    EXPECT_EQ(std::u16string_view(latin1.bstr.get(), latin1.bstr.length()), u"caf\xDCE9.raw");
}

// Only the escapes turn into bytes: any other lone surrogate is no name.
TEST(ScopedBstr, OtherLoneSurrogatesAreNoBytes)
{
    // The surrogates in these samples (D800, DC00, D83D, DE00) all lie outside DC80..DCFF. So
    // bytesFromOleChars must refuse them and clear its output.
    for (const InvalidUtf16& t : invalidUtf16) {
        SCOPED_TRACE(t.name);
        std::string out = "stale";
        EXPECT_EQ(corvane::bytesFromOleChars(t.utf16.data(), t.utf16.size(), out),
                  HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION));
        EXPECT_TRUE(out.empty());
    }
}

TEST(ScopedBstr, NullBstrReadsAsEmpty)
{
    // A null BSTR reads as empty text, and a null pointer with length 0 succeeds with an empty
    // output.
    EXPECT_EQ(corvane::utf8FromBstr(nullptr), "");
    std::string out = "stale";
    EXPECT_EQ(corvane::utf8FromOleChars(nullptr, 0, out), S_OK);
    EXPECT_TRUE(out.empty());
}

TEST(ScopedBstr, OwnershipTransfers)
{
    // a owns "first" until put() replaces it.
    corvane::ScopedBstr a(SysAllocString(u"first"));
    // put() must free the string it held before the callee writes a new one.
    *a.put() = SysAllocString(u"second");
    EXPECT_EQ(std::u16string_view(a.get()), u"second");

    // Moving leaves the source holding nothing, which converts to false.
    corvane::ScopedBstr b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(std::u16string_view(b.get()), u"second");

    a = std::move(b);
    // release hands the string out, so freeing it becomes the caller's job.
    BSTR released = a.release();
    EXPECT_FALSE(a);
    SysFreeString(released);

    // reset takes ownership of the new string in place of the old one. length() counts UTF-16
    // units, so "fourth" gives 6.
    a.reset(SysAllocString(u"third"));
    a.reset(SysAllocString(u"fourth"));
    EXPECT_EQ(a.length(), 6u);
}

} // namespace
