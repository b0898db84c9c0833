// BSTR allocation, layout and lengths.

#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

namespace {

// The 4-byte byte count that precedes the characters.
DWORD lengthPrefix(BSTR bstr)
{
    DWORD prefix;
    std::memcpy(&prefix, reinterpret_cast<const char*>(bstr) - sizeof(DWORD), sizeof(DWORD));
    return prefix;
}

struct Made {
    const char* name;
    BSTR bstr;
    UINT chars;
    UINT bytes;
};

TEST(Bstr, LayoutIsByteCountThenCharactersThenNul)
{
    const Made cases[] = {
        {"SysAllocString", SysAllocString(u"abc"), 3, 6},
        {"SysAllocString empty", SysAllocString(u""), 0, 0},
        {"SysAllocStringLen with embedded NUL", SysAllocStringLen(u"a\0b", 3), 3, 6},
        {"SysAllocStringLen null source", SysAllocStringLen(nullptr, 5), 5, 10},
        {"SysAllocStringLen prefix of source", SysAllocStringLen(u"abcdef", 2), 2, 4},
        {"SysAllocStringByteLen odd", SysAllocStringByteLen("abc", 3), 1, 3},
        {"SysAllocStringByteLen null source", SysAllocStringByteLen(nullptr, 4), 2, 4},
    };
    for (const Made& m : cases) {
        SCOPED_TRACE(m.name);
        ASSERT_NE(m.bstr, nullptr);
        EXPECT_EQ(SysStringLen(m.bstr), m.chars);
        EXPECT_EQ(SysStringByteLen(m.bstr), m.bytes);
        EXPECT_EQ(lengthPrefix(m.bstr), m.bytes);
        // A NUL character follows the bytes, even after an odd byte count.
        char after[2];
        std::memcpy(after, reinterpret_cast<const char*>(m.bstr) + m.bytes, 2);
        EXPECT_EQ(after[0], 0);
        EXPECT_EQ(after[1], 0);
        SysFreeString(m.bstr);
    }
}

TEST(Bstr, EmbeddedNulIsKept)
{
    BSTR bstr = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(std::u16string_view(bstr, SysStringLen(bstr)), std::u16string_view(u"a\0b", 3));
    SysFreeString(bstr);
}

TEST(Bstr, NullMeansEmptyAndIsAcceptedEverywhere)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, LengthsBeyondTheByteCountFail)
{
    // 2 * 0xFFFFFFFF bytes do not fit the 32-bit prefix: null, no wrap-around.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReallocCopiesFromItsOwnContent)
{
    BSTR bstr = SysAllocString(u"abcdef");
    // The source lies inside the string being replaced.
    ASSERT_TRUE(SysReAllocStringLen(&bstr, bstr + 2, 3));
    EXPECT_EQ(std::u16string_view(bstr, SysStringLen(bstr)), u"cde");

    // Without a source the old characters stay, as far as they reach.
    ASSERT_TRUE(SysReAllocStringLen(&bstr, nullptr, 5));
    EXPECT_EQ(SysStringLen(bstr), 5u);
    EXPECT_EQ(std::u16string_view(bstr, 3), u"cde");

    ASSERT_TRUE(SysReAllocString(&bstr, u"xy"));
    EXPECT_EQ(std::u16string_view(bstr, SysStringLen(bstr)), u"xy");
    EXPECT_FALSE(SysReAllocStringLen(nullptr, u"x", 1));
    SysFreeString(bstr);
}

} // namespace
