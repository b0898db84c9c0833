#pragma once
// The native .RAW reader as an in-process COM component with the vendor
// reader's interface (platform/xrawfile.h). It answers the operations the
// converter uses from corvane::rawfile::RawFile; every other slot of the
// interface answers E_NOTIMPL.
//
// Results:
// - Open returns S_OK when the file is open, and for a file it cannot use a
//   positive code (OpenResult below) with error info saying why; never a
//   failure HRESULT for a bad file.
// - Per-scan operations fail with E_INVALIDARG (scan outside the run, a
//   reaction the scan lacks, unsupported arguments), E_FAIL (damaged
//   structures), E_NOTIMPL (a packet type or request it cannot serve) or
//   E_UNEXPECTED (no file open), each with error info naming the file, the
//   scan and the reason. A file that changed while it was read fails the
//   operation that notices with E_FAIL, and Close with E_FAIL when the change
//   went unnoticed until then (the file is closed all the same).
// - GetMassListFromScanNum returns a one-dimensional SAFEARRAY of VT_R8
//   holding 2n doubles (m/z, intensity, m/z, intensity, ...; lower bound 0)
//   and n as the array size; the peak-flags VARIANT is left VT_EMPTY.

#include "platform/comobject.h"
#include "platform/xrawfile.h"
#include "rawfile/componentclass.h"
#include "rawfile/rawfile.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace corvane::rawfile {

// What Open returns.
enum OpenResult : HRESULT {
    kOpened = S_OK,
    kNotRawOrDamaged = 1, // not a .RAW file, or its header or index is damaged
    kUnsupportedVersion = 2,
    kNoMsController = 3, // no mass spectrometer's data in the file
    kCannotRead = 4,     // missing, a directory, no permission, empty, bad name, changed
    kIncompleteFile = 5, // still being acquired, written or copied
};

// Creates a reader component and asks it for `iid`; *object is null on
// failure.
HRESULT createRawFileComponent(REFIID iid, void** object);

// Objects and class factories of this component alive, plus server locks;
// the module may be unloaded when it is zero.
std::atomic<long>& componentModuleReferences();

class RawFileComponent final
    : public ComObject<Implements<IXRawfileEx, IID_IXRawfileEx, IID_IXRawfile, IID_IDispatch>,
                       Implements<ISupportErrorInfo, IID_ISupportErrorInfo>> {
public:
    RawFileComponent();

    // IDispatch: not supported.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argumentError) override;

    // ISupportErrorInfo: both reader interfaces set error info.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

    // IXRawfile
    HRESULT STDMETHODCALLTYPE Open(BSTR fileName) override;
    HRESULT STDMETHODCALLTYPE Close() override;
    HRESULT STDMETHODCALLTYPE SetCurrentController(LONG controllerType,
                                                   LONG controllerNumber) override;
    HRESULT STDMETHODCALLTYPE GetFirstSpectrumNumber(LONG* firstSpectrum) override;
    HRESULT STDMETHODCALLTYPE GetLastSpectrumNumber(LONG* lastSpectrum) override;
    HRESULT STDMETHODCALLTYPE RTFromScanNum(LONG scanNumber, double* retentionTime) override;
    HRESULT STDMETHODCALLTYPE GetMassListFromScanNum(LONG* scanNumber, BSTR filter,
                                                     LONG intensityCutoffType,
                                                     LONG intensityCutoffValue,
                                                     LONG maxNumberOfPeaks, LONG centroidResult,
                                                     double* centroidPeakWidth, VARIANT* massList,
                                                     VARIANT* peakFlags, LONG* arraySize) override;
    HRESULT STDMETHODCALLTYPE IsProfileScanForScanNum(LONG scanNumber,
                                                      LONG* isProfileScan) override;
    HRESULT STDMETHODCALLTYPE GetTrailerExtraValueForScanNum(LONG scanNumber, BSTR label,
                                                             VARIANT* value) override;

    // IXRawfileEx
    HRESULT STDMETHODCALLTYPE GetActivationTypeForScanNum(LONG scanNumber, LONG msOrder,
                                                          LONG* activationType) override;
    HRESULT STDMETHODCALLTYPE GetMSOrderForScanNum(LONG scanNumber, LONG* msOrder) override;
    HRESULT STDMETHODCALLTYPE GetPrecursorMassForScanNum(LONG scanNumber, LONG msOrder,
                                                         double* precursorMass) override;

private:
    ~RawFileComponent() override;

    // Runs `read` on the open file, turning its failures into HRESULTs with
    // error info for interface `iid`.
    template <typename Read>
    HRESULT withFile(REFIID iid, Read&& read);
    HRESULT fail(HRESULT result, REFIID iid, const std::string& reason) const;
    // The event of the scan asked about last, decoded once: a conversion asks
    // for several values of one scan in a row.
    const ScanEvent& scanEventOf(const RawFile& file, LONG scanNumber);
    // The reaction of MS order `msOrder` (stage n is reaction n - 2).
    static const Reaction& reactionFor(const ScanEvent& event, LONG scanNumber, LONG msOrder);

    std::optional<RawFile> file_;
    std::string path_;           // UTF-8, for messages
    std::vector<double> points_; // the last mass list, reused between calls
    struct DecodedEvent {
        LONG scanNumber;
        ScanEvent event;
    };
    std::optional<DecodedEvent> lastEvent_;
};

} // namespace corvane::rawfile
