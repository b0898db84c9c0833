// GUIDs: comparison, the braced text form in both directions.

#include "platform/com.h"
#include "platform/guid.h"
#include "platform/xrawfile.h"
#include "tests/platform/testserver/testserver.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Guid, ParsesTheBracedFormInEitherCase)
{
    struct Case {
        const char16_t* text;
        const IID* expected;
    };
    // Every text must parse to the same value through both CLSIDFromString and IIDFromString, and
    // the hex digits may be upper or lower case.
    const Case cases[] = {
        {u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B}", &IID_IXRawfileEx},
        {u"{e7cf6760-11cd-4260-b5b0-fce2ad97547b}", &IID_IXRawfileEx},
        {u"{11B488A0-69B1-41FC-A660-FE8DF2A31F5B}", &IID_IXRawfile},
        {u"{00020400-0000-0000-C000-000000000046}", &IID_IDispatch},
        {u"" CORVANE_TESTSERVER_CLSID, &CLSID_CorvaneTestServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::u16string_view(c.text).size());
        CLSID clsid;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), S_OK);
        EXPECT_EQ(clsid, *c.expected);
        IID iid;
        EXPECT_EQ(IIDFromString(c.text, &iid), S_OK);
        EXPECT_TRUE(IsEqualIID(iid, *c.expected));
    }
}

