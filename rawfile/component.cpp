/*
 * The reader's COM component: each interface method checks its out-pointer, then runs its work
 * through withFile, which needs an open RawFile and turns the reader's exceptions into HRESULTs
 * with thread error info. Open and Close own the shared state (file_, path_, the cached scan event
 * and the mass-list buffer), so Open must succeed before any per-scan call; otherwise that call
 * returns E_UNEXPECTED. Calls about one scan share a single decoded event through scanEventOf, and
 * reactionFor maps an MS order onto that event's reactions. Trailer values become VARIANTs in
 * toVariant, and mass lists are copied from the reused buffer into a fresh SAFEARRAY per call.
 */
#include "rawfile/component.h"

#include "platform/bstr.h"
#include "platform/comptr.h"
#include "rawfile/rawerrors.h"

#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <variant>

// The GUID is parsed from the same text the build registers, and C linkage matches the EXTERN_C
// declaration in componentclass.h.
extern "C" const CLSID CLSID_CorvaneRawfile = corvane::guidFromText(CORVANE_RAWFILE_CLSID);

namespace corvane::rawfile {
namespace {

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Sets the thread's error info for a failure of interface `iid`.
void setErrorInfo(REFIID iid, const std::string& description)
{
    ComPtr<ICreateErrorInfo> create;
    // If COM cannot create the error info, the failure HRESULT still reaches the caller, just
    // without a description.
    if (FAILED(CreateErrorInfo(create.put())))
        return;
    create->SetGUID(iid);
    ScopedBstr source(SysAllocString(OLESTR("Corvane .RAW reader")));
    create->SetSource(source.get());
    // Error texts are UTF-8 the reader made itself, but may quote a file
    // name that is not: its bytes travel as escapes (ScopedBstr::fromBytes),
    // which the client turns back. Should the text not convert, the error
    // info still carries the source and GUID.
    BstrFromUtf8 text = ScopedBstr::fromBytes(description);
    if (SUCCEEDED(text.hr))
        create->SetDescription(text.bstr.get());
    ComPtr<IErrorInfo> info;
    // SetErrorInfo replaces the thread's current error info, which the client fetches with
    // GetErrorInfo after a failing call.
    if (SUCCEEDED(create.queryInterface(IID_IErrorInfo, info)))
        SetErrorInfo(0, info.get());
}

// A trailer value as the VARIANT type of its field type.
HRESULT toVariant(const TypedValue& typed, VARIANT* out)
{
    VariantInit(out);
    // std::visit dispatches on the alternative the TypedValue holds; each branch sets vt together
    // with the union member that vt selects.
    return std::visit(
        [&](const auto& value) -> HRESULT {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return S_OK; // a field without a value stays VT_EMPTY
            } else if constexpr (std::is_same_v<T, std::int8_t>) {
                out->vt = VT_I1;
                out->cVal = static_cast<CHAR>(value);
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                out->vt = VT_UI1;
                out->bVal = value;
            } else if constexpr (std::is_same_v<T, bool>) {
                out->vt = VT_BOOL;
                out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
            } else if constexpr (std::is_same_v<T, std::int16_t>) {
                out->vt = VT_I2;
                out->iVal = value;
            } else if constexpr (std::is_same_v<T, std::uint16_t>) {
                out->vt = VT_UI2;
                out->uiVal = value;
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                out->vt = VT_I4;
                out->lVal = value;
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                out->vt = VT_UI4;
                out->ulVal = value;
            } else if constexpr (std::is_same_v<T, float>) {
                out->vt = VT_R4;
                out->fltVal = value;
            } else if constexpr (std::is_same_v<T, double>) {
                out->vt = VT_R8;
                out->dblVal = value;
            } else {
                static_assert(std::is_same_v<T, std::string>);
                // If the conversion fails, the VARIANT stays VT_EMPTY from VariantInit and the
                // conversion's HRESULT is returned.
                BstrFromUtf8 text = ScopedBstr::fromUtf8(value);
                if (FAILED(text.hr))
                    return text.hr;
                out->vt = VT_BSTR;
                // release passes ownership of the BSTR to the VARIANT, which the caller frees with
                // VariantClear.
                out->bstrVal = text.bstr.release();
            }
            return S_OK;
        },
        typed.value);
}

bool isEmpty(BSTR text)
{
    // SysStringLen returns 0 for a null BSTR, so a null filter counts as empty.
    return SysStringLen(text) == 0;
}

} // namespace

