// The scriptable test reader serves what other tests rely on: VARIANTs of
// every kind with the right ownership, mass lists in sound and faulty forms,
// scripted failures exactly where asked, and replayed vendor dumps value for
// value.

#include "platform/bstr.h"
#include "platform/variant.h"
#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

class TestReaderServes : public testing::Test {
protected:
    // Sets the range before creating the object. The tests script scans after creation and still
    // see them, so the reader reads its script at call time.
    TestReaderServes()
    {
        reader.setRange(1, 10);
        object = reader.createInstance();
    }
    // Clears the thread's error info before counting, so that an error object left there by a
    // failing call is not counted as outstanding.
    void TearDown() override
    {
        object.reset();
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(reader.outstandingReferences(), 0);
    }

    // The BSTR made from the label lives until the call has returned.
    HRESULT trailer(LONG scan, const char* label, VARIANT* value)
    {
        const BstrFromUtf8 text = ScopedBstr::fromUtf8(label);
        return object->GetTrailerExtraValueForScanNum(scan, text.bstr.get(), value);
    }

    // Starts with values a call would not produce, E_FAIL and -7, so a field the reader never
    // wrote can be told apart from a real 0.
    struct MassList {
        HRESULT result = E_FAIL;
        LONG scan = 0;
        double peakWidth = 0.0;
        ScopedVariant values;
        ScopedVariant flags;
        LONG arraySize = -7;
    };
    // Copies the scan in first because the call may overwrite it. The filter is an empty BSTR,
    // freed after the call.
    void massList(LONG scan, MassList& out)
    {
        out.scan = scan;
        BSTR filter = SysAllocString(OLESTR(""));
        out.result =
            object->GetMassListFromScanNum(&out.scan, filter, 0, 0, 0, 0, &out.peakWidth,
                                           out.values.get(), out.flags.get(), &out.arraySize);
        SysFreeString(filter);
    }

    TestReader reader;
    ComPtr<IXRawfileEx> object;
};

// --- Trailer values

TEST_F(TestReaderServes, ScalarTrailerValuesWithTheirTypes)
{
    ScriptedScan& scan = reader.scan(3);
    scan.setTrailer("I1:", VariantValue::i1(-1))
        .setTrailer("UI4:", VariantValue::ui4(4294967295u))
        .setTrailer("R4:", VariantValue::r4(445.12f))
        .setTrailer("BOOL:", VariantValue::boolean(true))
        .setTrailer("INT:", VariantValue::int32(-5))
        .setTrailer("DATE:", VariantValue::raw(VT_DATE, 0x4000000000000000u));
    ScopedVariant i1, ui4, r4, flag, integer, date;
    ASSERT_EQ(trailer(3, "I1:", i1.get()), S_OK);
    ASSERT_EQ(trailer(3, "UI4:", ui4.get()), S_OK);
    ASSERT_EQ(trailer(3, "R4:", r4.get()), S_OK);
    ASSERT_EQ(trailer(3, "BOOL:", flag.get()), S_OK);
    ASSERT_EQ(trailer(3, "INT:", integer.get()), S_OK);
    ASSERT_EQ(trailer(3, "DATE:", date.get()), S_OK);
    EXPECT_EQ(i1->vt, VT_I1);
    EXPECT_EQ(i1->cVal, -1);
    EXPECT_EQ(ui4->vt, VT_UI4);
    EXPECT_EQ(ui4->ulVal, 4294967295u);
    EXPECT_EQ(r4->vt, VT_R4);
    EXPECT_EQ(r4->fltVal, 445.12f);
    EXPECT_EQ(flag->vt, VT_BOOL);
    // VARIANT_TRUE is -1, so true must be served as -1, not as 1.
    EXPECT_EQ(flag->boolVal, -1);
    EXPECT_EQ(integer->vt, VT_INT);
    EXPECT_EQ(integer->intVal, -5);
    EXPECT_EQ(date->vt, VT_DATE);
    EXPECT_EQ(date->date, 2.0);
}

