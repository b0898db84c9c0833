// The reader handle: creation from the ProgID, each call's arguments and
// results, and every way a failure becomes a ReaderError.

#include "platform/variant.h"
#include "readerclient/rawreader.h"

#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using test::ErrorInfoSupport;
using test::Failure;
using test::ReaderCall;
using test::ReaderOp;
using test::TestReader;
using test::TestReaderRegistration;

// A scan number inside the scripted run, for every per-scan call.
constexpr LONG scanInRun = 5;

// One wrapper, called with fixed arguments. The interface each operation is
// declared on is written out here (base for positions 7 to 96, derived for
// 140, 143 and 144) rather than taken from the test reader's own table.
struct OperationCase {
    // Used both as the suffix of each generated test name and as what PrintTo shows, so it has to
    // stay a valid test-name part: letters, digits and underscores only.
    const char* name;
    // The operation the test reader must log as the single call, and the one that failAt is aimed
    // at in the failure tests.
    ReaderOp op;
    // Compared with the IID the wrapper passes to InterfaceSupportsErrorInfo, so base operations
    // must ask about IID_IXRawfile and derived ones about IID_IXRawfileEx.
    const IID* declaringIid;
    // Takes the handle by const reference; a failing call is expected to show up only as a thrown
    // ReaderError.
    std::function<void(const RawReader&)> call;
};

// Kept as a named function because the mass-list call needs ten arguments. The ScopedBstr and
// ScopedVariant locals own whatever comes back and release it when the function returns.
void callMassList(const RawReader& reader)
{
    // Passed by pointer because the reader may write a different scan number back, as the
    // mass-list test checks with 6.
    LONG scan = scanInRun;
    const ScopedBstr filter = readerBstr("");
    double peakWidth = 0.0;
    ScopedVariant massList;
    ScopedVariant peakFlags;
    LONG arraySize = 0;
    // The four zeros are, in order, the cutoff type, the cutoff value, the maximum peak count and
    // the centroid flag, as the mass-list test reads them back from the ReaderCall.
    reader.getMassListFromScanNum(&scan, filter.get(), 0, 0, 0, 0, &peakWidth, massList.get(),
                                  peakFlags.get(), &arraySize);
}

// Built once on first use and returned by reference, so both instantiations below draw on the same
// twelve cases: nine declared on the base interface and three on the derived one.
const std::vector<OperationCase>& operationCases()
{
    static const std::vector<OperationCase> cases = {
        {"Open", ReaderOp::Open, &IID_IXRawfile,
         [](const RawReader& r) { r.open(readerBstr("run1.RAW").get()); }},
        {"Close", ReaderOp::Close, &IID_IXRawfile, [](const RawReader& r) { r.close(); }},
        {"SetCurrentController", ReaderOp::SetCurrentController, &IID_IXRawfile,
         [](const RawReader& r) { r.setCurrentController(0, 1); }},
        {"GetFirstSpectrumNumber", ReaderOp::GetFirstSpectrumNumber, &IID_IXRawfile,
         [](const RawReader& r) {
             LONG first = 0;
             r.getFirstSpectrumNumber(&first);
         }},
        {"GetLastSpectrumNumber", ReaderOp::GetLastSpectrumNumber, &IID_IXRawfile,
         [](const RawReader& r) {
             LONG last = 0;
             r.getLastSpectrumNumber(&last);
         }},
        {"RTFromScanNum", ReaderOp::RTFromScanNum, &IID_IXRawfile,
         [](const RawReader& r) {
             double minutes = 0.0;
             // scanInRun lies inside the fixture's range of 1 to 10, so the scripted reader finds
             // the scan.
             r.rtFromScanNum(scanInRun, &minutes);
         }},
        {"GetMassListFromScanNum", ReaderOp::GetMassListFromScanNum, &IID_IXRawfile, callMassList},
        {"IsProfileScanForScanNum", ReaderOp::IsProfileScanForScanNum, &IID_IXRawfile,
         [](const RawReader& r) {
             LONG profile = 0;
             r.isProfileScanForScanNum(scanInRun, &profile);
         }},
        {"GetTrailerExtraValueForScanNum", ReaderOp::GetTrailerExtraValueForScanNum, &IID_IXRawfile,
         [](const RawReader& r) {
             ScopedVariant value;
             // The label is passed as a BSTR; the reader compares the text, and the
             // ValuesPassBothWays test checks that text in the ReaderCall.
             r.getTrailerExtraValueForScanNum(scanInRun, readerBstr("Charge State:").get(),
                                              value.get());
         }},
        {"GetActivationTypeForScanNum", ReaderOp::GetActivationTypeForScanNum, &IID_IXRawfileEx,
         [](const RawReader& r) {
             LONG activation = 0;
             // The middle argument is an MS order, which the reader records in
             // ReaderCall::msOrder.
             r.getActivationTypeForScanNum(scanInRun, 2, &activation);
         }},
        {"GetMSOrderForScanNum", ReaderOp::GetMSOrderForScanNum, &IID_IXRawfileEx,
         [](const RawReader& r) {
             LONG order = 0;
             r.getMSOrderForScanNum(scanInRun, &order);
         }},
        {"GetPrecursorMassForScanNum", ReaderOp::GetPrecursorMassForScanNum, &IID_IXRawfileEx,
         [](const RawReader& r) {
             double mass = 0.0;
             r.getPrecursorMassForScanNum(scanInRun, 2, &mass);
         }},
    };
    return cases;
}

