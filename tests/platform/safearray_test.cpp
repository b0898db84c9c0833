// SAFEARRAY creation, bounds, locking and destruction.

#include "platform/com.h"
#include "tests/platform/testobjects.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Pairs each element type with the byte size the array must report for it. Pointer-sized types use
// sizeof, so the expected sizes follow the pointer width of the build.
struct ElementType {
    VARTYPE vt;
    ULONG size;
};

// Every type in this table must be accepted by SafeArrayCreateVector. Each row is checked against
// both SafeArrayGetElemsize and the raw cbElements field, so the function and the field must
// agree.
const ElementType elementTypes[] = {
    {VT_R8, 8},
    {VT_R4, 4},
    {VT_I4, 4},
    {VT_I2, 2},
    {VT_UI1, 1},
    {VT_I1, 1},
    {VT_UI4, 4},
    {VT_BOOL, 2},
    {VT_I8, 8},
    {VT_UI2, 2},
    {VT_INT, 4},
    {VT_UINT, 4},
    {VT_ERROR, 4},
    {VT_DATE, 8},
    {VT_CY, 8},
    {VT_BSTR, sizeof(BSTR)},
    {VT_VARIANT, sizeof(VARIANT)},
    {VT_UNKNOWN, sizeof(void*)},
    {VT_DISPATCH, sizeof(void*)},
    {VT_DECIMAL, sizeof(DECIMAL)},
};

TEST(SafeArray, VectorOfEachTypeKnowsItsTypeSizeAndBounds)
{
    for (const ElementType& t : elementTypes) {
        SCOPED_TRACE(t.vt);
        // A lower bound of -2 with 5 elements gives indices -2..2. The upper bound is lLbound +
        // cElements - 1 = -2 + 5 - 1 = 2, which the checks below expect.
        SAFEARRAY* psa = SafeArrayCreateVector(t.vt, -2, 5);
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(SafeArrayGetDim(psa), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(psa), t.size);
        EXPECT_EQ(psa->cbElements, t.size);
        // A new array must start unlocked; a nonzero count here would make the closing
        // SafeArrayDestroy fail with DISP_E_ARRAYISLOCKED.
        EXPECT_EQ(psa->cLocks, 0u);
        EXPECT_NE(psa->pvData, nullptr);
        // Set to VT_EMPTY first, so a call that wrote nothing would not match any row's type.
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
        EXPECT_EQ(vt, t.vt);
        LONG lower = 0;
        LONG upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, -2);
        EXPECT_EQ(upper, 2);
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

TEST(SafeArray, TypesWithoutArrayFormAreRefused)
{
    // Mixes named types with raw numbers and a VT_BYREF combination; every one must make creation
    // return null instead of an array.
    const VARTYPE refused[] = {VT_EMPTY, VT_NULL, VT_VOID,          VT_RECORD,
                               VT_LPSTR, 15,      VT_BYREF | VT_I4, 0x7FF};
    for (VARTYPE vt : refused) {
        SCOPED_TRACE(vt);
        EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr);
    }
}