// Each call hands out a BSTR of its own, which the caller frees.
TEST_F(TestReaderServes, AStringTrailerValueAsAFreshBstrPerCall)
{
    reader.scan(3).setTrailer("AGC:", VariantValue::bstr("Predicted"));
    ScopedVariant first, second;
    ASSERT_EQ(trailer(3, "AGC:", first.get()), S_OK);
    ASSERT_EQ(trailer(3, "AGC:", second.get()), S_OK);
    ASSERT_EQ(first->vt, VT_BSTR);
    ASSERT_EQ(second->vt, VT_BSTR);
    // Two different pointers show that each call allocated its own string, and the count of 2
    // confirms it. ScopedVariant frees both.
    EXPECT_NE(first->bstrVal, second->bstrVal);
    EXPECT_EQ(utf8FromBstr(first->bstrVal), "Predicted");
    EXPECT_EQ(reader.bstrsHandedOut(), 2);
}

// A by-reference value points at storage the reader keeps: the caller must
// not free it, and it stays the same across calls.
TEST_F(TestReaderServes, AByReferenceTrailerValuePointsIntoTheScript)
{
    reader.scan(3).setTrailer("Charge State:", VariantValue::byRef(VariantValue::i4(2)));
    // Plain VARIANTs that are never cleared, because the referenced value belongs to the reader.
    VARIANT first, second;
    VariantInit(&first);
    VariantInit(&second);
    ASSERT_EQ(trailer(3, "Charge State:", &first), S_OK);
    ASSERT_EQ(trailer(3, "Charge State:", &second), S_OK);
    EXPECT_EQ(first.vt, VT_BYREF | VT_I4);
    ASSERT_NE(first.plVal, nullptr);
    EXPECT_EQ(*first.plVal, 2);
    // The same address on both calls shows the value is not copied per call.
    EXPECT_EQ(first.plVal, second.plVal);
}

TEST_F(TestReaderServes, AMissingLabelLeavesTheVariantAsPassed)
{
    reader.scan(3).setTrailer("Charge State:", VariantValue::i2(2));
    VARIANT value;
    VariantInit(&value);
    // Prefills VT_I4 with 1234 so the test can see the reader left the variant untouched. The call
    // log also records the type the variant held on entry.
    value.vt = VT_I4;
    value.lVal = 1234;
    ASSERT_EQ(trailer(3, "Charge State", &value), S_OK); // no colon: another label
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 1234);
    // The last logged call is this trailer lookup, with the exact label text as sent.
    const ReaderCall call = reader.calls().back();
    EXPECT_EQ(call.text, "Charge State");
    EXPECT_EQ(call.valueTypeOnEntry, VT_I4);
}

// --- Mass lists

