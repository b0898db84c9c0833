#pragma once
// A scriptable stand-in for the vendor's reader component. Tests describe a
// run (scan range, per-scan values, mass lists, trailer values), choose
// where the reader should fail and how, register it under the vendor ProgID,
// let the code under test create it and call it, and afterwards inspect every
// call it received and whether every reference and array was given back.
//
//     TestReader reader;
//     reader.setRange(1, 2);
//     reader.scan(1).msOrder = 1;
//     reader.scan(1).points = {{100.0, 5.0}, {101.0, 7.0}};
//     reader.scan(2) = ScriptedScan::ms2(445.0);
//     reader.scan(2).setTrailer("Charge State:", VariantValue::i2(2));
//     reader.failAt(ReaderOp::RTFromScanNum, 2, Failure::withInfo(E_FAIL, "no time"));
//     TestReaderRegistration registration(reader); // "MSFileReader.XRawfile.1"
//     ... run the code under test ...
//     EXPECT_FALSE(reader.wasCalled(ReaderOp::GetMassListFromScanNum, 2));
//     EXPECT_EQ(reader.outstandingReferences(), 0);

#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "platform/comruntime.h"
#include "tests/support/progidregistration.h"
#include "tests/support/variantvalue.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::test {

// The operations of the vendor interface that Corvane uses.
enum class ReaderOp {
    Open,
    Close,
    SetCurrentController,
    GetFirstSpectrumNumber,
    GetLastSpectrumNumber,
    RTFromScanNum,
    GetMassListFromScanNum,
    IsProfileScanForScanNum,
    GetTrailerExtraValueForScanNum,
    GetActivationTypeForScanNum,
    GetMSOrderForScanNum,
    GetPrecursorMassForScanNum,
};

// The vendor's name of the operation ("RTFromScanNum").
const char* readerOpName(ReaderOp op);
// The interface that declares it: IID_IXRawfile or IID_IXRawfileEx.
const IID& readerOpInterface(ReaderOp op);
std::ostream& operator<<(std::ostream& out, ReaderOp op);

// How a scripted call fails.
enum class ErrorInfoSupport {
    Supported,    // InterfaceSupportsErrorInfo answers S_OK for the reader's interfaces
    NotSupported, // it answers S_FALSE
    NoInterface,  // QueryInterface for ISupportErrorInfo fails
};

struct Failure {
    HRESULT result = E_FAIL;
    // With a description the reader sets an error object for the thread
    // (CreateErrorInfo, SetErrorInfo); without one it clears the thread's, so
    // GetErrorInfo finds nothing.
    std::optional<std::string> description;
    ErrorInfoSupport support = ErrorInfoSupport::Supported;
    // The call throws std::bad_alloc instead of returning, as code that cannot
    // allocate a scan's data does (recorded with E_OUTOFMEMORY).
    bool throwsBadAlloc = false;

    static Failure withInfo(HRESULT result, std::string description,
                            ErrorInfoSupport support = ErrorInfoSupport::Supported);
    static Failure withoutInfo(HRESULT result,
                               ErrorInfoSupport support = ErrorInfoSupport::Supported);
    static Failure outOfMemory();
};

struct MassPoint {
    double mz = 0.0;
    double intensity = 0.0;
};
// Laid out as the reader's array is: m/z, intensity, m/z, ...
static_assert(sizeof(MassPoint) == 2 * sizeof(double));

// One precursor reaction; reaction k answers the calls for MS order k + 2.
struct Reaction {
    double precursorMass = 0.0;
    LONG activationType = 0;
};

// How GetMassListFromScanNum hands a scan's points back. The defaults are
// those of a sound reader: a VT_ARRAY | VT_R8 VARIANT with 2n reals (m/z,
// intensity, ...), array size n, peak flags VT_EMPTY, nothing written back.
struct MassListForm {
    // Written as the array size instead of the number of points; larger than
    // the data makes the array too short.
    std::optional<LONG> arraySize;
    // The type word of the VARIANT that holds the array of reals, instead of
    // VT_ARRAY | VT_R8 (e.g. VT_ARRAY | VT_R4).
    std::optional<VARTYPE> arrayType;
    // Handed out instead of any array (e.g. VT_EMPTY, VT_R8 or VT_BSTR).
    std::optional<VariantValue> replacement;
    // A VT_ARRAY | VT_R8 VARIANT whose SAFEARRAY pointer is null, so that
    // SafeArrayAccessData refuses it.
    bool nullArray = false;
    // Peak flags as an array of n elements instead of VT_EMPTY.
    bool peakFlagsArray = false;
    // Written into the in/out scan number and peak width.
    std::optional<LONG> scanWriteBack;
    std::optional<double> peakWidthWriteBack;
};

struct TrailerEntry {
    std::string label; // as passed, trailing colon included
    VariantValue value;
};

struct ScriptedScan {
    LONG msOrder = 1;
    double retentionTime = 0.0; // minutes
    LONG profile = 0;           // the IsProfileScanForScanNum answer
    // Empty: the activation and precursor-mass calls fail with E_FAIL and an
    // error object, as a scan without a reaction does in the native reader.
    std::vector<Reaction> reactions;
    // A label not listed gives S_OK with the VARIANT left as passed.
    std::vector<TrailerEntry> trailer;
    std::vector<MassPoint> points;
    MassListForm massList;

    // An MS2 scan with one reaction.
    static ScriptedScan ms2(double precursorMass, LONG activationType = 0);

    // Adds the label, or replaces its value.
    ScriptedScan& setTrailer(std::string label, VariantValue value);
    const VariantValue* findTrailer(std::string_view label) const;
};

