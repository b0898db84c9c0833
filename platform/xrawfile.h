#pragma once
// The vendor's raw-file reader interface, as a binary contract: the client
// (readerclient/) calls through it and the native reader component (rawfile/)
// implements it. Only the position of each operation in the function table
// matters to the other side, so every slot that Corvane does not use is a
// placeholder that answers E_NOTIMPL.

#include "platform/com.h"

// Base interface {11B488A0-69B1-41FC-A660-FE8DF2A31F5B}.
extern "C" const IID IID_IXRawfile;
// Derived interface {E7CF6760-11CD-4260-B5B0-FCE2AD97547B}.
extern "C" const IID IID_IXRawfileEx;

#define CORVANE_UNUSED_SLOT(n)                                                                     \
    virtual HRESULT STDMETHODCALLTYPE unusedSlot##n()                                              \
    {                                                                                              \
        return E_NOTIMPL;                                                                          \
    }

// Slots 0-2 are IUnknown's and 3-6 IDispatch's; the base interface's own
// operations start at slot 7 and end with slot 119.
// The slot tables keep their layout: each line a run of positions.
// clang-format off
struct IXRawfile : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Open(BSTR fileName) = 0;                       // 7
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                   // 8
    CORVANE_UNUSED_SLOT(9)  CORVANE_UNUSED_SLOT(10) CORVANE_UNUSED_SLOT(11)
    CORVANE_UNUSED_SLOT(12) CORVANE_UNUSED_SLOT(13) CORVANE_UNUSED_SLOT(14)
    CORVANE_UNUSED_SLOT(15) CORVANE_UNUSED_SLOT(16) CORVANE_UNUSED_SLOT(17)
    CORVANE_UNUSED_SLOT(18) CORVANE_UNUSED_SLOT(19) CORVANE_UNUSED_SLOT(20)
    CORVANE_UNUSED_SLOT(21) CORVANE_UNUSED_SLOT(22) CORVANE_UNUSED_SLOT(23)
    CORVANE_UNUSED_SLOT(24) CORVANE_UNUSED_SLOT(25) CORVANE_UNUSED_SLOT(26)
    CORVANE_UNUSED_SLOT(27) CORVANE_UNUSED_SLOT(28) CORVANE_UNUSED_SLOT(29)
    CORVANE_UNUSED_SLOT(30) CORVANE_UNUSED_SLOT(31) CORVANE_UNUSED_SLOT(32)
    CORVANE_UNUSED_SLOT(33) CORVANE_UNUSED_SLOT(34) CORVANE_UNUSED_SLOT(35)
    CORVANE_UNUSED_SLOT(36) CORVANE_UNUSED_SLOT(37) CORVANE_UNUSED_SLOT(38)
    CORVANE_UNUSED_SLOT(39)
    virtual HRESULT STDMETHODCALLTYPE SetCurrentController(LONG controllerType,
                                                           LONG controllerNumber) = 0; // 40
    CORVANE_UNUSED_SLOT(41) CORVANE_UNUSED_SLOT(42) CORVANE_UNUSED_SLOT(43)
    CORVANE_UNUSED_SLOT(44) CORVANE_UNUSED_SLOT(45) CORVANE_UNUSED_SLOT(46)
    CORVANE_UNUSED_SLOT(47) CORVANE_UNUSED_SLOT(48) CORVANE_UNUSED_SLOT(49)
    CORVANE_UNUSED_SLOT(50) CORVANE_UNUSED_SLOT(51) CORVANE_UNUSED_SLOT(52)
    CORVANE_UNUSED_SLOT(53) CORVANE_UNUSED_SLOT(54)
    virtual HRESULT STDMETHODCALLTYPE GetFirstSpectrumNumber(LONG* firstSpectrum) = 0; // 55
    virtual HRESULT STDMETHODCALLTYPE GetLastSpectrumNumber(LONG* lastSpectrum) = 0;   // 56
    CORVANE_UNUSED_SLOT(57) CORVANE_UNUSED_SLOT(58) CORVANE_UNUSED_SLOT(59)
    CORVANE_UNUSED_SLOT(60) CORVANE_UNUSED_SLOT(61) CORVANE_UNUSED_SLOT(62)
    CORVANE_UNUSED_SLOT(63) CORVANE_UNUSED_SLOT(64) CORVANE_UNUSED_SLOT(65)
    CORVANE_UNUSED_SLOT(66) CORVANE_UNUSED_SLOT(67) CORVANE_UNUSED_SLOT(68)
    CORVANE_UNUSED_SLOT(69) CORVANE_UNUSED_SLOT(70) CORVANE_UNUSED_SLOT(71)
    CORVANE_UNUSED_SLOT(72) CORVANE_UNUSED_SLOT(73) CORVANE_UNUSED_SLOT(74)
    CORVANE_UNUSED_SLOT(75)
    virtual HRESULT STDMETHODCALLTYPE RTFromScanNum(LONG scanNumber, double* retentionTime) = 0; // 76
    CORVANE_UNUSED_SLOT(77) CORVANE_UNUSED_SLOT(78)
    virtual HRESULT STDMETHODCALLTYPE GetMassListFromScanNum(
        LONG* scanNumber, BSTR filter, LONG intensityCutoffType, LONG intensityCutoffValue,
        LONG maxNumberOfPeaks, LONG centroidResult, double* centroidPeakWidth,
        VARIANT* massList, VARIANT* peakFlags, LONG* arraySize) = 0;                 // 79
    CORVANE_UNUSED_SLOT(80) CORVANE_UNUSED_SLOT(81) CORVANE_UNUSED_SLOT(82)
    virtual HRESULT STDMETHODCALLTYPE IsProfileScanForScanNum(LONG scanNumber,
                                                              LONG* isProfileScan) = 0; // 83
    CORVANE_UNUSED_SLOT(84) CORVANE_UNUSED_SLOT(85) CORVANE_UNUSED_SLOT(86)
    CORVANE_UNUSED_SLOT(87) CORVANE_UNUSED_SLOT(88) CORVANE_UNUSED_SLOT(89)
    CORVANE_UNUSED_SLOT(90) CORVANE_UNUSED_SLOT(91) CORVANE_UNUSED_SLOT(92)
    CORVANE_UNUSED_SLOT(93) CORVANE_UNUSED_SLOT(94) CORVANE_UNUSED_SLOT(95)
    virtual HRESULT STDMETHODCALLTYPE GetTrailerExtraValueForScanNum(LONG scanNumber, BSTR label,
                                                                     VARIANT* value) = 0; // 96
    CORVANE_UNUSED_SLOT(97)  CORVANE_UNUSED_SLOT(98)  CORVANE_UNUSED_SLOT(99)
    CORVANE_UNUSED_SLOT(100) CORVANE_UNUSED_SLOT(101) CORVANE_UNUSED_SLOT(102)
    CORVANE_UNUSED_SLOT(103) CORVANE_UNUSED_SLOT(104) CORVANE_UNUSED_SLOT(105)
    CORVANE_UNUSED_SLOT(106) CORVANE_UNUSED_SLOT(107) CORVANE_UNUSED_SLOT(108)
    CORVANE_UNUSED_SLOT(109) CORVANE_UNUSED_SLOT(110) CORVANE_UNUSED_SLOT(111)
    CORVANE_UNUSED_SLOT(112) CORVANE_UNUSED_SLOT(113) CORVANE_UNUSED_SLOT(114)
    CORVANE_UNUSED_SLOT(115) CORVANE_UNUSED_SLOT(116) CORVANE_UNUSED_SLOT(117)
    CORVANE_UNUSED_SLOT(118) CORVANE_UNUSED_SLOT(119)
};