// gtest finds this overload by argument-dependent lookup, so failure messages show the case name
// instead of dumping the struct's bytes, std::function included.
void PrintTo(const OperationCase& c, std::ostream* out)
{
    *out << c.name;
}

// Turns each parameter into a readable test name, for example
// Vendor/EachOperation.ReachesTheReaderOnceWithoutRaising/Open.
std::string operationName(const testing::TestParamInfo<OperationCase>& info)
{
    return info.param.name;
}

// A registered test reader with a run in which every call above succeeds,
// and the check that the code under test gave back every reference.
class RegisteredReader : public testing::Test {
protected:
    // Runs before SetUp, so the scripted run is complete before any test creates a handle.
    RegisteredReader()
    {
        reader.setRange(1, 10);
        reader.scan(scanInRun) = test::ScriptedScan::ms2(445.5, 5);
    }
    void SetUp() override { ASSERT_EQ(registration.result(), S_OK); }
    // SetUp and TearDown bracket every fixture test.
    void TearDown() override
    {
        // An error object nobody took must not reach the next test.
        SetErrorInfo(0, nullptr);
        // By this point every RawReader in the test body is out of scope, so any reference still
        // counted was never released; the call log is printed to help trace which call kept it.
        EXPECT_EQ(reader.outstandingReferences(), 0) << reader.callLog();
        EXPECT_EQ(reader.liveInstances(), 0);
    }

    TestReader reader;
    // Declared after reader so the registration is built from a constructed reader and destroyed
    // before it.
    TestReaderRegistration registration{reader};
};

// --- Creation.

TEST_F(RegisteredReader, CreationFromTheProgIdGivesTheRegisteredReader)
{
    {
        const RawReader raw = RawReader::create();
        ASSERT_FALSE(raw.isNull());
        EXPECT_EQ(raw.progId(), vendorReaderProgId);
        EXPECT_EQ(reader.instancesCreated(), 1);
        EXPECT_EQ(reader.outstandingReferences(), 1);
        // Copying the handle adds a reference to the same component rather than creating a second
        // instance, which is why the count of instances created stays at 1.
        const RawReader copy = raw; // shares the component
        EXPECT_EQ(reader.outstandingReferences(), 2);
        EXPECT_EQ(reader.instancesCreated(), 1);
    }
    // Both handles have left scope, so the last reference is gone and the instance is destroyed.
    EXPECT_EQ(reader.liveInstances(), 0);
}

// A vendor's reader that is registered but cannot be created is a failure:
// Corvane's own reader, registered beside the layer, does not stand in.
TEST_F(RegisteredReader, AFailingClassFactoryLeavesTheHandleEmpty)
{
    // The class factory fails. create() reports this as a null handle with an empty ProgID rather
    // than by throwing.
    reader.setCreationResult(E_OUTOFMEMORY);
    const RawReader raw = RawReader::create();
    EXPECT_TRUE(raw.isNull());
    EXPECT_EQ(raw.progId(), "");
    EXPECT_EQ(reader.instancesCreated(), 0);
}