TEST_F(TestReaderServes, AMassListAsAnArrayOfTwoRealsPerPoint)
{
    // Three points give an arraySize of 3 and, at two reals per point, six elements, indices 0 to
    // 5.
    reader.scan(4).points = {{100.0, 1.0}, {200.0, 2.0}, {300.0, 3.0}};
    MassList list;
    massList(4, list);
    ASSERT_EQ(list.result, S_OK);
    EXPECT_EQ(list.arraySize, 3);
    EXPECT_EQ(list.scan, 4);
    ASSERT_EQ(list.values->vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(SafeArrayGetDim(list.values->parray), 1u);
    LONG lower = -1, upper = -1;
    SafeArrayGetLBound(list.values->parray, 1, &lower);
    SafeArrayGetUBound(list.values->parray, 1, &upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 5);
    // Flags stay VT_EMPTY unless a scan scripts peakFlagsArray, as scan 5 below does.
    EXPECT_EQ(list.flags->vt, VT_EMPTY);
    EXPECT_EQ(reader.safeArraysHandedOut(), 1);
}

TEST_F(TestReaderServes, AnEmptyMassList)
{
    reader.scan(4).points.clear();
    MassList list;
    massList(4, list);
    ASSERT_EQ(list.result, S_OK);
    // With no points the size is written as 0, replacing the -7 the list started with.
    EXPECT_EQ(list.arraySize, 0);
}

// Scripts one fault per scan. Scan 1 claims 1000 points but holds one, scan 2 gives
// single-precision reals, scan 3 gives a string instead of an array, scan 4 is typed as an array
// with no data to access, and scan 5 writes back its scan, width and flags.
TEST_F(TestReaderServes, FaultyMassListForms)
{
    ScriptedScan& tooShort = reader.scan(1);
    tooShort.points = {{1.0, 2.0}};
    tooShort.massList.arraySize = 1000;
    ScriptedScan& wrongType = reader.scan(2);
    wrongType.points = {{1.0, 2.0}};
    wrongType.massList.arrayType = VT_ARRAY | VT_R4;
    ScriptedScan& notAnArray = reader.scan(3);
    notAnArray.points = {{1.0, 2.0}};
    notAnArray.massList.replacement = VariantValue::bstr("no array");
    ScriptedScan& nullArray = reader.scan(4);
    nullArray.points = {{1.0, 2.0}};
    nullArray.massList.nullArray = true;
    ScriptedScan& writesBack = reader.scan(5);
    writesBack.massList.scanWriteBack = 9;
    writesBack.massList.peakWidthWriteBack = 2.5;
    writesBack.massList.peakFlagsArray = true;

    MassList list1, list2, list3, list4, list5;
    massList(1, list1);
    massList(2, list2);
    massList(3, list3);
    massList(4, list4);
    massList(5, list5);

    EXPECT_EQ(list1.arraySize, 1000);
    ASSERT_EQ(list1.values->vt, VT_ARRAY | VT_R8);
    LONG upper = -1;
    SafeArrayGetUBound(list1.values->parray, 1, &upper);
    EXPECT_EQ(upper, 1); // two reals, far fewer than the size claims

    EXPECT_EQ(list2.values->vt, VT_ARRAY | VT_R4);
    EXPECT_EQ(list3.values->vt, VT_BSTR);
    // The size still counts the one scripted point, even though no array is served.
    EXPECT_EQ(list3.arraySize, 1);

    ASSERT_EQ(list4.values->vt, VT_ARRAY | VT_R8);
    void* data = nullptr;
    EXPECT_TRUE(FAILED(SafeArrayAccessData(list4.values->parray, &data)));

    EXPECT_EQ(list5.scan, 9);
    EXPECT_EQ(list5.peakWidth, 2.5);
    EXPECT_EQ(list5.flags->vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(reader.safeArraysHandedOut(), 4);
}

// --- Failures and their placement

TEST_F(TestReaderServes, FailuresStrikeOnlyWhereScripted)
{
    // failAt strikes a given scan number on every call, while failOnCall strikes only the third
    // call of the operation, whatever its scan. The expectations below show both.
    reader.failAt(ReaderOp::RTFromScanNum, 2, Failure::withInfo(E_FAIL, "scan 2"));
    reader.failOnCall(ReaderOp::GetMSOrderForScanNum, 3, Failure::withoutInfo(E_UNEXPECTED));
    double minutes = 0.0;
    LONG order = 0;
    EXPECT_EQ(object->RTFromScanNum(1, &minutes), S_OK);
    EXPECT_EQ(object->RTFromScanNum(2, &minutes), E_FAIL);
    EXPECT_EQ(object->RTFromScanNum(3, &minutes), S_OK);
    EXPECT_EQ(object->GetMSOrderForScanNum(1, &order), S_OK);
    EXPECT_EQ(object->GetMSOrderForScanNum(1, &order), S_OK);
    // Same arguments as the two calls before it. Only the call count differs, and the fourth call
    // succeeds again.
    EXPECT_EQ(object->GetMSOrderForScanNum(1, &order), E_UNEXPECTED);
    EXPECT_EQ(object->GetMSOrderForScanNum(1, &order), S_OK);
}

// A scan the run does not hold, and a reaction a scan does not have, fail as
// the native reader fails them: with an error object saying why.
TEST_F(TestReaderServes, UnknownScansAndMissingReactionsFailWithAnErrorObject)
{
    reader.scan(2) = ScriptedScan::ms2(400.0);
    double minutes = 0.0, mass = 0.0;
    LONG activation = 0;
    // Scan 11 lies outside the fixture's range 1..10, so the call fails with E_INVALIDARG and sets
    // an error object on the thread.
    EXPECT_EQ(object->RTFromScanNum(11, &minutes), E_INVALIDARG);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    // adopt takes over the reference GetErrorInfo handed out without adding one, so TearDown's
    // count still balances.
    const auto owned = ComPtr<IErrorInfo>::adopt(info);
    ScopedBstr description;
    owned->GetDescription(description.put());
    EXPECT_EQ(utf8FromBstr(description.get()), "scan 11 is outside the run 1..10");

    EXPECT_EQ(object->GetPrecursorMassForScanNum(2, 2, &mass), S_OK);
    EXPECT_EQ(mass, 400.0);
    // Scan 1 was never scripted with a reaction, so the call fails. The next line fails too,
    // because scan 2 has no third reaction.
    EXPECT_EQ(object->GetPrecursorMassForScanNum(1, 2, &mass), E_FAIL);
    EXPECT_EQ(object->GetActivationTypeForScanNum(2, 3, &activation), E_FAIL);
}

// Runs are looked up by the opened path. After Close, or after a refused open, answers fall back
// to the fixture's run 1..10.
TEST_F(TestReaderServes, EachOpenedPathItsOwnRun)
{
    reader.run("/data/a.RAW").firstScan = 5;
    reader.run("/data/a.RAW").lastScan = 6;
    reader.setOpenResult("/data/refused.RAW", 1);
    LONG last = 0;
    const auto open = [&](const char* path) {
        const BstrFromUtf8 text = ScopedBstr::fromUtf8(path);
        return object->Open(text.bstr.get());
    };
    ASSERT_EQ(open("/data/a.RAW"), S_OK);
    object->GetLastSpectrumNumber(&last);
    EXPECT_EQ(last, 6);
    object->Close();
    object->GetLastSpectrumNumber(&last);
    EXPECT_EQ(last, 10);
    EXPECT_EQ(open("/data/refused.RAW"), 1);
    object->GetLastSpectrumNumber(&last);
    EXPECT_EQ(last, 10);
}

// --- Replay of the vendor dumps

TEST(TestReaderReplay, ServesTheDumpOfSmall2)
{
    // A null run means the dump is absent, and the test is skipped instead of failed.
    const RunScript* run = replayedRun("small2");
    if (!run)
        GTEST_SKIP() << "vendor dump small2 not found under " << sharedDir();
    EXPECT_EQ(run->firstScan, 1);
    EXPECT_EQ(run->lastScan, 95);
    ASSERT_EQ(run->scans.size(), 95u);

    // Scan 2 of small2, values as the dump prints them.
    const ScriptedScan* scan = run->findScan(2);
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->msOrder, 2);
    // Exact equality: parsing the dump's printed digits must yield the very double written here.
    EXPECT_EQ(scan->retentionTime, 10.019645);
    EXPECT_EQ(scan->profile, 0);
    ASSERT_EQ(scan->reactions.size(), 1u);
    EXPECT_EQ(scan->reactions[0].precursorMass, 398.5411071777344);
    EXPECT_EQ(scan->reactions[0].activationType, 0);
    ASSERT_EQ(scan->points.size(), 196u);
    EXPECT_EQ(scan->points[0].mz, 116.02642059326172);
    EXPECT_EQ(scan->points[0].intensity, 12.133296966552734);
    EXPECT_EQ(run->findScan(1)->profile, 1);

    // Pairs each label with its expected type and a check on the matching union member.
    struct Expected {
        const char* label;
        VARTYPE type;
        std::function<bool(const VARIANT&)> holds;
    };
    const Expected trailer[] = {
        {"AGC:", VT_BSTR, [](const VARIANT& v) { return utf8FromBstr(v.bstrVal) == "Predicted"; }},
        {"Micro Scan Count:", VT_I2, [](const VARIANT& v) { return v.iVal == 1; }},
        {"Ion Injection Time (ms):", VT_R4, [](const VARIANT& v) { return v.fltVal == 50.0f; }},
        {"Reagent Ion AGC:", VT_BOOL, [](const VARIANT& v) { return v.boolVal == -1; }},
        {"Scan Segment:", VT_I1, [](const VARIANT& v) { return v.cVal == 1; }},
        {"Elapsed Scan Time (sec):", VT_R4, [](const VARIANT& v) { return v.fltVal == 0.1271f; }},
        {"Average Scan by Inst:", VT_BOOL, [](const VARIANT& v) { return v.boolVal == 0; }},
        {"Charge State:", VT_I2, [](const VARIANT& v) { return v.iVal == 3; }},
        {"Monoisotopic M/Z:", VT_R8,
         [](const VARIANT& v) { return v.dblVal == 398.5411071777344; }},
        {"FT Analyzer Settings:", VT_BSTR,
         [](const VARIANT& v) { return SysStringLen(v.bstrVal) == 0; }},
        {"FT Resolution:", VT_UI4, [](const VARIANT& v) { return v.ulVal == 0; }},
    };
    for (const Expected& expected : trailer) {
        const VariantValue* value = scan->findTrailer(expected.label);
        ASSERT_NE(value, nullptr) << expected.label;
        ScopedVariant served;
        // Copies into a ScopedVariant, so a served BSTR is freed at the end of each iteration.
        ASSERT_EQ(value->copyTo(served.get()), S_OK);
        EXPECT_EQ(served->vt, expected.type) << expected.label;
        EXPECT_TRUE(expected.holds(*served)) << expected.label << ": " << value->describe();
    }
}

// The other field types: LONG as VT_I4, and a NULL field (a section heading
// in the trailer) as VT_EMPTY.
TEST(TestReaderReplay, ServesLongAndEmptyFieldsOfSample)
{
    const RunScript* run = replayedRun("sample");
    if (!run)
        GTEST_SKIP() << "vendor dump sample not found under " << sharedDir();
    const ScriptedScan* scan = run->findScan(1);
    ASSERT_NE(scan, nullptr);
    const VariantValue* resolution = scan->findTrailer("FT Resolution:");
    ASSERT_NE(resolution, nullptr);
    ScopedVariant served;
    ASSERT_EQ(resolution->copyTo(served.get()), S_OK);
    EXPECT_EQ(served->vt, VT_I4);
    EXPECT_EQ(served->lVal, 120000);
    // The heading label keeps the trailing colon, like every other label.
    const VariantValue* heading = scan->findTrailer("=== Mass Calibration: ===:");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->type(), VT_EMPTY);
}

// Every sample's dump turns into a run, with one scripted scan per scan.
TEST(TestReaderReplay, EveryDumpReplays)
{
    int found = 0;
    for (const Sample& sample : allSamples()) {
        const RunScript* run = replayedRun(sample.oracleStem);
        if (!run)
            continue;
        ++found;
        // One scripted scan per number with no gaps: small2, running 1..95, gives 95.
        EXPECT_EQ(run->scans.size(), static_cast<std::size_t>(run->lastScan - run->firstScan + 1))
            << sample.oracleStem;
    }
    // Skips only when no dump was found at all. A single missing dump is passed over above.
    if (found == 0)
        GTEST_SKIP() << "no vendor dumps under " << sharedDir();
}

} // namespace
} // namespace corvane::test
