// The vendor interface is a binary contract: each operation must sit at its
// documented position in the function table, whatever the C++ declaration
// looks like. Calling through the raw table at the documented index and
// seeing the right operation arrive proves both sides agree.

#include "platform/variant.h"
#include "platform/xrawfile.h"

#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::ReaderCall;
using test::ReaderOp;
using test::TestReader;

// Calls function-table entry `slot` of `object` as a COM method with the
// given arguments (the object pointer goes first, as COM passes it).
template <class... Args>
HRESULT callSlot(IXRawfileEx* object, int slot, Args... args)
{
    using Method = HRESULT(STDMETHODCALLTYPE*)(IXRawfileEx*, Args...);
    // The first pointer in a COM object points at its function table. Indexing that table at slot
    // skips whatever the C++ declaration says.
    void** table = *reinterpret_cast<void***>(object);
    // Argument types are deduced from the call, so the cases write LONG{0} and not 0, to pass the
    // width the vendor method expects.
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

struct SlotCase {
    const char* name;
    int slot; // the documented position, written out
    ReaderOp op;
    // Takes the slot as a parameter, so each lambda reaches its operation only through the
    // written-out index, never through a named method.
    std::function<HRESULT(IXRawfileEx*, int)> call;
};

// Returns a new BSTR for each call. The caller keeps ownership and frees it after the call, as COM
// does for input strings.
BSTR testText()
{
    return SysAllocString(OLESTR("x"));
}

const std::vector<SlotCase>& slotCases()
{
    static const std::vector<SlotCase> cases = {
        {"Open", 7, ReaderOp::Open,
         [](IXRawfileEx* p, int slot) {
             BSTR path = testText();
             const HRESULT hr = callSlot(p, slot, path);
             SysFreeString(path);
             return hr;
         }},
        {"Close", 8, ReaderOp::Close, [](IXRawfileEx* p, int slot) { return callSlot(p, slot); }},
        {"SetCurrentController", 40, ReaderOp::SetCurrentController,
         [](IXRawfileEx* p, int slot) { return callSlot(p, slot, LONG{0}, LONG{1}); }},
        {"GetFirstSpectrumNumber", 55, ReaderOp::GetFirstSpectrumNumber,
         [](IXRawfileEx* p, int slot) {
             LONG first = 0;
             return callSlot(p, slot, &first);
         }},
        {"GetLastSpectrumNumber", 56, ReaderOp::GetLastSpectrumNumber,
         [](IXRawfileEx* p, int slot) {
             LONG last = 0;
             return callSlot(p, slot, &last);
         }},
        {"RTFromScanNum", 76, ReaderOp::RTFromScanNum,
         [](IXRawfileEx* p, int slot) {
             double minutes = 0;
             return callSlot(p, slot, LONG{1}, &minutes);
         }},
        {"GetMassListFromScanNum", 79, ReaderOp::GetMassListFromScanNum,
         [](IXRawfileEx* p, int slot) {
             // The scan is passed by pointer because this operation can write a scan number back
             // (see scanWriteBack in the test reader's tests).
             LONG scan = 1;
             BSTR filter = testText();
             double width = 0;
             // ScopedVariant clears whatever the reader writes into list and flags when the lambda
             // returns.
             ScopedVariant list, flags;
             LONG size = 0;
             const HRESULT hr = callSlot(p, slot, &scan, filter, LONG{0}, LONG{0}, LONG{0}, LONG{0},
                                         &width, list.get(), flags.get(), &size);
             SysFreeString(filter);
             return hr;
         }},
        {"IsProfileScanForScanNum", 83, ReaderOp::IsProfileScanForScanNum,
         [](IXRawfileEx* p, int slot) {
             LONG profile = 0;
             return callSlot(p, slot, LONG{1}, &profile);
         }},
        {"GetTrailerExtraValueForScanNum", 96, ReaderOp::GetTrailerExtraValueForScanNum,
         [](IXRawfileEx* p, int slot) {
             BSTR label = testText();
             ScopedVariant value;
             const HRESULT hr = callSlot(p, slot, LONG{1}, label, value.get());
             SysFreeString(label);
             return hr;
         }},
        {"GetActivationTypeForScanNum", 140, ReaderOp::GetActivationTypeForScanNum,
         [](IXRawfileEx* p, int slot) {
             LONG activation = 0;
             return callSlot(p, slot, LONG{1}, LONG{2}, &activation);
         }},
        {"GetMSOrderForScanNum", 143, ReaderOp::GetMSOrderForScanNum,
         [](IXRawfileEx* p, int slot) {
             LONG order = 0;
             return callSlot(p, slot, LONG{1}, &order);
         }},
        {"GetPrecursorMassForScanNum", 144, ReaderOp::GetPrecursorMassForScanNum,
         [](IXRawfileEx* p, int slot) {
             double mass = 0;
             return callSlot(p, slot, LONG{1}, LONG{2}, &mass);
         }},
    };
    return cases;
}

void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name << " at " << c.slot;
}

class EachSlot : public testing::TestWithParam<SlotCase> {};

TEST_P(EachSlot, CallsItsOperation)
{
    TestReader reader;
    reader.setRange(1, 1);
    // Scan 1 is scripted as MS2, so the calls taking a scan and a reaction with (1, 2) succeed.
    // The test reader fails them on a scan without that reaction.
    reader.scan(1) = test::ScriptedScan::ms2(500.0);
    {
        // The object is released at the end of this scope, before the log and the outstanding
        // references are checked.
        const ComPtr<IXRawfileEx> object = reader.createInstance();
        ASSERT_TRUE(object);
        EXPECT_EQ(GetParam().call(object.get(), GetParam().slot), S_OK);
    }
    const std::vector<ReaderCall> calls = reader.calls();
    // Exactly one call is logged, so creating and releasing the object log nothing, and the slot
    // reached a single operation.
    ASSERT_EQ(calls.size(), 1u) << reader.callLog();
    EXPECT_EQ(calls[0].op, GetParam().op);
    // Zero means every reference the object handed out during the call was given back.
    EXPECT_EQ(reader.outstandingReferences(), 0);
}

INSTANTIATE_TEST_SUITE_P(Vendor, EachSlot, testing::ValuesIn(slotCases()),
                         [](const testing::TestParamInfo<SlotCase>& info) {
                             // Appends the slot, such as Open_7, so a failing name already shows
                             // the index under test.
                             return std::string(info.param.name) + "_"
                                 + std::to_string(info.param.slot);
                         });

// The positions between the used ones are placeholders; a component built on
// the interface answers E_NOTIMPL there and nothing else happens.
TEST(Slots, PlaceholdersAnswerNotImplemented)
{
    TestReader reader;
    const ComPtr<IXRawfileEx> object = reader.createInstance();
    ASSERT_TRUE(object);
    // Probes the entries right beside the used ones, such as 9 after Close at 8 and 39 and 41
    // around 40, where a table shifted by one would show.
    for (const int slot :
         {9, 39, 41, 54, 57, 75, 77, 78, 80, 82, 84, 95, 97, 119, 120, 139, 141, 142})
        EXPECT_EQ(callSlot(object.get(), slot), E_NOTIMPL) << "slot " << slot;
    // None of the placeholder calls reached the reader's operations.
    EXPECT_TRUE(reader.calls().empty());
}

} // namespace
} // namespace corvane