// Without the vendor's ProgID the reader comes from Corvane's.
TEST(RawReaderCreation, WithoutTheVendorsReaderCorvanesIsCreated)
{
    TestReader corvane;
    // Only Corvane's ProgID is registered here, without the fixture, so the vendor's ProgID has
    // nothing behind it.
    const TestReaderRegistration registration(corvane, corvaneReaderProgId);
    ASSERT_EQ(registration.result(), S_OK);
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());
    EXPECT_EQ(raw.progId(), corvaneReaderProgId);
    EXPECT_EQ(corvane.instancesCreated(), 1);
}

#ifndef _WIN32
// With nothing registered under the ProgID and no server library to load,
// creation fails quietly. (The layer's class table; on Windows the registry
// takes its place, tested in tests/windows.)
TEST(RawReaderCreation, WithoutARegisteredReaderTheHandleIsEmpty)
{
    // An empty directory, so no server library can be found there; create_directories does nothing
    // if it already exists.
    const std::filesystem::path noServers =
        std::filesystem::temp_directory_path() / "corvane-vendor-no-servers";
    std::filesystem::create_directories(noServers);
    ASSERT_EQ(CorvaneSetServerDirectoryForTesting(noServers.string().c_str()), S_OK);
    {
        // The runtime is started only for this scope. Without it create() would return null for
        // another reason, the one tested next.
        ComRuntime runtime;
        EXPECT_TRUE(RawReader::create().isNull());
    }
    // Resets the server directory so later tests look up servers as usual.
    CorvaneSetServerDirectoryForTesting(nullptr);
}
#endif

TEST(RawReaderCreation, BeforeTheRuntimeIsStartedTheHandleIsEmpty)
{
    // No ComRuntime is started in this test, and create() gives back a null handle instead of
    // throwing.
    EXPECT_TRUE(RawReader::create().isNull());
}

// --- Successful calls: arguments arrive in order, results come back.

class EachOperation : public RegisteredReader, public testing::WithParamInterface<OperationCase> {};

TEST_P(EachOperation, ReachesTheReaderOnceWithoutRaising)
{
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());
    ASSERT_NO_THROW(GetParam().call(raw));
    const std::vector<ReaderCall> calls = reader.calls();
    // Exactly one logged call shows that create() itself logs nothing and that the wrapper makes
    // no extra calls.
    ASSERT_EQ(calls.size(), 1u) << reader.callLog();
    EXPECT_EQ(calls[0].op, GetParam().op);
    EXPECT_EQ(calls[0].result, S_OK);
}

TEST_P(EachOperation, ThroughAnEmptyHandleRaisesEPointerWithoutErrorObject)
{
    // A default-constructed handle holds no component.
    const RawReader empty;
    try {
        GetParam().call(empty);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), E_POINTER);
        EXPECT_EQ(error.errorInfo(), nullptr);
        // With no error object the message is only the HRESULT in hex; E_POINTER is 0x80004003.
        EXPECT_EQ(error.message(), "0x80004003");
    }
    EXPECT_TRUE(reader.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Vendor, EachOperation, testing::ValuesIn(operationCases()), operationName);

TEST_F(RegisteredReader, ValuesPassBothWays)
{
    // Scan range 3 to 8 with scan 7 scripted. Its second reaction, (222.75, 4), is the one an MS
    // order of 3 selects.
    reader.setRange(3, 8);
    reader.scan(7).msOrder = 3;
    reader.scan(7).retentionTime = 12.25;
    reader.scan(7).profile = 1;
    reader.scan(7).reactions = {{100.5, 1}, {222.75, 4}};
    reader.scan(7).setTrailer("Charge State:", test::VariantValue::i2(-3));
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());

    raw.setCurrentController(0, 1);
    LONG first = 0, last = 0, order = 0, profile = 0, activation = 0;
    double minutes = 0.0, mass = 0.0;
    raw.getFirstSpectrumNumber(&first);
    raw.getLastSpectrumNumber(&last);
    raw.getMSOrderForScanNum(7, &order);
    raw.rtFromScanNum(7, &minutes);
    raw.isProfileScanForScanNum(7, &profile);
    raw.getActivationTypeForScanNum(7, 3, &activation); // MS order 3: the second reaction
    raw.getPrecursorMassForScanNum(7, 3, &mass);
    ScopedVariant charge;
    raw.getTrailerExtraValueForScanNum(7, readerBstr("Charge State:").get(), charge.get());

    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 8);
    EXPECT_EQ(order, 3);
    EXPECT_EQ(minutes, 12.25);
    EXPECT_EQ(profile, 1);
    EXPECT_EQ(activation, 4);
    EXPECT_EQ(mass, 222.75);
    // The trailer value comes back as a VARIANT with its type kept, here a 16-bit signed integer.
    ASSERT_EQ(charge->vt, VT_I2);
    EXPECT_EQ(charge->iVal, -3);

    const std::vector<ReaderCall> calls = reader.calls();
    // Nine calls: the controller, the first and last scan, then six per-scan calls from index 3
    // on. Index 6 is activation, 7 is precursor mass and 8 is the trailer.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0].controllerType, 0);
    EXPECT_EQ(calls[0].controllerNumber, 1);
    for (std::size_t i = 3; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].scan, 7) << calls[i];
    EXPECT_EQ(calls[6].msOrder, 3);
    EXPECT_EQ(calls[7].msOrder, 3);
    EXPECT_EQ(calls[8].text, "Charge State:");
}