// The derived interface adds slots 120 to 144.
struct IXRawfileEx : public IXRawfile {
    CORVANE_UNUSED_SLOT(120) CORVANE_UNUSED_SLOT(121) CORVANE_UNUSED_SLOT(122)
    CORVANE_UNUSED_SLOT(123) CORVANE_UNUSED_SLOT(124) CORVANE_UNUSED_SLOT(125)
    CORVANE_UNUSED_SLOT(126) CORVANE_UNUSED_SLOT(127) CORVANE_UNUSED_SLOT(128)
    CORVANE_UNUSED_SLOT(129) CORVANE_UNUSED_SLOT(130) CORVANE_UNUSED_SLOT(131)
    CORVANE_UNUSED_SLOT(132) CORVANE_UNUSED_SLOT(133) CORVANE_UNUSED_SLOT(134)
    CORVANE_UNUSED_SLOT(135) CORVANE_UNUSED_SLOT(136) CORVANE_UNUSED_SLOT(137)
    CORVANE_UNUSED_SLOT(138) CORVANE_UNUSED_SLOT(139)
    virtual HRESULT STDMETHODCALLTYPE GetActivationTypeForScanNum(LONG scanNumber, LONG msOrder,
                                                                  LONG* activationType) = 0; // 140
    CORVANE_UNUSED_SLOT(141) CORVANE_UNUSED_SLOT(142)
    virtual HRESULT STDMETHODCALLTYPE GetMSOrderForScanNum(LONG scanNumber, LONG* msOrder) = 0; // 143
    virtual HRESULT STDMETHODCALLTYPE GetPrecursorMassForScanNum(LONG scanNumber, LONG msOrder,
                                                                 double* precursorMass) = 0; // 144
};
// clang-format on

#undef CORVANE_UNUSED_SLOT

namespace corvane {
// The controller that holds the run's mass spectra: the first (number 1) of
// the mass-spectrometer type (type 0).
inline constexpr LONG kMsControllerType = 0;
inline constexpr LONG kMsControllerNumber = 1;
} // namespace corvane

// The ProgID under which the vendor registers its reader component
// (MSFileReader, on Windows).
#define CORVANE_XRAWFILE_PROGID "MSFileReader.XRawfile.1"
// The ProgID of Corvane's own reader component (rawfile/), which registers
// under it on every platform and leaves the vendor's ProgID alone.
#define CORVANE_RAWFILE_PROGID "Corvane.RawFile.1"
