// VARIANT layout, release and copy.

#include "platform/com.h"
#include "tests/platform/testobjects.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

// The x64 Windows layout, which a component built elsewhere relies on.
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes on 64-bit Windows");
static_assert(offsetof(VARIANT, vt) == 0, "vt leads");
static_assert(offsetof(VARIANT, dblVal) == 8, "the value follows the reserved words");
static_assert(offsetof(VARIANT, parray) == 8, "every value shares one place");
static_assert(sizeof(DECIMAL) == 16, "DECIMAL overlays the whole VARIANT head");
static_assert(sizeof(SAFEARRAY) == 32 && sizeof(SAFEARRAYBOUND) == 8, "oleaut32 layout");

// Starts from a non-empty VT_I4 holding 77 so that a VariantInit that left vt alone would fail.
// V_VT must name the same field as vt, so both reads have to give VT_EMPTY.
TEST(Variant, InitSetsOnlyTheType)
{
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = 77;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
}

// Writes through each accessor macro and reads back the union member it must name. The value
// fields share one place, so writing 0xFFFFFFFF through V_UI4 reads back as lVal -1 in two's
// complement.
TEST(Variant, AccessorMacrosNameTheUnionMembers)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_R8;
    V_R8(&v) = 444.875;
    EXPECT_EQ(v.dblVal, 444.875);
    V_I2(&v) = -2;
    EXPECT_EQ(v.iVal, -2);
    V_UI4(&v) = 0xFFFFFFFFu;
    EXPECT_EQ(v.lVal, -1);
    LONG target = 5;
    V_I4REF(&v) = &target;
    EXPECT_EQ(*v.plVal, 5);
}

// The first six variants each own something VariantClear must release, and the last owns nothing.
// Each AddRef below is matched by exactly one release in the clear loop. That brings the count
// back to 1, the count a fresh object reports in the by-reference test, which never calls AddRef.
TEST(Variant, ClearReleasesWhatEachOwningTypeHolds)
{
    corvane::test::CountedObject object;

    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"freed by clear"); // the leak checker sees a miss

    VARIANT unknown;
    unknown.vt = VT_UNKNOWN;
    object.AddRef();
    unknown.punkVal = &object;

    VARIANT dispatch;
    dispatch.vt = VT_DISPATCH;
    object.AddRef();
    dispatch.pdispVal = &object;

    VARIANT nullInterface;
    nullInterface.vt = VT_UNKNOWN;
    nullInterface.punkVal = nullptr;

    VARIANT doubles;
    doubles.vt = VT_ARRAY | VT_R8;
    doubles.parray = SafeArrayCreateVector(VT_R8, 0, 8);

    VARIANT strings;
    strings.vt = VT_ARRAY | VT_BSTR;
    strings.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    LONG index = 0;
    BSTR element = SysAllocString(u"element");
    // The array keeps its own copy of the string. The caller's element is freed right after, so
    // only the array's copy is left for VariantClear to release together with the array.
    SafeArrayPutElement(strings.parray, &index, element);
    SysFreeString(element);

    VARIANT number;
    number.vt = VT_R8;
    number.dblVal = 1.5;

    // SCOPED_TRACE puts the type code of a failing case into the failure message. Every kind, the
    // null interface included, must clear with S_OK and end as VT_EMPTY.
    for (VARIANT* v : {&text, &unknown, &dispatch, &nullInterface, &doubles, &strings, &number}) {
        SCOPED_TRACE(v->vt);
        EXPECT_EQ(VariantClear(v), S_OK);
        EXPECT_EQ(v->vt, VT_EMPTY);
    }
    EXPECT_EQ(object.refs(), 1u);
}

// A VT_BYREF variant points at storage the caller keeps. Clearing may only reset vt, so the string
// keeps its text and the object keeps its single reference. The test itself frees the string at
// the end.
TEST(Variant, ClearLeavesByReferenceTargetsAlone)
{
    BSTR owned = SysAllocString(u"still mine");
    corvane::test::CountedObject object;
    IUnknown* unknown = &object;
    LONG number = 3;

    VARIANT byRefString;
    byRefString.vt = VT_BYREF | VT_BSTR;
    byRefString.pbstrVal = &owned;
    VARIANT byRefUnknown;
    byRefUnknown.vt = VT_BYREF | VT_UNKNOWN;
    byRefUnknown.ppunkVal = &unknown;
    VARIANT byRefNumber;
    byRefNumber.vt = VT_BYREF | VT_I4;
    byRefNumber.plVal = &number;

    for (VARIANT* v : {&byRefString, &byRefUnknown, &byRefNumber}) {
        EXPECT_EQ(VariantClear(v), S_OK);
        EXPECT_EQ(v->vt, VT_EMPTY);
    }
    EXPECT_EQ(std::u16string_view(owned), u"still mine");
    EXPECT_EQ(object.refs(), 1u);
    SysFreeString(owned);
}