TEST_F(RegisteredReader, MassListArgumentsPassInOrderAndResultsComeBack)
{
    // Two points give arraySize 2 but four doubles, because the array holds mass and intensity
    // pairs back to back.
    reader.scan(scanInRun).points = {{100.25, 7.5}, {101.5, 0.0}};
    // The reader writes back a different scan number and peak width, so the test can tell that the
    // in/out pointers are used in both directions.
    reader.scan(scanInRun).massList.scanWriteBack = 6;
    reader.scan(scanInRun).massList.peakWidthWriteBack = 0.5;
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());

    LONG scan = scanInRun;
    const ScopedBstr filter = readerBstr("ms2");
    // 0.125 goes in and is recorded in call.peakWidth; 0.5 comes out.
    double peakWidth = 0.125;
    ScopedVariant massList, peakFlags;
    LONG arraySize = 0;
    raw.getMassListFromScanNum(&scan, filter.get(), 1, 2, 3, 4, &peakWidth, massList.get(),
                               peakFlags.get(), &arraySize);

    EXPECT_EQ(scan, 6);
    EXPECT_EQ(peakWidth, 0.5);
    EXPECT_EQ(arraySize, 2);
    ASSERT_EQ(massList->vt, VT_ARRAY | VT_R8);
    void* data = nullptr;
    // Access locks the array's data; the matching SafeArrayUnaccessData must follow before the
    // variant is cleared.
    ASSERT_EQ(SafeArrayAccessData(massList->parray, &data), S_OK);
    const double* reals = static_cast<const double*>(data);
    EXPECT_EQ(reals[0], 100.25);
    EXPECT_EQ(reals[1], 7.5);
    EXPECT_EQ(reals[2], 101.5);
    EXPECT_EQ(reals[3], 0.0);
    SafeArrayUnaccessData(massList->parray);
    // The reader leaves the peak-flags variant empty.
    EXPECT_EQ(peakFlags->vt, VT_EMPTY);

    const ReaderCall call = reader.calls().at(0);
    EXPECT_EQ(call.scan, scanInRun);
    EXPECT_EQ(call.text, "ms2");
    EXPECT_EQ(call.cutoffType, 1);
    EXPECT_EQ(call.cutoffValue, 2);
    EXPECT_EQ(call.maxPeaks, 3);
    EXPECT_EQ(call.centroid, 4);
    EXPECT_EQ(call.peakWidth, 0.125);
}

// Open's result is data, not failure: every non-negative value comes back.
TEST_F(RegisteredReader, OpenGivesBackEveryNonNegativeResult)
{
    reader.setOpenResult("refused.RAW", 1);
    // 0x7FFFFFFF is the largest LONG, so no positive result is turned into a failure.
    reader.setOpenResult("odd.RAW", 0x7FFFFFFF);
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());
    // A name with no scripted result opens with 0.
    EXPECT_EQ(raw.open(readerBstr("run1.RAW").get()), 0);
    EXPECT_EQ(raw.open(readerBstr("refused.RAW").get()), 1);
    EXPECT_EQ(raw.open(readerBstr("odd.RAW").get()), 0x7FFFFFFF);
}

// --- Failures.