// What the reader serves for one opened file.
struct RunScript {
    LONG firstScan = 1;
    LONG lastScan = 0;
    // Scans not listed but inside firstScan..lastScan are served as a
    // default ScriptedScan; scans outside that range and not listed fail
    // with E_INVALIDARG and an error object.
    std::map<LONG, ScriptedScan> scans;

    ScriptedScan& scan(LONG number) { return scans[number]; }
    const ScriptedScan* findScan(LONG number) const;
};

// One call the reader received, with its arguments as they arrived.
struct ReaderCall {
    ReaderOp op = ReaderOp::Open;
    std::optional<LONG> scan;            // for the mass list: *scanNumber on entry
    std::string text;                    // Open path, trailer label or mass-list filter, as UTF-8
    std::basic_string<OLECHAR> wideText; // the same text as it arrived
    bool textIsNull = false;             // the BSTR was a null pointer
    UINT textLength = 0;                 // SysStringLen of the BSTR
    LONG controllerType = 0;             // SetCurrentController
    LONG controllerNumber = 0;
    LONG msOrder = 0;    // activation type and precursor mass
    LONG cutoffType = 0; // mass list
    LONG cutoffValue = 0;
    LONG maxPeaks = 0;
    LONG centroid = 0;
    double peakWidth = 0.0;                  // *centroidPeakWidth on entry
    std::optional<LONG> outPreset;           // a LONG result's value on entry (e.g. first preset 0)
    VARTYPE valueTypeOnEntry = VT_EMPTY;     // trailer or mass-list VARIANT on entry
    VARTYPE peakFlagsTypeOnEntry = VT_EMPTY; // mass list
    HRESULT result = S_OK;                   // what the reader returned
};
std::ostream& operator<<(std::ostream& out, const ReaderCall& call);

namespace detail {
struct TestReaderState;
}

// The script and the record of one test. Copies share both, so the test, the
// registration, the class factory and every reader instance see the same
// script; changes to it apply from the next call on.
class TestReader {
public:
    TestReader();

    // --- The script.
    // The run served while no file with a run of its own is open.
    RunScript& run();
    // The run served after Open of exactly this path (UTF-8).
    RunScript& run(const std::string& path);
    void setRange(LONG first, LONG last);
    ScriptedScan& scan(LONG number);

    // Open answers this for every path not given its own result (default 0).
    // A failure code comes without error object; failAt and failOnCall give
    // one.
    void setOpenResult(HRESULT result);
    void setOpenResult(const std::string& path, HRESULT result);

    // The class factory's CreateInstance fails with this instead of making a
    // reader (S_OK: it makes one).
    void setCreationResult(HRESULT result);

    // The operation fails on every call, on calls for the scan, or on its
    // n-th call only (counted from 1, over the reader's whole life). The first
    // matching rule, in the order given, decides.
    void failAt(ReaderOp op, Failure failure);
    void failAt(ReaderOp op, LONG scan, Failure failure);
    void failOnCall(ReaderOp op, int nthCall, Failure failure);
    void clearFailures();

    // --- The record.
    std::vector<ReaderCall> calls() const;
    std::vector<ReaderCall> callsOf(ReaderOp op) const;
    // The operations in call order, e.g. {Open, SetCurrentController, ...}.
    std::vector<ReaderOp> callSequence() const;
    bool wasCalled(ReaderOp op) const;
    bool wasCalled(ReaderOp op, LONG scan) const;
    // The interfaces InterfaceSupportsErrorInfo was asked about, in order.
    std::vector<IID> errorInfoQueries() const;
    // Every call, one per line, for failure messages.
    std::string callLog() const;
    void clearCalls();

    // --- Objects.
    int instancesCreated() const;
    int liveInstances() const;
    // References held on live instances: 0 once every one was released.
    long outstandingReferences() const;
    int safeArraysHandedOut() const;
    int bstrsHandedOut() const;

    // A new instance straight from this script, not through the registry.
    ComPtr<IXRawfileEx> createInstance() const;

    std::shared_ptr<detail::TestReaderState> state() const { return state_; }

private:
    std::shared_ptr<detail::TestReaderState> state_;
};

// Installs a class factory for the test reader under the vendor ProgID for
// its lifetime, so CLSIDFromProgID and CoCreateInstance find it. Every
// instance it creates shares the reader's script. It keeps the thread's COM
// runtime initialised meanwhile: the runtime revokes a thread's class
// objects at its last CoUninitialize, and code under test may start and
// close the runtime itself.
class TestReaderRegistration {
public:
    explicit TestReaderRegistration(const TestReader& reader,
                                    std::string_view progId = CORVANE_XRAWFILE_PROGID);
    ~TestReaderRegistration();
    TestReaderRegistration(const TestReaderRegistration&) = delete;
    TestReaderRegistration& operator=(const TestReaderRegistration&) = delete;

    // S_OK when both the class and the ProgID were registered. The test
    // reader has one class identifier, so one registration at a time: a
    // second one gives CO_E_OBJISREG.
    HRESULT result() const { return result_; }
    // The test reader's own class identifier.
    static const CLSID& classId();

private:
    ComRuntime runtime_;
    HRESULT result_ = E_FAIL;
    DWORD classCookie_ = 0;
    bool classRegistered_ = false;
    ProgIdRegistration progId_;
};

// The run of a vendor dump (tests/support/oracle.h): range, per scan MS
// order, retention time, profile flag, reactions, every trailer value typed
// as the vendor's reader gives it, and the mass list. Parsed once per
// process; null when the dump is not there.
const RunScript* replayedRun(std::string_view oracleStem);

} // namespace corvane::test