// SafeArrayAccessData locks the array. The first clear must refuse with DISP_E_ARRAYISLOCKED and
// leave vt and parray as they were, so the caller can still unlock the array. After the unlock,
// the same clear succeeds.
TEST(Variant, ClearRefusesALockedArrayAndKeepsIt)
{
    VARIANT v;
    v.vt = VT_ARRAY | VT_R8;
    v.parray = SafeArrayCreateVector(VT_R8, 0, 2);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_R8);
    ASSERT_NE(v.parray, nullptr);
    EXPECT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

// Each code here must be rejected with DISP_E_BADVARTYPE and leave vt untouched. byref is set to
// null so the union holds a defined value in every case.
TEST(Variant, ClearRefusesTypeCodesThatAreNoVariantTypes)
{
    const VARTYPE invalid[] = {
        15,      // unassigned
        VT_VOID, // only for type descriptions
        VT_PTR,
        VT_LPWSTR,
        VT_ILLEGAL,
        VT_VECTOR | VT_I4, // PROPVARIANT only
        VT_RESERVED | VT_I4,
        VT_BYREF | VT_EMPTY, // no reference to nothing
        VT_ARRAY | VT_NULL,
    };
    for (VARTYPE vt : invalid) {
        SCOPED_TRACE(vt);
        VARIANT v;
        v.vt = vt;
        v.byref = nullptr;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
        EXPECT_EQ(v.vt, vt);
    }
}

// SysAllocStringLen with length 3 keeps the embedded NUL. A copy that stopped at the first NUL
// would have length 1 and fail the comparison, which uses SysStringLen.
TEST(Variant, CopyDuplicatesOwnedValues)
{
    corvane::test::CountedObject object;

    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocStringLen(u"a\0b", 3);
    VARIANT textCopy;
    VariantInit(&textCopy);
    ASSERT_EQ(VariantCopy(&textCopy, &text), S_OK);
    EXPECT_EQ(textCopy.vt, VT_BSTR);
    EXPECT_NE(textCopy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string_view(textCopy.bstrVal, SysStringLen(textCopy.bstrVal)),
              std::u16string_view(u"a\0b", 3));

    VARIANT unknown;
    unknown.vt = VT_UNKNOWN;
    object.AddRef();
    unknown.punkVal = &object;
    VARIANT unknownCopy;
    VariantInit(&unknownCopy);
    ASSERT_EQ(VariantCopy(&unknownCopy, &unknown), S_OK);
    // The count starts at 1, the AddRef above makes 2, and the copy must add its own reference for
    // 3.
    EXPECT_EQ(object.refs(), 3u);

    VARIANT doubles;
    doubles.vt = VT_ARRAY | VT_R8;
    doubles.parray = SafeArrayCreateVector(VT_R8, 0, 2);
    // Index 1 is written, not 0, so a copy that carried over only the first element would not
    // pass.
    static_cast<double*>(doubles.parray->pvData)[1] = 7.25;
    VARIANT doublesCopy;
    VariantInit(&doublesCopy);
    ASSERT_EQ(VariantCopy(&doublesCopy, &doubles), S_OK);
    EXPECT_NE(doublesCopy.parray, doubles.parray);
    EXPECT_EQ(static_cast<double*>(doublesCopy.parray->pvData)[1], 7.25);

    // Copying over an owning destination releases what it held first.
    ASSERT_EQ(VariantCopy(&textCopy, &unknown), S_OK);
    // textCopy held a BSTR, which is freed first. The object gains the copy's reference, so the
    // count goes from 3 to 4.
    EXPECT_EQ(object.refs(), 4u);

    for (VARIANT* v : {&text, &unknown, &unknownCopy, &doubles, &doublesCopy, &textCopy})
        EXPECT_EQ(VariantClear(v), S_OK);
    // Clearing unknown, unknownCopy and textCopy releases three references, taking 4 back to 1.
    // The BSTR and array variants release their own allocations.
    EXPECT_EQ(object.refs(), 1u);
}

// A by-reference copy copies the pointer, so copy points at the same double as byRef. Neither
// variant owns that double.
TEST(Variant, CopyOfAReferenceSharesTheTarget)
{
    double value = 1.0;
    VARIANT byRef;
    byRef.vt = VT_BYREF | VT_R8;
    byRef.pdblVal = &value;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &byRef), S_OK);
    EXPECT_EQ(copy.pdblVal, &value);
}

} // namespace
