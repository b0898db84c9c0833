#pragma once
// What the standard writers (indexed mzML and indexed mzXML) are told about a
// run and about each of its spectra. Plain values, independent of the .RAW
// reader: the conversion fills them from whatever the reader gives, and a
// value it cannot give stays unset and is left out of the document.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

enum class Polarity { Unknown, Positive, Negative };

// How the instrument acquired the scan, as its filter names it.
enum class ScanMode { Full, Zoom, Sim, Srm, Crm, Q1, Q3 };

// What kind of spectrum the scan gives, as the standard vocabularies name it.
enum class SpectrumType {
    Ms1,
    Msn,
    Sim,
    Srm,
    Crm,
    PrecursorIon, // parent scan
    ConstantNeutralLoss,
    ConstantNeutralGain,
};

enum class MassAnalyzer { Unknown, Orbitrap, FtIcr, RadialEjectionLinearIonTrap, Quadrupole };

enum class IonSource { Unknown, Esi, Nsi, Apci, Maldi, Ei, Ci };

enum class Activation { Cid, Hcd, Etd, Ecd, Pqd, Mpd, SupplementalCid, SupplementalHcd };

struct MzRange {
    double low = 0.0;
    double high = 0.0;
};

struct ActivationStep {
    Activation method = Activation::Cid;
    std::optional<double>
        collisionEnergy; // electronvolts or normalised, as the instrument gives it
};

struct IsolationWindow {
    double targetMz = 0.0;
    double lowerOffset = 0.0;
    double upperOffset = 0.0;
};

struct PrecursorDescription {
    std::int32_t msLevel = 1;               // of the spectrum the precursor was isolated from
    std::optional<std::int32_t> parentScan; // the scan the precursor was selected from
    std::optional<IsolationWindow> isolation;
    double selectedMz = 0.0;
    std::optional<std::int32_t> charge; // only a charge > 0 is known
    std::optional<double> intensity;
    std::vector<ActivationStep> activation; // in the order the instrument applied them
};

// The peaks as parallel arrays; the writers narrow them to the precision the
// options ask for.
struct PeakArrays {
    std::vector<double> mz;
    std::vector<double> intensity;
    // Where the peaks are the instrument's centroids and their values were
    // asked for, each peak's noise, baseline and resolution (floats as the
    // instrument stores them) and charge (0: none), index for index with mz;
    // each empty otherwise, or where the scan holds no such value.
    std::vector<double> noise;
    std::vector<double> baseline;
    std::vector<double> resolution;
    std::vector<std::int32_t> charge;
};

struct SpectrumDescription {
    std::int32_t scanNumber = 0;
    std::int32_t msLevel = 1;
    SpectrumType type = SpectrumType::Ms1;
    ScanMode mode = ScanMode::Full;
    Polarity polarity = Polarity::Unknown;
    MassAnalyzer analyzer = MassAnalyzer::Unknown;
    bool centroided = true;
    double startTimeMinutes = 0.0;
    std::optional<double> totalIonCurrent;
    std::optional<double> basePeakMz;
    std::optional<double> basePeakIntensity;
    std::optional<double> lowestMz;
    std::optional<double> highestMz;
    std::optional<std::string> filterString;
    std::optional<double> injectionTimeMs;
    std::vector<MzRange> scanWindows;
    // In-source fragmentation ("sid=") and FAIMS compensation voltage ("cv="),
    // volts, where the scan applied them.
    std::optional<double> sourceOffsetVoltage;
    std::optional<double> compensationVoltage;
    // MSn: one per isolation stage, the last stage first; several of one
    // level where the scan isolated several masses at once.
    std::vector<PrecursorDescription> precursors;
    PeakArrays peaks;
};

// One selected-reaction-monitoring transition and its trace over the run.
struct TransitionTrace {
    double precursorMz = 0.0;
    std::optional<IsolationWindow>
        precursorIsolation; // Q1's window, where the instrument gives its width
    MzRange product;
    Polarity polarity = Polarity::Unknown;
    std::vector<double> timesMinutes;
    std::vector<double> intensities;
};

struct SourceFileDescription {
    std::string name;     // the .RAW file's name
    std::string location; // file URI of its directory
    std::string uri;      // file URI of the file itself, its name percent-encoded too
    std::string sha1;     // 40 lower-case hex digits
};

struct InstrumentDescription {
    std::optional<std::string> model;
    std::optional<std::string> serialNumber;
    std::optional<std::string> softwareVersion;
    IonSource source = IonSource::Unknown;
    std::vector<MassAnalyzer> analyzers; // every analyzer the run's spectra use, first use first
};

struct BinaryOptions {
    int mzPrecision = 64;        // 32 or 64
    int intensityPrecision = 32; // 32 or 64
    bool zlib = false;
};

struct RunDescription {
    std::string id; // the run's name, an XML NCName-safe text
    SourceFileDescription source;
    std::optional<std::string> startTimeStamp; // xs:dateTime, UTC
    InstrumentDescription instrument;
    std::vector<SpectrumType> spectrumTypes; // the kinds of spectra written
    bool hasCentroidSpectra = false;
    bool hasProfileSpectra = false;
    bool peakPicking = false;               // Corvane's picker centroided profile scans
    std::string softwareVersion;            // Corvane's version
    std::optional<double> startTimeMinutes; // of the first and the last spectrum
    std::optional<double> endTimeMinutes;
    BinaryOptions binary;
};

} // namespace corvane