TEST(Guid, RejectsEverythingButTheExactForm)
{
    struct Case {
        const char* name;
        const char16_t* text;
    };
    // Each text is off the exact braced form in one way, so CLSIDFromString must refuse it with
    // CO_E_CLASSSTRING and zero its output. The ProgID case fails only because nothing registers
    // that name.
    const Case cases[] = {
        {"no braces", u"E7CF6760-11CD-4260-B5B0-FCE2AD97547B"},
        {"no closing brace", u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B"},
        {"trailing character", u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B}x"},
        {"trailing blank", u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B} "},
        {"leading blank", u" {E7CF6760-11CD-4260-B5B0-FCE2AD97547B}"},
        {"short first group", u"{E7CF676-011CD-4260-B5B0-FCE2AD97547B}"},
        {"non-hex digit", u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547G}"},
        {"sign in a group", u"{+7CF6760-11CD-4260-B5B0-FCE2AD97547B}"},
        {"dash misplaced", u"{E7CF6760-11CD4-260-B5B0-FCE2AD97547B}"},
        {"parentheses", u"(E7CF6760-11CD-4260-B5B0-FCE2AD97547B)"},
        {"empty braces", u"{}"},
        {"empty", u""},
        {"unknown ProgID", u"No.Such.Class.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // clsid is preset to a non-null GUID, so the check below shows that a failure writes
        // GUID_NULL rather than leaving the output alone.
        CLSID clsid = IID_IDispatch;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        IID iid;
        const HRESULT hr = IIDFromString(c.text, &iid);
        // Windows tells a string of the wrong length from a malformed one.
        const bool rightLength = std::u16string_view(c.text).size() == 38;
        EXPECT_EQ(hr, rightLength ? CO_E_IIDSTRING : E_INVALIDARG);
    }
}

TEST(Guid, NullStringIsTheNullGuid)
{
    CLSID clsid = IID_IDispatch;
    // A null string is accepted and yields GUID_NULL. Only a null output pointer is rejected.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B}", nullptr), E_INVALIDARG);
}

TEST(Guid, ClsidFromStringAcceptsARegisteredProgId)
{
    DWORD cookie = 0;
    // Registering the test server's ProgID lets CLSIDFromString resolve a name without braces.
    // Revoking the cookie afterwards keeps the mapping from reaching other tests.
    ASSERT_EQ(CoRegisterProgID(u"" CORVANE_TESTSERVER_PROGID, CLSID_CorvaneTestServer, &cookie),
              S_OK);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(u"" CORVANE_TESTSERVER_PROGID, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CorvaneTestServer);
    EXPECT_EQ(CoRevokeProgID(cookie), S_OK);
}

// The compile-time form, as class identifiers are written in code.
TEST(Guid, TextConstantsGiveTheSameGuid)
{
    // constexpr forces guidFromText to run at compile time, so the braced-form parser must be
    // usable in constant expressions.
    constexpr GUID fromText = corvane::guidFromText("{E7CF6760-11CD-4260-B5B0-FCE2AD97547B}");
    EXPECT_EQ(fromText, IID_IXRawfileEx);
    const char* malformed[] = {
        "",
        "E7CF6760-11CD-4260-B5B0-FCE2AD97547B",
        "{E7CF6760-11CD-4260-B5B0-FCE2AD97547B} ",
        "{E7CF6760-11CD-4260-B5B0+FCE2AD97547B}",
        "{E7CF6760-11CD-4260-B5B0-FCE2AD97547G}",
    };
    for (const char* text : malformed) {
        // parseGuidText reports false on each malformed text, among them a trailing blank and a
        // '+' where a dash belongs.
        GUID guid{};
        EXPECT_FALSE(corvane::parseGuidText(text, guid)) << text;
    }
}

TEST(Guid, FormatsUpperCaseBracedAndRoundTrips)
{
    OLECHAR text[39];
    // The buffer needs 39 characters, 38 for the braced form plus the terminating NUL. The
    // returned count includes that NUL.
    EXPECT_EQ(StringFromGUID2(IID_IXRawfileEx, text, 39), 39);
    EXPECT_EQ(std::u16string_view(text), u"{E7CF6760-11CD-4260-B5B0-FCE2AD97547B}");
    EXPECT_EQ(StringFromGUID2(IID_IErrorInfo, text, 39), 39);
    EXPECT_EQ(std::u16string_view(text), u"{1CF2B120-547D-101B-8E65-08002B2BD119}");

    // Data1 0xA pads to 0000000A, Data2 to 00B0 and Data3 to 0C00. The first two bytes of Data4
    // form the fourth group, 0123, and the other six the fifth, 456789ABCDEF. The leading zeros
    // check the padding.
    const GUID odd = {0x0000000A, 0x00B0, 0x0C00, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    ASSERT_EQ(StringFromGUID2(odd, text, 39), 39);
    EXPECT_EQ(std::u16string_view(text), u"{0000000A-00B0-0C00-0123-456789ABCDEF}");
    GUID back;
    ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, odd);

    LPOLESTR allocated = nullptr;
    // StringFromCLSID allocates the text with the task allocator, so it is released with
    // CoTaskMemFree.
    ASSERT_EQ(StringFromCLSID(odd, &allocated), S_OK);
    EXPECT_EQ(std::u16string_view(allocated), std::u16string_view(text));
    CoTaskMemFree(allocated);
}

TEST(Guid, TooSmallBufferGivesZero)
{
    // Only text[0] is set to 'x'. A 38-character buffer leaves no room for the NUL, so
    // StringFromGUID2 returns 0 and must leave the buffer unwritten.
    OLECHAR text[39] = {u'x'};
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0);
    EXPECT_EQ(text[0], u'x');
}

TEST(Guid, ComparesEveryField)
{
    const GUID base = IID_IXRawfileEx;
    // There are eleven fields: Data1, Data2, Data3 and the eight bytes of Data4 at indexes 3 to
    // 10. Flipping one bit in any single field must make the GUIDs unequal through both
    // IsEqualGUID and operator!=.
    for (int field = 0; field < 11; ++field) {
        SCOPED_TRACE(field);
        GUID changed = base;
        if (field == 0)
            changed.Data1 ^= 0x80000000u;
        else if (field == 1)
            changed.Data2 ^= 1;
        else if (field == 2)
            changed.Data3 ^= 1;
        else
            changed.Data4[field - 3] ^= 1;
        EXPECT_FALSE(IsEqualGUID(base, changed));
        EXPECT_TRUE(base != changed);
    }
    EXPECT_TRUE(IsEqualCLSID(base, IID_IXRawfileEx));
}

} // namespace