struct FailureKind {
    const char* name;
    Failure failure;
    // Whether the ReaderError carries the reader's IErrorInfo. Only the first kind keeps one,
    // because the error object is set and the support query answers yes.
    bool errorObjectKept;
    // False only when the interface for support is missing, since the wrapper then never gets to
    // call InterfaceSupportsErrorInfo.
    bool supportAsked; // InterfaceSupportsErrorInfo reached
};

const std::vector<FailureKind>& failureKinds()
{
    // Five kinds. The error object is dropped when support answers false, when the support
    // interface is missing, or when GetErrorInfo finds nothing.
    static const std::vector<FailureKind> kinds = {
        {"ErrorObjectSupported", Failure::withInfo(E_INVALIDARG, "scan 5: index entry damaged"),
         true, true},
        {"SupportAnswersFalse",
         Failure::withInfo(E_FAIL, "must not be taken", ErrorInfoSupport::NotSupported), false,
         true},
        {"NoSupportInterface",
         Failure::withInfo(E_FAIL, "must not be taken", ErrorInfoSupport::NoInterface), false,
         false},
        {"GetErrorInfoFindsNothing", Failure::withoutInfo(static_cast<HRESULT>(0x80041234)), false,
         true},
        {"UnexpectedWithoutSupport",
         Failure::withoutInfo(E_UNEXPECTED, ErrorInfoSupport::NotSupported), false, true},
    };
    return kinds;
}

void PrintTo(const FailureKind& kind, std::ostream* out)
{
    *out << kind.name;
}

// Combined with the operations below, this gives 12 × 5 = 60 test instances.
class EachOperationFailing
    : public RegisteredReader,
      public testing::WithParamInterface<std::tuple<OperationCase, FailureKind>> {};