TEST(SafeArray, EmptyVectorHasUpperBoundBelowLowerBound)
{
    // With zero elements the upper bound is 0 + 0 - 1 = -1, one below the lower bound, rather than
    // an error.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 0);
    ASSERT_NE(psa, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, DimensionsCountFromOneLeftmostFirstAndAreStoredReversed)
{
    // SAFEARRAYBOUND is {cElements, lLbound}, so {3, 1} is three elements from 1 and {4, 10} is
    // four elements from 10, given leftmost dimension first.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}}; // [1..3][10..13]
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    // oleaut32's layout: rgsabound[0] is the rightmost dimension.
    EXPECT_EQ(psa->rgsabound[0].cElements, 4u);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
    EXPECT_EQ(psa->rgsabound[1].cElements, 3u);

    struct Bound {
        UINT dim;
        HRESULT hr;
        LONG lower;
        LONG upper;
    };
    // Dimension numbers run from 1 to the dimension count, so 0 and 3 must fail for both bounds.
    // Dimension 2 spans 10..13 because 10 + 4 - 1 = 13.
    const Bound expected[] = {
        {1, S_OK, 1, 3}, {2, S_OK, 10, 13}, {0, DISP_E_BADINDEX, 0, 0}, {3, DISP_E_BADINDEX, 0, 0}};
    for (const Bound& b : expected) {
        SCOPED_TRACE(b.dim);
        LONG lower = 0;
        LONG upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa, b.dim, &lower), b.hr);
        EXPECT_EQ(SafeArrayGetUBound(psa, b.dim, &upper), b.hr);
        // Outputs are compared only on success, because on DISP_E_BADINDEX the test promises
        // nothing about them.
        if (b.hr == S_OK) {
            EXPECT_EQ(lower, b.lower);
            EXPECT_EQ(upper, b.upper);
        }
    }

    // The leftmost index varies fastest in memory.
    auto* data = static_cast<char*>(psa->pvData);
    struct Cell {
        LONG i;
        LONG j;
        std::ptrdiff_t element;
    };
    // The element offset is (i - 1) + (j - 10) * 3. For example, {3, 13} gives 2 + 3 * 3 = 11; {1,
    // 11} gives 0 + 1 * 3 = 3.
    for (const Cell& c :
         {Cell{1, 10, 0}, Cell{2, 10, 1}, Cell{3, 10, 2}, Cell{1, 11, 3}, Cell{3, 13, 11}}) {
        LONG indices[2] = {c.i, c.j};
        void* cell = nullptr;
        ASSERT_EQ(SafeArrayPtrOfIndex(psa, indices, &cell), S_OK);
        // The offset is measured in bytes, so the element index is scaled by 4, the VT_I4 element
        // size.
        EXPECT_EQ(static_cast<char*>(cell) - data, c.element * 4);
    }
    // Each cell puts one index just outside its range: i at 0 and 4 lies outside 1..3, and j at 9
    // and 14 lies outside 10..13. Both the pointer lookup and the element read must refuse it.
    for (const Cell& c : {Cell{0, 10, 0}, Cell{4, 10, 0}, Cell{1, 9, 0}, Cell{1, 14, 0}}) {
        LONG indices[2] = {c.i, c.j};
        void* cell = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(psa, indices, &cell), DISP_E_BADINDEX);
        LONG value = 0;
        EXPECT_EQ(SafeArrayGetElement(psa, indices, &value), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockedArrayCannotBeDestroyed)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 4);
    ASSERT_NE(psa, nullptr);
    void* data = nullptr;
    // AccessData takes one lock and hands out pvData itself, not a copy, as the next two checks
    // require.
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    EXPECT_EQ(psa->cLocks, 1u);

    // While the lock is held, all three ways of destroying refuse. This keeps the pointer handed
    // out above valid.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa), DISP_E_ARRAYISLOCKED);
    // Still intact and usable after the refusals.
    static_cast<double*>(data)[3] = 2.5;

    // Lock and AccessData share one counter. It goes 1, 2, 1, 0 as Lock, Unlock and UnaccessData
    // run.
    EXPECT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(psa->cLocks, 0u);
    // Releasing at a count of zero fails with E_UNEXPECTED and leaves the count at 0 instead of
    // wrapping it.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(psa->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockCountIsCapped)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 1);
    ASSERT_NE(psa, nullptr);
    int locks = 0;
    // Counts successful locks until the first refusal. The 0x20000 limit ends the loop even if
    // locking never fails.
    while (SafeArrayLock(psa) == S_OK && locks < 0x20000)
        ++locks;
    EXPECT_EQ(locks, 0xFFFF);
    EXPECT_EQ(SafeArrayLock(psa), E_UNEXPECTED);
    // Gives back every lock taken, since a still-locked array could not be destroyed.
    for (int i = 0; i < locks; ++i)
        SafeArrayUnlock(psa);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, NullArgumentsAreRefusedWithoutCrashing)
{
    void* data = &data;
    // Destroying null succeeds as a no-op, while the other calls below report E_INVALIDARG.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnaccessData(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    // Calls that return a count instead of an HRESULT report 0 for a null array.
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
    LONG bound = 0;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
    // Zero dimensions are refused whether or not a bounds array is passed.
    EXPECT_EQ(SafeArrayCreate(VT_R8, 0, nullptr), nullptr);
    SAFEARRAYBOUND one = {1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_R8, 0, &one), nullptr);
}

