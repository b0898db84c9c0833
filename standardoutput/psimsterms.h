/*
 * Gathers the controlled-vocabulary terms as constexpr pairs of accession and name for the
 * constants written directly, and declares the functions that choose a term from an enumerated
 * value or from a model name. The constants need no initialization at run time and are shared by
 * every translation unit that includes them.
 */
#pragma once
// The PSI-MS and UO terms the mzML writer uses: accession and name exactly as
// the PSI-MS vocabulary gives them (psi-ms.obo 4.1), one home for each.

#include "standardoutput/spectrumdescription.h"

#include <optional>
#include <string_view>

namespace corvane::psims {

// A Term owns nothing: both views point at string literals, so it is cheap to copy and stays valid
// for the whole program, while a Term built from a temporary string would dangle.
struct Term {
    // Prefixed "MS:" for PSI-MS terms and "UO:" for the unit ontology's units below.
    std::string_view accession;
    std::string_view name;
};

// File and identifiers.
inline constexpr Term kThermoNativeIdFormat{"MS:1000768", "Thermo nativeID format"};
inline constexpr Term kThermoRawFormat{"MS:1000563", "Thermo RAW format"};
inline constexpr Term kSha1{"MS:1000569", "SHA-1"};

// Instrument.
inline constexpr Term kThermoInstrumentModel{"MS:1000483",
                                             "Thermo Fisher Scientific instrument model"};
inline constexpr Term kInstrumentSerialNumber{"MS:1000529", "instrument serial number"};
// These two detectors are the only answers detectorTerm gives.
inline constexpr Term kInductiveDetector{"MS:1000624", "inductive detector"};
inline constexpr Term kElectronMultiplier{"MS:1000253", "electron multiplier"};

// Software and processing.
inline constexpr Term kCustomSoftware{"MS:1000799", "custom unreleased software tool"};
inline constexpr Term kXcalibur{"MS:1000532", "Xcalibur"};
inline constexpr Term kConversionToMzml{"MS:1000544", "Conversion to mzML"};
inline constexpr Term kPeakPicking{"MS:1000035", "peak picking"};

// Spectrum.
inline constexpr Term kMsLevel{"MS:1000511", "ms level"};
inline constexpr Term kZoomScan{"MS:1000497", "zoom scan"};
inline constexpr Term kCentroidSpectrum{"MS:1000127", "centroid spectrum"};
inline constexpr Term kProfileSpectrum{"MS:1000128", "profile spectrum"};
inline constexpr Term kPositiveScan{"MS:1000130", "positive scan"};
inline constexpr Term kNegativeScan{"MS:1000129", "negative scan"};
inline constexpr Term kBasePeakMz{"MS:1000504", "base peak m/z"};
inline constexpr Term kBasePeakIntensity{"MS:1000505", "base peak intensity"};
inline constexpr Term kTotalIonCurrent{"MS:1000285", "total ion current"};
inline constexpr Term kLowestObservedMz{"MS:1000528", "lowest observed m/z"};
inline constexpr Term kHighestObservedMz{"MS:1000527", "highest observed m/z"};
inline constexpr Term kNoCombination{"MS:1000795", "no combination"};
inline constexpr Term kScanStartTime{"MS:1000016", "scan start time"};
inline constexpr Term kFilterString{"MS:1000512", "filter string"};
inline constexpr Term kIonInjectionTime{"MS:1000927", "ion injection time"};
inline constexpr Term kOffsetVoltage{"MS:1001879", "offset voltage"};
inline constexpr Term kFaimsCompensationVoltage{"MS:1001581", "FAIMS compensation voltage"};
inline constexpr Term kScanWindowLowerLimit{"MS:1000501", "scan window lower limit"};
inline constexpr Term kScanWindowUpperLimit{"MS:1000500", "scan window upper limit"};

// Precursor.
inline constexpr Term kIsolationTarget{"MS:1000827", "isolation window target m/z"};
inline constexpr Term kIsolationLowerOffset{"MS:1000828", "isolation window lower offset"};
inline constexpr Term kIsolationUpperOffset{"MS:1000829", "isolation window upper offset"};
inline constexpr Term kSelectedIonMz{"MS:1000744", "selected ion m/z"};
inline constexpr Term kChargeState{"MS:1000041", "charge state"};
inline constexpr Term kPeakIntensity{"MS:1000042", "peak intensity"};
inline constexpr Term kCollisionEnergy{"MS:1000045", "collision energy"};
inline constexpr Term kSupplementalCollisionEnergy{"MS:1002680", "supplemental collision energy"};

// Binary arrays.
inline constexpr Term kFloat64{"MS:1000523", "64-bit float"};
inline constexpr Term kFloat32{"MS:1000521", "32-bit float"};
inline constexpr Term kNoCompression{"MS:1000576", "no compression"};
inline constexpr Term kZlibCompression{"MS:1000574", "zlib compression"};
inline constexpr Term kMzArray{"MS:1000514", "m/z array"};
inline constexpr Term kIntensityArray{"MS:1000515", "intensity array"};
inline constexpr Term kTimeArray{"MS:1000595", "time array"};
inline constexpr Term kInt32{"MS:1000519", "32-bit integer"};
// The instrument's values of each centroid.
inline constexpr Term kNoiseArray{"MS:1002742", "noise array"};
inline constexpr Term kBaselineArray{"MS:1002530", "baseline array"};
inline constexpr Term kResolutionArray{"MS:1002529", "resolution array"};
inline constexpr Term kChargeArray{"MS:1000516", "charge array"};

// Chromatograms.
inline constexpr Term kTicChromatogram{"MS:1000235", "total ion current chromatogram"};
inline constexpr Term kSrmChromatogram{"MS:1001473", "selected reaction monitoring chromatogram"};
inline constexpr Term kBasePeakChromatogram{"MS:1000628", "basepeak chromatogram"};

// Units.
inline constexpr Term kMz{"MS:1000040", "m/z"};
inline constexpr Term kDetectorCounts{"MS:1000131", "number of detector counts"};
inline constexpr Term kMinute{"UO:0000031", "minute"};
inline constexpr Term kMillisecond{"UO:0000028", "millisecond"};
inline constexpr Term kElectronvolt{"UO:0000266", "electronvolt"};
inline constexpr Term kVolt{"UO:0000218", "volt"};

// Every value, even one outside the enumeration, gets a term, with MS1 as the fallback.
Term spectrumTypeTerm(SpectrumType type);
// For Unknown the definition still returns quadrupole, the same term as for Quadrupole.
Term analyzerTerm(MassAnalyzer analyzer); // analyzer != Unknown
// For Unknown it returns the electron multiplier, as it does for every analyzer other than
// Orbitrap and FtIcr.
Term detectorTerm(MassAnalyzer analyzer); // analyzer != Unknown
// For Unknown it returns electrospray, the same term as for Esi.
Term ionSourceTerm(IonSource source);     // source != Unknown
// Cid and any unlisted value give collision-induced dissociation.
Term activationTerm(Activation activation);

// The model's own term, matched by its exact name (or by the name without
// the " Orbitrap" the Exactive series append); nullopt for a model the
// vocabulary does not list.
std::optional<Term> instrumentModelTerm(std::string_view modelName);

} // namespace corvane::psims
