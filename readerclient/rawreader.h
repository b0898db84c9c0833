#pragma once
// The handle on the vendor's raw-file reader component, and one thin call per
// operation Corvane uses. Each call keeps the vendor's argument shapes and
// turns a failure HRESULT into a ReaderError.

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comptr.h"
#include "platform/xrawfile.h"
#include "readerclient/readererror.h"

#include <string_view>

namespace corvane {

// The ProgIDs a reader is created from: the vendor's component where its
// ProgID is registered (Windows with MSFileReader installed), Corvane's own
// reader (rawfile/) where it is not.
inline constexpr char vendorReaderProgId[] = CORVANE_XRAWFILE_PROGID;
inline constexpr char corvaneReaderProgId[] = CORVANE_RAWFILE_PROGID;

// A counted reference to the reader component; copies share the component.
// The calls are const because they do not change which component the handle
// refers to.
class RawReader {
public:
    RawReader() = default;

    // Resolves the vendor's ProgID, or Corvane's where the vendor's is not
    // registered, and creates that component in process. A ProgID that
    // resolves is the one used: a registered vendor reader that cannot be
    // created is a failure, not a reason to read with another one. Any
    // failure leaves the handle empty; the first call through it then raises
    // ReaderError(E_POINTER).
    static RawReader create();

    bool isNull() const noexcept { return !reader_; }
    // The ProgID the component was created from (vendorReaderProgId or
    // corvaneReaderProgId); empty for an empty handle.
    std::string_view progId() const noexcept { return progId_; }

    // The component itself, for code that must talk to it directly.
    IXRawfileEx* get() const noexcept { return reader_.get(); }

    // The non-negative result: 0 when the file is open, anything else when
    // the reader refused it.
    HRESULT open(BSTR path) const;
    void close() const;
    void setCurrentController(LONG controllerType, LONG controllerNumber) const;
    void getFirstSpectrumNumber(LONG* firstSpectrum) const;
    void getLastSpectrumNumber(LONG* lastSpectrum) const;
    void getMSOrderForScanNum(LONG scanNumber, LONG* msOrder) const;
    void rtFromScanNum(LONG scanNumber, double* retentionTime) const;
    void getActivationTypeForScanNum(LONG scanNumber, LONG msOrder, LONG* activationType) const;
    void getPrecursorMassForScanNum(LONG scanNumber, LONG msOrder, double* precursorMass) const;
    void getTrailerExtraValueForScanNum(LONG scanNumber, BSTR label, VARIANT* value) const;
    void isProfileScanForScanNum(LONG scanNumber, LONG* isProfileScan) const;
    void getMassListFromScanNum(LONG* scanNumber, BSTR filter, LONG intensityCutoffType,
                                LONG intensityCutoffValue, LONG maxNumberOfPeaks,
                                LONG centroidResult, double* centroidPeakWidth, VARIANT* massList,
                                VARIANT* peakFlags, LONG* arraySize) const;

private:
    RawReader(ComPtr<IXRawfileEx> reader, std::string_view progId)
        : reader_(std::move(reader)), progId_(progId)
    {
    }

    // Runs one call on the component; a failure raises ReaderError, with the
    // error object looked up for the interface that declares the operation.
    template <class Call>
    HRESULT invoke(REFIID declaringIid, Call call) const;

    ComPtr<IXRawfileEx> reader_;
    std::string_view progId_; // one of the constants above
};

// A BSTR of the given UTF-8 text, for handing to the reader. Raises
// ReaderError(E_OUTOFMEMORY) when it cannot be allocated and
// ReaderError(HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)) when the text
// is not valid UTF-8.
ScopedBstr readerBstr(std::string_view utf8);

// A BSTR naming a file for the reader's Open, made from the path's bytes
// without loss (ScopedBstr::fromBytes): a POSIX file name need not be UTF-8.
// Raises ReaderError(E_OUTOFMEMORY) when it cannot be allocated.
ScopedBstr readerPathBstr(std::string_view path);

} // namespace corvane