std::atomic<long>& componentModuleReferences()
{
    // The one piece of module-wide state an in-process server needs: whether
    // anything of it is still in use (DllCanUnloadNow).
    static std::atomic<long> references{0};
    // A function-local static is initialised once, even with concurrent first calls.
    return references;
}

HRESULT createRawFileComponent(REFIID iid, void** object)
{
    return createComObject<RawFileComponent>(iid, object);
}

RawFileComponent::RawFileComponent()
{
    // Every live component holds one count, which DllCanUnloadNow reads; the destructor gives it
    // back.
    ++componentModuleReferences();
}

RawFileComponent::~RawFileComponent()
{
    --componentModuleReferences();
}

// --- IDispatch ----------------------------------------------------------------

HRESULT RawFileComponent::GetTypeInfoCount(UINT*)
{
    // All four IDispatch methods answer E_NOTIMPL, so the component is usable only through its
    // vtable.
    return E_NOTIMPL;
}

HRESULT RawFileComponent::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}

HRESULT RawFileComponent::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT RawFileComponent::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*)
{
    return E_NOTIMPL;
}

// --- ISupportErrorInfo ----------------------------------------------------------

HRESULT RawFileComponent::InterfaceSupportsErrorInfo(REFIID iid)
{
    // S_FALSE for any other interface, IDispatch included, tells the client not to read error info
    // after its failures.
    return iid == IID_IXRawfile || iid == IID_IXRawfileEx ? S_OK : S_FALSE;
}

// --- helpers --------------------------------------------------------------------

HRESULT RawFileComponent::fail(HRESULT result, REFIID iid, const std::string& reason) const
{
    // The quoted path is added only while a file is open, giving for example "\"run.raw\": scan 7:
    // ...".
    setErrorInfo(iid, file_ ? quoted(path_) + ": " + reason : reason);
    return result;
}

template <typename Read>
HRESULT RawFileComponent::withFile(REFIID iid, Read&& read)
{
    if (!file_)
        return fail(E_UNEXPECTED, iid, "no .RAW file is open");
    try {
        return read(*file_);
    } catch (const InvalidRequest& error) {
        return fail(E_INVALIDARG, iid, error.what());
    } catch (const UnsupportedPacket& error) {
        return fail(E_NOTIMPL, iid, error.what());
    } catch (const FormatError& error) {
        return fail(E_FAIL, iid, error.what());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler must stay above the generic
        // one to report E_OUTOFMEMORY.
        return fail(E_OUTOFMEMORY, iid, "out of memory");
    } catch (const std::exception& error) {
        return fail(E_FAIL, iid, error.what());
    }
}

const ScanEvent& RawFileComponent::scanEventOf(const RawFile& file, LONG scanNumber)
{
    // Example: IsProfileScanForScanNum(12) and then GetMSOrderForScanNum(12) decode scan 12 once,
    // while a call for scan 13 replaces the cached event.
    if (!lastEvent_ || lastEvent_->scanNumber != scanNumber) {
        lastEvent_.reset(); // a failed decode leaves nothing behind
        lastEvent_.emplace(DecodedEvent{scanNumber, file.scanEvent(scanNumber)});
    }
    return lastEvent_->event;
}

const Reaction& RawFileComponent::reactionFor(const ScanEvent& event, LONG scanNumber, LONG msOrder)
{
    // Orders below 2 have no precursor.
    const std::string scan = "scan " + std::to_string(scanNumber) + ": ";
    if (msOrder < 2)
        throw InvalidRequest(scan + "MS order " + std::to_string(msOrder)
                             + " has no precursor (MS order 2 is the first)");
    // MS order 2 gives index 0 and MS order 3 gives index 1. A scan with one reaction asked about
    // order 3 throws InvalidRequest, which withFile turns into E_INVALIDARG.
    const auto index = static_cast<std::size_t>(msOrder - 2);
    if (index >= event.reactions.size())
        throw InvalidRequest(scan + "no reaction " + std::to_string(index) + " (the scan has "
                             + std::to_string(event.reactions.size()) + ")");
    return event.reactions[index];
}

// --- IXRawfile ----------------------------------------------------------------------