TEST(SafeArray, SizesThatOverflowAreRefused)
{
    // 2^16 * 2^16 cells do not fit the 32-bit cell count.
    SAFEARRAYBOUND cells[2] = {{0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, cells), nullptr);
    // 2^29 doubles are 2^32 bytes, one more than 32 bits can count.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x20000000u), nullptr);
    // (2^32 - 1)^2 * 2 cells already exceed 2^64, so the size check must catch the overflow at any
    // integer width, before the element size is applied.
    SAFEARRAYBOUND wide[3] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, wide), nullptr);
}

TEST(SafeArray, DestroyFreesOwnedElements)
{
    // BSTRs (a leak would show under the leak checker) and interfaces.
    SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(strings, nullptr);
    LONG index = 1;
    // PutElement stores its own copy of a BSTR, which is why the caller frees text straight after.
    BSTR text = SysAllocString(u"copied in");
    EXPECT_EQ(SafeArrayPutElement(strings, &index, text), S_OK);
    SysFreeString(text);
    BSTR read = nullptr;
    // GetElement also returns a fresh copy that the caller owns and must free.
    EXPECT_EQ(SafeArrayGetElement(strings, &index, &read), S_OK);
    EXPECT_EQ(std::u16string_view(read), u"copied in");
    SysFreeString(read);
    // Put and Get hold a lock only during the call; a leftover lock would make destroy fail.
    EXPECT_EQ(strings->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(strings), S_OK);

    // CountedObject starts with the one reference held by its scope.
    corvane::test::CountedObject object;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    ASSERT_NE(objects, nullptr);
    for (LONG i = 0; i < 2; ++i)
        EXPECT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&object)), S_OK);
    // Each put adds a reference, so the count is 1 + 2 = 3. Destroy releases both, taking it back
    // to 1.
    EXPECT_EQ(object.refs(), 3u);
    EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
    EXPECT_EQ(object.refs(), 1u);

    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(variants, nullptr);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"inside a variant");
    index = 0;
    // Putting a variant copies it, so VariantClear frees only the caller's string and destroy
    // frees the array's copy.
    EXPECT_EQ(SafeArrayPutElement(variants, &index, &v), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
}

TEST(SafeArray, CopyIsDeep)
{
    // Lower bound 5 with two elements gives indices 5 and 6. Index 6 is slot 1 of pvData, as read
    // below.
    SAFEARRAY* original = SafeArrayCreateVector(VT_BSTR, 5, 2);
    ASSERT_NE(original, nullptr);
    LONG index = 6;
    BSTR text = SysAllocString(u"deep");
    ASSERT_EQ(SafeArrayPutElement(original, &index, text), S_OK);
    SysFreeString(text);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(original, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    LONG lower = 0;
    EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
    EXPECT_EQ(lower, 5);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    const BSTR* a = static_cast<const BSTR*>(original->pvData);
    const BSTR* b = static_cast<const BSTR*>(copy->pvData);
    // Different pointers holding the same text show the copy allocated its own string rather than
    // sharing the original's.
    EXPECT_NE(a[1], b[1]);
    EXPECT_EQ(std::u16string_view(b[1]), u"deep");
    // The unset slot 0 stays null in the copy.
    EXPECT_EQ(b[0], nullptr);
    EXPECT_EQ(SafeArrayDestroy(original), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

} // namespace
