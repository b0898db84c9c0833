/*
 * Wraps the reader component's COM interface for the rest of the program. create() picks a
 * registered class by ProgID and creates it in process. Each method forwards one interface call
 * through invoke(), which turns a failed HRESULT into a thrown ReaderError carrying the
 * component's error description when it offers one. Each wrapper names the interface that declares
 * its method, since that decides whether the error object is consulted. The BSTR helpers turn
 * UTF-8 text and paths into BSTRs for these calls and throw the same way on failure.
 */
#include "readerclient/rawreader.h"

#include <optional>
#include <utility>

namespace corvane {
namespace {

// The reader's own account of a failure, looked up as COM prescribes: only
// when the component says the declaring interface reports errors is the
// thread's error object taken, and only a definite S_OK counts.
ComPtr<IErrorInfo> readerErrorInfo(IUnknown* reader, REFIID declaringIid)
{
    ComPtr<ISupportErrorInfo> support;
    // The null check also covers a component that reports success but leaves the pointer empty.
    if (FAILED(reader->QueryInterface(IID_ISupportErrorInfo, support.putVoid())) || !support)
        return {};
    // S_FALSE is a success code but means errors are not reported for this interface, so only S_OK
    // is accepted.
    if (support->InterfaceSupportsErrorInfo(declaringIid) != S_OK)
        return {};
    ComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE when the thread holds no error object, and that case is treated
    // the same as a failure.
    if (GetErrorInfo(0, info.put()) != S_OK)
        return {};
    return info;
}

// The class registered under a ProgID; nullopt when there is none.
std::optional<CLSID> classOf(const char* progId)
{
    // A ProgID that cannot be made into a BSTR counts as unregistered, the same as one that
    // CLSIDFromProgID does not find.
    const BstrFromUtf8 text = ScopedBstr::fromUtf8(progId);
    CLSID clsid;
    if (FAILED(text.hr) || FAILED(CLSIDFromProgID(text.bstr.get(), &clsid)))
        return std::nullopt;
    return clsid;
}

} // namespace

RawReader RawReader::create()
{
    // The vendor's ProgID is tried first, and the Corvane reader's ProgID is used only when the
    // vendor's is unregistered. Whichever ProgID resolved is stored with the reader.
    const char* progId = vendorReaderProgId;
    std::optional<CLSID> clsid = classOf(progId);
    if (!clsid) {
        progId = corvaneReaderProgId;
        clsid = classOf(progId);
    }
    // When neither ProgID is registered, or when creation fails, a default-constructed RawReader
    // is returned.
    if (!clsid)
        return {};
    ComPtr<IXRawfileEx> reader;
    // Only the in-process forms are accepted, so the component is never started in another
    // process.
    if (FAILED(CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IXRawfileEx, reader.putVoid())))
        return {};
    return RawReader(std::move(reader), progId);
}

template <class Call>
HRESULT RawReader::invoke(REFIID declaringIid, Call call) const
{
    if (!reader_)
        throw ReaderError(E_POINTER);
    // A component may fail without setting an error object; clearing the
    // thread's first means a description left over from an earlier failure
    // can never be attached to this one.
    SetErrorInfo(0, nullptr);
    // Any success code, S_FALSE included, is returned to the caller unchanged.
    const HRESULT result = call(reader_.get());
    // The error object is read right after the failing call, before anything else on the thread
    // can replace it.
    if (FAILED(result))
        throw ReaderError(result, readerErrorInfo(reader_.get(), declaringIid));
    return result;
}

HRESULT RawReader::open(BSTR path) const
{
    // Of these wrappers, only open returns the HRESULT, so its caller can tell S_OK from another
    // success code; the others discard it.
    return invoke(IID_IXRawfile, [&](IXRawfileEx* r) { return r->Open(path); });
}

void RawReader::close() const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) { return r->Close(); });
}

void RawReader::setCurrentController(LONG controllerType, LONG controllerNumber) const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) {
        return r->SetCurrentController(controllerType, controllerNumber);
    });
}

void RawReader::getFirstSpectrumNumber(LONG* firstSpectrum) const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) { return r->GetFirstSpectrumNumber(firstSpectrum); });
}

void RawReader::getLastSpectrumNumber(LONG* lastSpectrum) const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) { return r->GetLastSpectrumNumber(lastSpectrum); });
}

void RawReader::getMSOrderForScanNum(LONG scanNumber, LONG* msOrder) const
{
    // GetMSOrderForScanNum is declared on IXRawfileEx rather than IXRawfile, so its errors are
    // looked up against that interface; the activation and precursor calls below do the same.
    invoke(IID_IXRawfileEx,
           [&](IXRawfileEx* r) { return r->GetMSOrderForScanNum(scanNumber, msOrder); });
}

void RawReader::rtFromScanNum(LONG scanNumber, double* retentionTime) const
{
    invoke(IID_IXRawfile,
           [&](IXRawfileEx* r) { return r->RTFromScanNum(scanNumber, retentionTime); });
}

void RawReader::getActivationTypeForScanNum(LONG scanNumber, LONG msOrder,
                                            LONG* activationType) const
{
    invoke(IID_IXRawfileEx, [&](IXRawfileEx* r) {
        return r->GetActivationTypeForScanNum(scanNumber, msOrder, activationType);
    });
}

void RawReader::getPrecursorMassForScanNum(LONG scanNumber, LONG msOrder,
                                           double* precursorMass) const
{
    invoke(IID_IXRawfileEx, [&](IXRawfileEx* r) {
        return r->GetPrecursorMassForScanNum(scanNumber, msOrder, precursorMass);
    });
}

void RawReader::getTrailerExtraValueForScanNum(LONG scanNumber, BSTR label, VARIANT* value) const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) {
        return r->GetTrailerExtraValueForScanNum(scanNumber, label, value);
    });
}

void RawReader::isProfileScanForScanNum(LONG scanNumber, LONG* isProfileScan) const
{
    invoke(IID_IXRawfile,
           [&](IXRawfileEx* r) { return r->IsProfileScanForScanNum(scanNumber, isProfileScan); });
}

void RawReader::getMassListFromScanNum(LONG* scanNumber, BSTR filter, LONG intensityCutoffType,
                                       LONG intensityCutoffValue, LONG maxNumberOfPeaks,
                                       LONG centroidResult, double* centroidPeakWidth,
                                       VARIANT* massList, VARIANT* peakFlags, LONG* arraySize) const
{
    invoke(IID_IXRawfile, [&](IXRawfileEx* r) {
        return r->GetMassListFromScanNum(scanNumber, filter, intensityCutoffType,
                                         intensityCutoffValue, maxNumberOfPeaks, centroidResult,
                                         centroidPeakWidth, massList, peakFlags, arraySize);
    });
}

ScopedBstr readerBstr(std::string_view utf8)
{
    // Text that cannot be converted throws instead of producing an empty BSTR, so a failed
    // conversion never reaches the component as an empty label.
    BstrFromUtf8 made = ScopedBstr::fromUtf8(utf8);
    if (FAILED(made.hr))
        throw ReaderError(made.hr);
    return std::move(made.bstr);
}

ScopedBstr readerPathBstr(std::string_view path)
{
    // Paths are converted with fromBytes rather than fromUtf8, so their bytes follow that
    // routine's own rule; a failure throws the same way.
    BstrFromUtf8 made = ScopedBstr::fromBytes(path);
    if (FAILED(made.hr))
        throw ReaderError(made.hr);
    return std::move(made.bstr);
}

} // namespace corvane