HRESULT RawFileComponent::Open(BSTR fileName)
{
    // Close releases any previous file even when this open fails. Its own HRESULT, such as a
    // change detected in the old file, is dropped here.
    Close();
    std::string path;
    // The name's bytes as the client had them: a POSIX name that is not
    // UTF-8 comes as escapes (ScopedBstr::fromBytes) and goes back to them.
    if (FAILED(bytesFromOleChars(fileName, SysStringLen(fileName), path))) {
        setErrorInfo(IID_IXRawfile, "cannot open the file: its name is not valid UTF-16 text");
        return kCannotRead;
    }
    try {
        // path_ is set only after the open succeeds, so the messages below quote the local path.
        file_.emplace(RawFile::open(path));
        path_ = std::move(path);
        // The codes other than kOpened are positive, so SUCCEEDED is true for them; a client must
        // compare with kOpened.
        return kOpened;
    } catch (const FileAccessError& error) {
        // The access error's text is passed on without the "cannot open" prefix the other handlers
        // add.
        setErrorInfo(IID_IXRawfile, error.what());
        return kCannotRead;
    } catch (const UnsupportedVersion& error) {
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kUnsupportedVersion;
    } catch (const NoMsController& error) {
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kNoMsController;
    } catch (const IncompleteFile& error) {
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kIncompleteFile;
    } catch (const FileChanged& error) {
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kCannotRead;
    } catch (const FormatError& error) {
        // Not a .RAW file, or damaged where its header or index lies.
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kNotRawOrDamaged;
    } catch (const std::exception& error) {
        setErrorInfo(IID_IXRawfile, "cannot open " + quoted(path) + ": " + error.what());
        return kCannotRead;
    }
}

HRESULT RawFileComponent::Close()
{
    // A change that no read ran into (a rewrite in place, a cut inside the
    // last page) shows here, before the caller trusts what it read.
    HRESULT result = S_OK;
    if (file_) {
        try {
            // checkUnchanged throws FormatError when the file differs from what was opened; the
            // reset below still runs, so the file is closed either way.
            file_->checkUnchanged();
        } catch (const FormatError& error) {
            result = fail(E_FAIL, IID_IXRawfile, error.what());
        }
    }
    file_.reset();
    lastEvent_.reset();
    path_.clear();
    // Assigning a new vector frees the buffer's capacity, which clear() would keep.
    points_ = std::vector<double>(); // give the memory back with the file
    return result;
}

HRESULT RawFileComponent::SetCurrentController(LONG controllerType, LONG controllerNumber)
{
    // Even this call needs an open file, because Open is what finds the MS controller.
    return withFile(IID_IXRawfile, [&](const RawFile&) {
        // The reader serves the mass spectrometer only: the first controller
        // of type 0, which Open has already found.
        if (controllerType == kMsControllerType && controllerNumber == kMsControllerNumber)
            return S_OK;
        // Any other controller is refused with E_INVALIDARG through fail, so the error info names
        // the file.
        return fail(E_INVALIDARG, IID_IXRawfile,
                    "controller type " + std::to_string(controllerType) + " number "
                        + std::to_string(controllerNumber)
                        + " is not available (only the MS controller, type 0 number 1, is read)");
    });
}

HRESULT RawFileComponent::GetFirstSpectrumNumber(LONG* firstSpectrum)
{
    if (!firstSpectrum)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        *firstSpectrum = file.firstScan();
        return S_OK;
    });
}

HRESULT RawFileComponent::GetLastSpectrumNumber(LONG* lastSpectrum)
{
    if (!lastSpectrum)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        *lastSpectrum = file.lastScan();
        return S_OK;
    });
}

HRESULT RawFileComponent::RTFromScanNum(LONG scanNumber, double* retentionTime)
{
    if (!retentionTime)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        *retentionTime = file.retentionTime(scanNumber);
        return S_OK;
    });
}