TEST_P(EachOperationFailing, RaisesReaderErrorByTheErrorInfoRule)
{
    const auto& [operation, kind] = GetParam();
    reader.failAt(operation.op, kind.failure);
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());
    try {
        operation.call(raw);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), kind.failure.result);
        if (kind.errorObjectKept) {
            ASSERT_NE(error.errorInfo(), nullptr);
            EXPECT_EQ(error.description(), *kind.failure.description);
            // The hex prefix is written out because the only kind that keeps an error object fails
            // with E_INVALIDARG, which prints as 0x80070057.
            EXPECT_EQ(error.message(), "0x80070057: " + *kind.failure.description);
        } else {
            EXPECT_EQ(error.errorInfo(), nullptr);
            EXPECT_EQ(error.description(), "");
        }
        // what() must return the same text as message().
        EXPECT_STREQ(error.what(), error.message().c_str());
    }
    // Records the IID of each InterfaceSupportsErrorInfo call, so the test also checks that the
    // question went to the interface that declares the operation.
    const std::vector<IID> asked = reader.errorInfoQueries();
    if (kind.supportAsked) {
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0] == *operation.declaringIid);
    } else {
        EXPECT_TRUE(asked.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Vendor, EachOperationFailing,
    testing::Combine(testing::ValuesIn(operationCases()), testing::ValuesIn(failureKinds())),
    [](const testing::TestParamInfo<std::tuple<OperationCase, FailureKind>>& info) {
        // Builds names such as Open_ErrorObjectSupported.
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// A reader that answers S_FALSE leaves its error object on the thread. The
// next failure, whose reader sets none, must not pick that one up.
TEST_F(RegisteredReader, AnEarlierErrorObjectIsNeverAttachedToALaterFailure)
{
    // The first call fails with an error object that support disowns, leaving it on the thread.
    // The second call fails without setting one.
    reader.failOnCall(ReaderOp::RTFromScanNum, 1,
                      Failure::withInfo(E_FAIL, "first failure", ErrorInfoSupport::NotSupported));
    reader.failOnCall(ReaderOp::RTFromScanNum, 2, Failure::withoutInfo(E_INVALIDARG));
    const RawReader raw = RawReader::create();
    ASSERT_FALSE(raw.isNull());
    double minutes = 0.0;
    EXPECT_THROW(raw.rtFromScanNum(1, &minutes), ReaderError);
    try {
        raw.rtFromScanNum(1, &minutes);
        FAIL() << "no ReaderError";
    } catch (const ReaderError& error) {
        EXPECT_EQ(error.result(), E_INVALIDARG);
        // A non-null result here would mean the object from the first failure was picked up.
        EXPECT_EQ(error.errorInfo(), nullptr) << error.message();
    }
}

TEST_F(RegisteredReader, TheErrorObjectOfAFailureOutlivesTheReader)
{
    // The failure applies only to scan 9, so the call on scan 8 succeeds.
    reader.failAt(ReaderOp::GetMSOrderForScanNum, 9, Failure::withInfo(E_FAIL, "scan 9: no event"));
    std::optional<ReaderError> caught;
    {
        const RawReader raw = RawReader::create();
        LONG order = 0;
        raw.getMSOrderForScanNum(8, &order); // another scan: no failure
        try {
            raw.getMSOrderForScanNum(9, &order);
        } catch (const ReaderError& error) {
            // The copy keeps its own reference to the error object.
            caught = error;
        }
    }
    ASSERT_TRUE(caught);
    // The reader instance is gone, yet the error object is still readable through the caught copy.
    // E_FAIL prints as 0x80004005.
    EXPECT_EQ(reader.liveInstances(), 0);
    EXPECT_EQ(caught->message(), "0x80004005: scan 9: no event");
    ScopedBstr description;
    ASSERT_EQ(caught->errorInfo()->GetDescription(description.put()), S_OK);
    EXPECT_EQ(utf8FromBstr(description.get()), "scan 9: no event");
}

// A whole replayed run read through the handle as a conversion reads it:
// every scan's values and points arrive bit for bit, and every reference and
// array is given back.
TEST(RawReaderReplay, ServesEveryScanOfSmall2ThroughTheHandle)
{
    // Returns null when the dump is missing, and the test is then skipped rather than failed.
    const test::RunScript* run = test::replayedRun("small2");
    if (!run)
        GTEST_SKIP() << "vendor dump small2 not found under " << test::sharedDir();
    TestReader reader;
    reader.run() = *run;
    {
        // Scoped to the block so the registration and handle are released before the counts after
        // it are checked.
        TestReaderRegistration registration(reader);
        ASSERT_EQ(registration.result(), S_OK);
        const RawReader raw = RawReader::create();
        ASSERT_FALSE(raw.isNull());
        ASSERT_EQ(raw.open(readerBstr("small2.RAW").get()), 0);
        raw.setCurrentController(0, 1);
        LONG first = 0, last = 0;
        raw.getFirstSpectrumNumber(&first);
        raw.getLastSpectrumNumber(&last);
        ASSERT_EQ(first, 1);
        ASSERT_EQ(last, 95);
        const ScopedBstr filter = readerBstr("");
        for (LONG s = first; s <= last; ++s) {
            const test::ScriptedScan& expected = run->scans.at(s);
            LONG order = 0, profile = 0;
            double minutes = 0.0;
            raw.getMSOrderForScanNum(s, &order);
            raw.rtFromScanNum(s, &minutes);
            raw.isProfileScanForScanNum(s, &profile);
            EXPECT_EQ(order, expected.msOrder);
            EXPECT_EQ(minutes, expected.retentionTime);
            EXPECT_EQ(profile, expected.profile);

            LONG scan = s;
            double peakWidth = 0.0;
            ScopedVariant massList, peakFlags;
            LONG arraySize = 0;
            raw.getMassListFromScanNum(&scan, filter.get(), 0, 0, 0, 0, &peakWidth, massList.get(),
                                       peakFlags.get(), &arraySize);
            ASSERT_EQ(static_cast<std::size_t>(arraySize), expected.points.size());
            ASSERT_EQ(massList->vt, VT_ARRAY | VT_R8);
            void* data = nullptr;
            ASSERT_EQ(SafeArrayAccessData(massList->parray, &data), S_OK);
            // Compared as raw bytes, so the array's doubles must match the layout of
            // test::MassPoint exactly, bit for bit.
            EXPECT_EQ(std::memcmp(data, expected.points.data(),
                                  expected.points.size() * sizeof(test::MassPoint)),
                      0)
                << "scan " << s;
            SafeArrayUnaccessData(massList->parray);
        }
        raw.close();
    }
    // One safe array per scan's mass list, 95 in all; the peak-flags variant stays empty and adds
    // none.
    EXPECT_EQ(reader.safeArraysHandedOut(), 95);
    EXPECT_EQ(reader.outstandingReferences(), 0);
    EXPECT_EQ(reader.liveInstances(), 0);
}

} // namespace
} // namespace corvane
