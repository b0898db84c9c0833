#include "tests/support/testreader.h"

#include "platform/bstr.h"
#include "platform/comobject.h"
#include "platform/safearray.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <sstream>

namespace corvane::test {

// ---------------------------------------------------------------------------
// Operations.

namespace {

// One row per ReaderOp; derived picks the interface ID that error objects and readerOpInterface
// report for the op.
struct OpInfo {
    ReaderOp op;
    const char* name;
    bool derived; // declared by IXRawfileEx rather than IXRawfile
};

// infoOf indexes this table by the op's integer value, so each row must sit at the position equal
// to its op's value; a reordered enum or table gives the wrong names and interfaces.
constexpr OpInfo opTable[] = {
    {ReaderOp::Open, "Open", false},
    {ReaderOp::Close, "Close", false},
    {ReaderOp::SetCurrentController, "SetCurrentController", false},
    {ReaderOp::GetFirstSpectrumNumber, "GetFirstSpectrumNumber", false},
    {ReaderOp::GetLastSpectrumNumber, "GetLastSpectrumNumber", false},
    {ReaderOp::RTFromScanNum, "RTFromScanNum", false},
    {ReaderOp::GetMassListFromScanNum, "GetMassListFromScanNum", false},
    {ReaderOp::IsProfileScanForScanNum, "IsProfileScanForScanNum", false},
    {ReaderOp::GetTrailerExtraValueForScanNum, "GetTrailerExtraValueForScanNum", false},
    {ReaderOp::GetActivationTypeForScanNum, "GetActivationTypeForScanNum", true},
    {ReaderOp::GetMSOrderForScanNum, "GetMSOrderForScanNum", true},
    {ReaderOp::GetPrecursorMassForScanNum, "GetPrecursorMassForScanNum", true},
};

const OpInfo& infoOf(ReaderOp op)
{
    return opTable[static_cast<int>(op)];
}

// Formats as "0x" plus eight uppercase hex digits, e.g. E_INVALIDARG prints as 0x80070057; ten
// characters and the terminator fit in 16.
std::string hex(HRESULT result)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace

const char* readerOpName(ReaderOp op)
{
    return infoOf(op).name;
}
// fail passes this IID to the error object's SetGUID, so failures of IXRawfileEx-only ops name
// that interface.
const IID& readerOpInterface(ReaderOp op)
{
    return infoOf(op).derived ? IID_IXRawfileEx : IID_IXRawfile;
}

std::ostream& operator<<(std::ostream& out, ReaderOp op)
{
    return out << readerOpName(op);
}

// Prints one line of callLog, with only the fields the op actually takes, e.g. "RTFromScanNum scan
// 7 -> 0x00000000".
std::ostream& operator<<(std::ostream& out, const ReaderCall& call)
{
    out << call.op;
    // The scan is empty for ops without a scan number and for GetMassListFromScanNum called with a
    // null scan pointer.
    if (call.scan)
        out << " scan " << *call.scan;
    // Only the three ops that take a BSTR print it, and a null BSTR is shown apart from an empty
    // string.
    if (call.op == ReaderOp::Open || call.op == ReaderOp::GetTrailerExtraValueForScanNum
        || call.op == ReaderOp::GetMassListFromScanNum)
        out << (call.textIsNull ? " (null BSTR)" : " \"" + call.text + "\"");
    if (call.op == ReaderOp::SetCurrentController)
        out << " (" << call.controllerType << ", " << call.controllerNumber << ")";
    if (call.op == ReaderOp::GetActivationTypeForScanNum
        || call.op == ReaderOp::GetPrecursorMassForScanNum)
        out << " order " << call.msOrder;
    if (call.op == ReaderOp::GetMassListFromScanNum)
        out << " cutoff " << call.cutoffType << "/" << call.cutoffValue << " max " << call.maxPeaks
            << " centroid " << call.centroid << " width " << call.peakWidth;
    return out << " -> " << hex(call.result);
}

// A description makes fail set a rich error object; withoutInfo instead clears the thread's error
// info.
Failure Failure::withInfo(HRESULT result, std::string description, ErrorInfoSupport support)
{
    return Failure{result, std::move(description), support};
}

Failure Failure::withoutInfo(HRESULT result, ErrorInfoSupport support)
{
    return Failure{result, std::nullopt, support};
}

// finish logs such a call with E_OUTOFMEMORY and then throws std::bad_alloc instead of returning a
// result.
Failure Failure::outOfMemory()
{
    Failure failure{E_OUTOFMEMORY, std::nullopt, ErrorInfoSupport::Supported};
    failure.throwsBadAlloc = true;
    return failure;
}

// msOrder 2 with one reaction at index 0, which withReaction reaches for msOrder 2 because it uses
// msOrder - 2 as the index.
ScriptedScan ScriptedScan::ms2(double precursorMass, LONG activationType)
{
    ScriptedScan scan;
    scan.msOrder = 2;
    scan.reactions.push_back(Reaction{precursorMass, activationType});
    return scan;
}

// An existing label keeps its position and only gets the new value; otherwise the entry is
// appended. Returns *this so calls can be chained.
ScriptedScan& ScriptedScan::setTrailer(std::string label, VariantValue value)
{
    for (TrailerEntry& entry : trailer) {
        if (entry.label == label) {
            entry.value = std::move(value);
            return *this;
        }
    }
    trailer.push_back(TrailerEntry{std::move(label), std::move(value)});
    return *this;
}

// Linear search with exact, case-sensitive label match, returning the first hit; nullptr makes
// GetTrailerExtraValueForScanNum leave the caller's VARIANT alone.
const VariantValue* ScriptedScan::findTrailer(std::string_view label) const
{
    for (const TrailerEntry& entry : trailer) {
        if (entry.label == label)
            return &entry.value;
    }
    return nullptr;
}

// nullptr only means the scan is not scripted; withScan still serves defaultScan for numbers
// inside the run's range.
const ScriptedScan* RunScript::findScan(LONG number) const
{
    const auto found = scans.find(number);
    return found == scans.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------
// The state every copy of a TestReader, the factory and the instances share.

namespace detail {

// An empty scan matches every scan; a non-zero nthCall is compared with the per-op count that
// finish keeps in callCounts.
struct FailureRule {
    ReaderOp op;
    std::optional<LONG> scan;
    int nthCall = 0; // 0: every call
    Failure failure;
};

// Shared by TestReader, the factory and every instance, so scripting done after an instance exists
// still changes what that instance serves.
struct TestReaderState {
    RunScript defaultRun;
    std::map<std::string, RunScript> runsByPath;
    HRESULT defaultOpenResult = S_OK;
    HRESULT creationResult = S_OK;
    std::map<std::string, HRESULT> openResults;
    std::vector<FailureRule> failures;
    // Served for any in-range scan that has no script of its own.
    const ScriptedScan defaultScan{};

    std::vector<ReaderCall> calls;
    std::vector<IID> errorInfoQueries;
    // Because this is never cleared, failOnCall(op, 3) after clearCalls still means the third call
    // of op in the reader's whole life.
    std::map<ReaderOp, int> callCounts; // over the whole life, not cleared with the record

    int instancesCreated = 0;
    int liveInstances = 0;
    long outstandingReferences = 0;
    int safeArraysHandedOut = 0;
    int bstrsHandedOut = 0;
};

} // namespace detail

using detail::TestReaderState;

namespace {

// ---------------------------------------------------------------------------
// The COM object.

using TestReaderBase =
    ComObject<Implements<IXRawfileEx, IID_IXRawfileEx, IID_IXRawfile, IID_IDispatch>,
              Implements<ISupportErrorInfo, IID_ISupportErrorInfo>>;

class TestReaderObject final : public TestReaderBase {
public:
    // Each construction adds one to the created, live and outstanding-reference counts; the
    // destructor lowers only liveInstances, and Release lowers the references.
    explicit TestReaderObject(std::shared_ptr<TestReaderState> state) : state_(std::move(state))
    {
        ++state_->instancesCreated;
        ++state_->liveInstances;
        ++state_->outstandingReferences;
    }

    // IUnknown, with the script's say on ISupportErrorInfo and every
    // reference counted in the script's state as well.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        // With NoInterface from the last scripted failure, callers cannot get ISupportErrorInfo at
        // all; other settings go through the normal lookup.
        if (object && iid == IID_ISupportErrorInfo && support_ == ErrorInfoSupport::NoInterface) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return TestReaderBase::QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        // The state is updated before delegating because the base Release may delete this object,
        // after which state_ can no longer be reached.
        ++state_->outstandingReferences;
        return TestReaderBase::AddRef();
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        --state_->outstandingReferences;
        return TestReaderBase::Release();
    }

    // IDispatch: never used through automation.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return E_NOTIMPL;
    }

    // ISupportErrorInfo
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override
    {
        // Every query is logged, including ones answered S_FALSE; clearCalls empties this list.
        state_->errorInfoQueries.push_back(iid);
        // Only Supported answers S_OK, and only for the two reader interfaces; any other setting
        // answers S_FALSE for every IID.
        if (support_ != ErrorInfoSupport::Supported)
            return S_FALSE;
        return iid == IID_IXRawfile || iid == IID_IXRawfileEx ? S_OK : S_FALSE;
    }

    // IXRawfile
    HRESULT STDMETHODCALLTYPE Open(BSTR fileName) override
    {
        ReaderCall call = begin(ReaderOp::Open, std::nullopt);
        recordText(call, fileName);
        return finish(call, [&] {
            // The per-path result wins over the default. A failure carries no error info, and only
            // S_OK records the path, so another success code leaves openPath_ as it was.
            const auto result = state_->openResults.find(call.text);
            const HRESULT hr =
                result == state_->openResults.end() ? state_->defaultOpenResult : result->second;
            if (FAILED(hr))
                return fail(ReaderOp::Open, Failure::withoutInfo(hr));
            if (hr == S_OK)
                openPath_ = call.text;
            return hr;
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        ReaderCall call = begin(ReaderOp::Close, std::nullopt);
        return finish(call, [&] {
            // Forgetting the path sends currentRun back to the default run.
            openPath_.reset();
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE SetCurrentController(LONG type, LONG number) override
    {
        ReaderCall call = begin(ReaderOp::SetCurrentController, std::nullopt);
        call.controllerType = type;
        call.controllerNumber = number;
        // Only recorded: the controller has no effect on which run or scans are served.
        return finish(call, [] { return S_OK; });
    }
    HRESULT STDMETHODCALLTYPE GetFirstSpectrumNumber(LONG* first) override
    {
        ReaderCall call = begin(ReaderOp::GetFirstSpectrumNumber, std::nullopt);
        // Keeps the value the caller left in the out parameter on entry, for tests that check
        // initialisation.
        recordPreset(call, first);
        return finish(call, [&] { return store(first, currentRun().firstScan); });
    }
    HRESULT STDMETHODCALLTYPE GetLastSpectrumNumber(LONG* last) override
    {
        ReaderCall call = begin(ReaderOp::GetLastSpectrumNumber, std::nullopt);
        recordPreset(call, last);
        return finish(call, [&] { return store(last, currentRun().lastScan); });
    }
    HRESULT STDMETHODCALLTYPE RTFromScanNum(LONG scanNumber, double* retentionTime) override
    {
        ReaderCall call = begin(ReaderOp::RTFromScanNum, scanNumber);
        return finish(call, [&] {
            return withScan(call, [&](const ScriptedScan& scan) {
                return store(retentionTime, scan.retentionTime);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE GetMassListFromScanNum(LONG* scanNumber, BSTR filter, LONG cutoffType,
                                                     LONG cutoffValue, LONG maxPeaks, LONG centroid,
                                                     double* peakWidth, VARIANT* massList,
                                                     VARIANT* peakFlags, LONG* arraySize) override
    {
        // A null scan pointer is still counted and logged; the body then answers E_POINTER unless
        // a scripted failure for this op takes its place first.
        ReaderCall call = begin(ReaderOp::GetMassListFromScanNum,
                                scanNumber ? std::optional<LONG>(*scanNumber) : std::nullopt);
        recordText(call, filter);
        call.cutoffType = cutoffType;
        call.cutoffValue = cutoffValue;
        call.maxPeaks = maxPeaks;
        call.centroid = centroid;
        if (peakWidth)
            call.peakWidth = *peakWidth;
        // The entry types are taken here because handOutMassList calls VariantInit on both outputs
        // before filling them.
        if (massList)
            call.valueTypeOnEntry = massList->vt;
        if (peakFlags)
            call.peakFlagsTypeOnEntry = peakFlags->vt;
        return finish(call, [&] {
            // The pointer checks sit inside the body so the call is still logged, with E_POINTER
            // as its result.
            if (!scanNumber || !peakWidth || !massList || !peakFlags || !arraySize)
                return E_POINTER;
            return withScan(call, [&](const ScriptedScan& scan) {
                return handOutMassList(scan, scanNumber, peakWidth, massList, peakFlags, arraySize);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE IsProfileScanForScanNum(LONG scanNumber, LONG* isProfile) override
    {
        ReaderCall call = begin(ReaderOp::IsProfileScanForScanNum, scanNumber);
        recordPreset(call, isProfile);
        return finish(call, [&] {
            return withScan(
                call, [&](const ScriptedScan& scan) { return store(isProfile, scan.profile); });
        });
    }
    HRESULT STDMETHODCALLTYPE GetTrailerExtraValueForScanNum(LONG scanNumber, BSTR label,
                                                             VARIANT* value) override
    {
        ReaderCall call = begin(ReaderOp::GetTrailerExtraValueForScanNum, scanNumber);
        recordText(call, label);
        if (value)
            call.valueTypeOnEntry = value->vt;
        return finish(call, [&] {
            if (!value)
                return E_POINTER;
            return withScan(call, [&](const ScriptedScan& scan) {
                const VariantValue* found = scan.findTrailer(call.text);
                if (!found)
                    return S_OK; // the VARIANT stays as the caller passed it
                const HRESULT hr = found->copyTo(value);
                // Only a successfully copied BSTR counts as handed out, since the caller then owns
                // a string to free.
                if (SUCCEEDED(hr) && found->type() == VT_BSTR)
                    ++state_->bstrsHandedOut;
                return hr;
            });
        });
    }

    // IXRawfileEx
    HRESULT STDMETHODCALLTYPE GetActivationTypeForScanNum(LONG scanNumber, LONG msOrder,
                                                          LONG* activationType) override
    {
        ReaderCall call = begin(ReaderOp::GetActivationTypeForScanNum, scanNumber);
        call.msOrder = msOrder;
        recordPreset(call, activationType);
        return finish(call, [&] {
            // withReaction checks the scan and then the reaction for msOrder, each failing with an
            // explained error.
            return withReaction(call, [&](const Reaction& reaction) {
                return store(activationType, reaction.activationType);
            });
        });
    }
    HRESULT STDMETHODCALLTYPE GetMSOrderForScanNum(LONG scanNumber, LONG* msOrder) override
    {
        ReaderCall call = begin(ReaderOp::GetMSOrderForScanNum, scanNumber);
        recordPreset(call, msOrder);
        return finish(call, [&] {
            return withScan(call,
                            [&](const ScriptedScan& scan) { return store(msOrder, scan.msOrder); });
        });
    }
    HRESULT STDMETHODCALLTYPE GetPrecursorMassForScanNum(LONG scanNumber, LONG msOrder,
                                                         double* precursorMass) override
    {
        ReaderCall call = begin(ReaderOp::GetPrecursorMassForScanNum, scanNumber);
        call.msOrder = msOrder;
        return finish(call, [&] {
            return withReaction(call, [&](const Reaction& reaction) {
                return store(precursorMass, reaction.precursorMass);
            });
        });
    }

private:
    // Private, so only the final Release ends the object.
    ~TestReaderObject() override { --state_->liveInstances; }

    ReaderCall begin(ReaderOp op, std::optional<LONG> scan)
    {
        ReaderCall call;
        call.op = op;
        call.scan = scan;
        return call;
    }

    // SysStringLen gives 0 for a null BSTR; wideText keeps the raw characters, embedded nulls
    // included, while text holds the UTF-8 form used for lookups.
    static void recordText(ReaderCall& call, BSTR text)
    {
        call.textIsNull = text == nullptr;
        call.textLength = SysStringLen(text);
        call.wideText.assign(text ? text : OLESTR(""), call.textLength);
        call.text = utf8FromBstr(text);
    }

    static void recordPreset(ReaderCall& call, const LONG* out)
    {
        if (out)
            call.outPreset = *out;
    }

    template <class T>
    static HRESULT store(T* out, T value)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }

    // The scripted failure that applies to this call, if any.
    const Failure* scriptedFailure(const ReaderCall& call, int nthCall) const
    {
        for (const detail::FailureRule& rule : state_->failures) {
            if (rule.op != call.op)
                continue;
            if (rule.scan && rule.scan != call.scan)
                continue;
            if (rule.nthCall != 0 && rule.nthCall != nthCall)
                continue;
            return &rule.failure;
        }
        return nullptr;
    }

    // Runs the call's own behaviour unless a scripted failure takes its
    // place, and records it with its result.
    template <class Body>
    HRESULT finish(ReaderCall& call, Body body)
    {
        // The count rises before the rules are checked, so the first call is number 1, and calls
        // answered by a scripted failure count too.
        const int nthCall = ++state_->callCounts[call.op];
        HRESULT result;
        if (const Failure* failure = scriptedFailure(call, nthCall)) {
            if (failure->throwsBadAlloc) {
                // The call is logged before throwing, because the throw skips the logging at the
                // end.
                call.result = failure->result;
                state_->calls.push_back(std::move(call));
                throw std::bad_alloc();
            }
            result = fail(call.op, *failure);
        } else {
            result = body();
        }
        call.result = result;
        state_->calls.push_back(std::move(call));
        return result;
    }

    HRESULT fail(ReaderOp op, const Failure& failure)
    {
        // The failure's setting stays on this instance for later QueryInterface and
        // InterfaceSupportsErrorInfo calls until another failure changes it.
        support_ = failure.support;
        if (failure.description)
            setErrorObject(readerOpInterface(op), *failure.description);
        else
            SetErrorInfo(0, nullptr);
        return failure.result;
    }

    // A failure of the reader's own making (unknown scan, missing reaction):
    // always explained, as a sound reader does.
    HRESULT failWithReason(ReaderOp op, HRESULT result, const std::string& description)
    {
        return fail(op, Failure::withInfo(result, description));
    }

    static void setErrorObject(REFIID iid, const std::string& description)
    {
        // If the error object cannot be created nothing is set; source and description are each
        // skipped if their conversion fails.
        ComPtr<ICreateErrorInfo> create;
        if (FAILED(CreateErrorInfo(create.put())) || !create)
            return;
        create->SetGUID(iid);
        const BstrFromUtf8 source = ScopedBstr::fromUtf8("Corvane test reader");
        const BstrFromUtf8 text = ScopedBstr::fromUtf8(description);
        if (SUCCEEDED(source.hr))
            create->SetSource(source.bstr.get());
        if (SUCCEEDED(text.hr))
            create->SetDescription(text.bstr.get());
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.queryInterface(IID_IErrorInfo, info)))
            SetErrorInfo(0, info.get());
    }

    const RunScript& currentRun() const
    {
        // The lookup happens on every call, so a run scripted for a path after Open still applies
        // to the opened file.
        if (openPath_) {
            const auto run = state_->runsByPath.find(*openPath_);
            if (run != state_->runsByPath.end())
                return run->second;
        }
        return state_->defaultRun;
    }

    template <class Serve>
    HRESULT withScan(const ReaderCall& call, Serve serve)
    {
        const RunScript& run = currentRun();
        const LONG number = call.scan.value_or(0);
        if (const ScriptedScan* scan = run.findScan(number))
            return serve(*scan);
        // The range is inclusive: with 1..10, scan 10 gets defaultScan and scan 11 fails with
        // E_INVALIDARG and an explanation. Scripted scans are served even outside the range.
        if (number >= run.firstScan && number <= run.lastScan)
            return serve(state_->defaultScan);
        return failWithReason(call.op, E_INVALIDARG,
                              "scan " + std::to_string(number) + " is outside the run "
                                  + std::to_string(run.firstScan) + ".."
                                  + std::to_string(run.lastScan));
    }

    template <class Serve>
    HRESULT withReaction(const ReaderCall& call, Serve serve)
    {
        return withScan(call, [&](const ScriptedScan& scan) {
            // MS2 reads reactions[0] and MS3 reactions[1]; msOrder 1 or less gives a negative
            // index and an E_FAIL with a reason.
            const LONG index = call.msOrder - 2;
            if (index < 0 || static_cast<std::size_t>(index) >= scan.reactions.size())
                return failWithReason(call.op, E_FAIL,
                                      "scan " + std::to_string(*call.scan)
                                          + " has no reaction for MS order "
                                          + std::to_string(call.msOrder));
            return serve(scan.reactions[static_cast<std::size_t>(index)]);
        });
    }

    HRESULT handOutMassList(const ScriptedScan& scan, LONG* scanNumber, double* peakWidth,
                            VARIANT* massList, VARIANT* peakFlags, LONG* arraySize)
    {
        const MassListForm& form = scan.massList;
        const std::size_t count = scan.points.size();
        // VariantInit overwrites whatever the caller passed without freeing it; the entry types
        // were logged before this.
        VariantInit(massList);
        VariantInit(peakFlags);
        // Three forms: a scripted replacement VARIANT copied as is, an array type with a null
        // SAFEARRAY, or the real data, whose vt arrayType may override.
        if (form.replacement) {
            const HRESULT hr = form.replacement->copyTo(massList);
            if (FAILED(hr))
                return hr;
            if (form.replacement->type() == VT_BSTR)
                ++state_->bstrsHandedOut;
        } else if (form.nullArray) {
            massList->vt = form.arrayType.value_or(VT_ARRAY | VT_R8);
            massList->parray = nullptr;
        } else {
            SAFEARRAY* values = realsArray(scan.points);
            if (!values)
                return E_OUTOFMEMORY;
            massList->vt = form.arrayType.value_or(VT_ARRAY | VT_R8);
            massList->parray = values;
        }
        if (form.peakFlagsArray) {
            // One zero-filled real per point, so the flags have half as many elements as the mass
            // list.
            SAFEARRAY* flags = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count));
            if (!flags) {
                // The mass list is released so that an error result hands out nothing.
                VariantClear(massList);
                return E_OUTOFMEMORY;
            }
            ++state_->safeArraysHandedOut;
            peakFlags->vt = VT_ARRAY | VT_R8;
            peakFlags->parray = flags;
        }
        *arraySize = form.arraySize.value_or(static_cast<LONG>(count));
        // Scripted write-backs let tests see a reader that changes the caller's scan number or
        // peak width.
        if (form.scanWriteBack)
            *scanNumber = *form.scanWriteBack;
        if (form.peakWidthWriteBack)
            *peakWidth = *form.peakWidthWriteBack;
        return S_OK;
    }

    // m/z, intensity, m/z, intensity, ... as a SAFEARRAY of 2n reals.
    SAFEARRAY* realsArray(const std::vector<MassPoint>& points)
    {
        // Two points (100, 5) and (200, 7) become the four reals 100, 5, 200, 7.
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(2 * points.size()));
        if (!array)
            return nullptr;
        // An empty point list yields a zero-length array with no data access.
        if (!points.empty()) {
            const ScopedArrayData access(array);
            if (FAILED(access.result())) {
                // Destroying is allowed only because the refused access left the array unlocked.
                SafeArrayDestroy(array); // not locked: the access was refused
                return nullptr;
            }
            double* reals = access.data<double>();
            for (const MassPoint& point : points) {
                *reals++ = point.mz;
                *reals++ = point.intensity;
            }
        }
        // Counted only when the array is actually handed out.
        ++state_->safeArraysHandedOut;
        return array;
    }

    std::shared_ptr<TestReaderState> state_;
    // Kept per instance, so two instances may serve different runs from the same shared state.
    std::optional<std::string> openPath_;
    ErrorInfoSupport support_ = ErrorInfoSupport::Supported;
};

class TestReaderFactory final : public ClassFactory {
public:
    explicit TestReaderFactory(std::shared_ptr<TestReaderState> state) : state_(std::move(state)) {}

private:
    ~TestReaderFactory() override = default;

    // creationResult is checked on every create, so a test can make creation fail after the class
    // is registered.
    HRESULT create(REFIID iid, void** object) override
    {
        if (FAILED(state_->creationResult))
            return state_->creationResult;
        return createComObject<TestReaderObject>(iid, object, state_);
    }

    std::shared_ptr<TestReaderState> state_;
};

} // namespace

// ---------------------------------------------------------------------------
// TestReader

TestReader::TestReader() : state_(std::make_shared<TestReaderState>()) {}

RunScript& TestReader::run()
{
    return state_->defaultRun;
}
// map operator[] creates an empty RunScript for a path not yet scripted.
RunScript& TestReader::run(const std::string& path)
{
    return state_->runsByPath[path];
}

void TestReader::setRange(LONG first, LONG last)
{
    state_->defaultRun.firstScan = first;
    state_->defaultRun.lastScan = last;
}

ScriptedScan& TestReader::scan(LONG number)
{
    return state_->defaultRun.scan(number);
}

void TestReader::setOpenResult(HRESULT result)
{
    state_->defaultOpenResult = result;
}

void TestReader::setOpenResult(const std::string& path, HRESULT result)
{
    state_->openResults[path] = result;
}

void TestReader::setCreationResult(HRESULT result)
{
    state_->creationResult = result;
}

// Rules are appended, so rules scripted earlier take precedence in scriptedFailure.
void TestReader::failAt(ReaderOp op, Failure failure)
{
    state_->failures.push_back(detail::FailureRule{op, std::nullopt, 0, std::move(failure)});
}

void TestReader::failAt(ReaderOp op, LONG scan, Failure failure)
{
    state_->failures.push_back(detail::FailureRule{op, scan, 0, std::move(failure)});
}

void TestReader::failOnCall(ReaderOp op, int nthCall, Failure failure)
{
    state_->failures.push_back(detail::FailureRule{op, std::nullopt, nthCall, std::move(failure)});
}

void TestReader::clearFailures()
{
    state_->failures.clear();
}

// Returns a copy, a snapshot that later calls do not change.
std::vector<ReaderCall> TestReader::calls() const
{
    return state_->calls;
}

std::vector<ReaderCall> TestReader::callsOf(ReaderOp op) const
{
    std::vector<ReaderCall> matching;
    std::copy_if(state_->calls.begin(), state_->calls.end(), std::back_inserter(matching),
                 [op](const ReaderCall& call) { return call.op == op; });
    return matching;
}

std::vector<ReaderOp> TestReader::callSequence() const
{
    std::vector<ReaderOp> ops;
    for (const ReaderCall& call : state_->calls)
        ops.push_back(call.op);
    return ops;
}

bool TestReader::wasCalled(ReaderOp op) const
{
    return std::any_of(state_->calls.begin(), state_->calls.end(),
                       [op](const ReaderCall& call) { return call.op == op; });
}

bool TestReader::wasCalled(ReaderOp op, LONG scan) const
{
    // Comparing the optional with a LONG means calls without a scan number never match.
    return std::any_of(state_->calls.begin(), state_->calls.end(),
                       [&](const ReaderCall& call) { return call.op == op && call.scan == scan; });
}

std::vector<IID> TestReader::errorInfoQueries() const
{
    return state_->errorInfoQueries;
}

std::string TestReader::callLog() const
{
    std::ostringstream log;
    for (const ReaderCall& call : state_->calls)
        log << call << '\n';
    return log.str();
}

// callCounts and the instance, reference, array and string counters are left as they are.
void TestReader::clearCalls()
{
    state_->calls.clear();
    state_->errorInfoQueries.clear();
}

int TestReader::instancesCreated() const
{
    return state_->instancesCreated;
}
int TestReader::liveInstances() const
{
    return state_->liveInstances;
}
long TestReader::outstandingReferences() const
{
    return state_->outstandingReferences;
}
int TestReader::safeArraysHandedOut() const
{
    return state_->safeArraysHandedOut;
}
int TestReader::bstrsHandedOut() const
{
    return state_->bstrsHandedOut;
}

ComPtr<IXRawfileEx> TestReader::createInstance() const
{
    // Goes around the factory, so creationResult does not apply; if creation fails the returned
    // pointer stays empty.
    ComPtr<IXRawfileEx> reader;
    createComObject<TestReaderObject>(IID_IXRawfileEx, reader.putVoid(), state_);
    return reader;
}

// ---------------------------------------------------------------------------
// Registration

const CLSID& TestReaderRegistration::classId()
{
    // {6A1F3C52-8E0B-4D7A-9C35-2B7E4F0D9A11}
    static const CLSID id = {
        0x6A1F3C52, 0x8E0B, 0x4D7A, {0x9C, 0x35, 0x2B, 0x7E, 0x4F, 0x0D, 0x9A, 0x11}};
    return id;
}

TestReaderRegistration::TestReaderRegistration(const TestReader& reader, std::string_view progId)
{
    // adopt takes the new factory's only reference, and CoRegisterClassObject holds its own, so
    // the factory outlives this local pointer.
    const auto factory = ComPtr<IClassFactory>::adopt(new TestReaderFactory(reader.state()));
    result_ = CoRegisterClassObject(classId(), factory.get(), CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &classCookie_);
    // result_ keeps the first failure, and the ProgID is registered only once the class object is
    // registered.
    if (FAILED(result_))
        return;
    classRegistered_ = true;
    result_ = progId_.registerProgId(progId, classId());
}

TestReaderRegistration::~TestReaderRegistration()
{
    // Undone in reverse order: the ProgID first, then the class object, which is revoked only if
    // it was registered.
    progId_.revoke();
    if (classRegistered_)
        CoRevokeClassObject(classCookie_);
}

} // namespace corvane::test