HRESULT RawFileComponent::GetMassListFromScanNum(LONG* scanNumber, BSTR filter,
                                                 LONG intensityCutoffType,
                                                 LONG /*intensityCutoffValue*/,
                                                 LONG maxNumberOfPeaks, LONG centroidResult,
                                                 double* /*centroidPeakWidth*/, VARIANT* massList,
                                                 VARIANT* peakFlags, LONG* arraySize)
{
    if (!scanNumber || !massList || !arraySize)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        // The scan number is only read through the pointer and never written back.
        const LONG scan = *scanNumber;
        // Only the plain list is served; a filtered, cut or centroided one
        // would need processing this reader does not do.
        if (!isEmpty(filter))
            return fail(E_NOTIMPL, IID_IXRawfile,
                        "scan " + std::to_string(scan) + ": scan filters are not supported");
        // With a cut-off type of 0 the cut-off value and centroid peak width have no effect, so
        // they are ignored.
        if (intensityCutoffType != 0 || maxNumberOfPeaks != 0)
            return fail(E_NOTIMPL, IID_IXRawfile,
                        "scan " + std::to_string(scan)
                            + ": intensity cut-offs and peak limits are not supported");
        if (centroidResult != 0)
            return fail(E_NOTIMPL, IID_IXRawfile,
                        "scan " + std::to_string(scan) + ": centroiding is not supported");

        // massList refills points_ with interleaved m/z and intensity pairs, reusing its capacity
        // from earlier calls.
        file.massList(scan, points_);
        // Example: 6 doubles in points_ make 3 points, and arraySize returns 3.
        const std::size_t points = points_.size() / 2;
        // This check keeps the cast of the point count to LONG for arraySize in range.
        if (points > static_cast<std::size_t>(std::numeric_limits<LONG>::max()))
            return fail(E_FAIL, IID_IXRawfile,
                        "scan " + std::to_string(scan) + ": too many points for one array");
        SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(points_.size()));
        if (!array)
            return fail(E_OUTOFMEMORY, IID_IXRawfile,
                        "scan " + std::to_string(scan) + ": no memory for " + std::to_string(points)
                            + " points");
        // An empty scan returns a zero-length array with no data access.
        if (!points_.empty()) {
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data))) {
                // The array is destroyed before returning, so a failed access leaks nothing.
                SafeArrayDestroy(array);
                return fail(E_FAIL, IID_IXRawfile,
                            "scan " + std::to_string(scan) + ": cannot fill the mass list array");
            }
            std::memcpy(data, points_.data(), points_.size() * sizeof(double));
            SafeArrayUnaccessData(array);
        }
        massList->vt = VT_ARRAY | VT_R8;
        // Ownership of the array passes to the caller through the VARIANT.
        massList->parray = array;
        // peakFlags is optional; when given, it is returned VT_EMPTY.
        if (peakFlags)
            VariantInit(peakFlags);
        *arraySize = static_cast<LONG>(points);
        return S_OK;
    });
}

HRESULT RawFileComponent::IsProfileScanForScanNum(LONG scanNumber, LONG* isProfileScan)
{
    if (!isProfileScan)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        *isProfileScan = scanEventOf(file, scanNumber).isProfile() ? 1 : 0;
        return S_OK;
    });
}

HRESULT RawFileComponent::GetTrailerExtraValueForScanNum(LONG scanNumber, BSTR label,
                                                         VARIANT* value)
{
    if (!value)
        return E_POINTER;
    return withFile(IID_IXRawfile, [&](const RawFile& file) {
        std::string text;
        // The label is converted to UTF-8 to match how the reader stores trailer labels.
        if (FAILED(utf8FromOleChars(label, SysStringLen(label), text)))
            return fail(E_INVALIDARG, IID_IXRawfile,
                        "scan " + std::to_string(scanNumber)
                            + ": the label is not valid UTF-16 text");
        // An empty optional means the scan's trailer has no such label.
        const std::optional<TypedValue> found = file.trailerValue(scanNumber, text);
        if (!found) {
            VariantInit(value); // a label the file lacks: no value, no error
            return S_OK;
        }
        // toVariant has already set the VARIANT to VT_EMPTY if the conversion fails.
        const HRESULT converted = toVariant(*found, value);
        if (FAILED(converted))
            return fail(converted, IID_IXRawfile,
                        "scan " + std::to_string(scanNumber) + ": cannot return the value of \""
                            + text + "\"");
        return S_OK;
    });
}

// --- IXRawfileEx ----------------------------------------------------------------

HRESULT RawFileComponent::GetActivationTypeForScanNum(LONG scanNumber, LONG msOrder,
                                                      LONG* activationType)
{
    if (!activationType)
        return E_POINTER;
    return withFile(IID_IXRawfileEx, [&](const RawFile& file) {
        *activationType =
            reactionFor(scanEventOf(file, scanNumber), scanNumber, msOrder).activationCode();
        return S_OK;
    });
}

HRESULT RawFileComponent::GetMSOrderForScanNum(LONG scanNumber, LONG* msOrder)
{
    if (!msOrder)
        return E_POINTER;
    return withFile(IID_IXRawfileEx, [&](const RawFile& file) {
        *msOrder = scanEventOf(file, scanNumber).msOrderNumber();
        return S_OK;
    });
}

HRESULT RawFileComponent::GetPrecursorMassForScanNum(LONG scanNumber, LONG msOrder,
                                                     double* precursorMass)
{
    if (!precursorMass)
        return E_POINTER;
    return withFile(IID_IXRawfileEx, [&](const RawFile& file) {
        *precursorMass =
            reactionFor(scanEventOf(file, scanNumber), scanNumber, msOrder).precursorMass;
        return S_OK;
    });
}

} // namespace corvane::rawfile
