#pragma once
// The values a .RAW file holds about its run and each scan, as plain value
// types for the writers (RawFile in rawfile/rawfile.h returns them).
//
// The enumerations carry the numbers the file stores, which are also the
// numbers the vendor's library reports. A file may hold a number that has no
// name here (a newer instrument): the value is then kept as it is, so
// compare with the named values and treat anything else as unknown rather
// than assuming the list is complete.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::rawfile {

// The kind of scan: an MSn stage (1 .. 10) or one of the triple-quadrupole
// precursor searches, which have negative numbers.
enum class MsOrder : std::int8_t {
    NeutralGain = -3,
    NeutralLoss = -2,
    Parent = -1, // precursor ("parent") scan
    Any = 0,
    Ms = 1,
    Ms2 = 2,
    Ms3 = 3,
    Ms4 = 4,
    Ms5 = 5,
    Ms6 = 6,
    Ms7 = 7,
    Ms8 = 8,
    Ms9 = 9,
    Ms10 = 10,
};

enum class Polarity : std::uint8_t { Negative = 0, Positive = 1, Any = 2 };

// How the scan's points are stored: as centroids or as a profile.
enum class ScanDataType : std::uint8_t { Centroid = 0, Profile = 1, Any = 2 };

enum class ScanType : std::uint8_t {
    Full = 0,
    Zoom = 1,
    Sim = 2, // selected ion monitoring
    Srm = 3, // selected reaction monitoring
    Crm = 4, // consecutive reaction monitoring
    Any = 5,
    Q1 = 6, // first quadrupole scan (Q1MS)
    Q3 = 7, // third quadrupole scan (Q3MS)
};

// Triple quadrupoles store Any, not Tqms, in their scan events.
enum class MassAnalyzer : std::uint8_t {
    Itms = 0,   // ion trap
    Tqms = 1,   // triple quadrupole
    Sqms = 2,   // single quadrupole
    Tofms = 3,  // time of flight
    Ftms = 4,   // Fourier transform (FT-ICR and Orbitrap)
    Sector = 5, // magnetic sector
    Any = 6,
    Astms = 7, // asymmetric track (Astral)
};

enum class IonizationMode : std::uint8_t {
    ElectronImpact = 0,
    ChemicalIonization = 1,
    FastAtomBombardment = 2,
    Electrospray = 3,
    AtmosphericPressureChemicalIonization = 4,
    Nanospray = 5,
    Thermospray = 6,
    FieldDesorption = 7,
    Maldi = 8,
    GlowDischarge = 9,
    Any = 10,
    PaperSpray = 11,
    CardNanospray = 12,
};

enum class ActivationType : std::uint16_t {
    Cid = 0,  // collision-induced dissociation
    Mpd = 1,  // multi-photon dissociation
    Ecd = 2,  // electron capture dissociation
    Pqd = 3,  // pulsed-Q dissociation
    Etd = 4,  // electron transfer dissociation
    Hcd = 5,  // higher-energy collisional dissociation
    Any = 6,  // what every triple-quadrupole reaction stores
    Sa = 7,   // supplemental activation
    Ptr = 8,  // proton transfer reaction
    Netd = 9, // negative electron transfer dissociation
    Nptr = 10,
    Uvpd = 11, // ultraviolet photodissociation
    Eid = 12,  // electron-induced dissociation
    ElectronEnergy = 13,
};

// One precursor reaction (one isolation and activation) of a scan. An MSn
// scan lists its stages in order. A stage activated twice (ETD followed by
// CID or HCD, "supplemental activation") is two reactions on the same
// precursor; the second is marked as a multiple activation where the
// instrument says that it continues the first (the filter text then shows
// one token, "557.28@etd116.52@cid30.00"), and is a reaction of its own
// otherwise ("325.0000@etd50.00 325.0000@cid15.00").
struct Reaction {
    double precursorMass = 0;
    double isolationWidth = 0;
    double collisionEnergy = 0;
    bool collisionEnergyValid = false; // triple quadrupoles store an energy marked not valid
    ActivationType activation = ActivationType::Cid;
    bool multipleActivation = false; // continues the reaction before it
    // A precursor m/z range instead of one mass (format versions 65 and up;
    // false and 0 in older files, as the library reports).
    bool precursorRangeValid = false;
    double firstPrecursorMass = 0;
    double lastPrecursorMass = 0;
    double isolationWidthOffset = 0; // format version 66 and up; 0 before

    // The activation code as stored, for values without a name.
    std::int32_t activationCode() const { return static_cast<std::int32_t>(activation); }
};

// A scanned m/z range.
struct MassRange {
    double low = 0;
    double high = 0;
};

// The library's three-valued flags: set, not set, or not specified ("any",
// what an event holds for a setting its instrument does not have). The
// numbers are the library's; the file stores some flags with other numbers,
// which the reader translates (docs/raw-format-notes.md, section 4).
enum class TriState : std::uint8_t { On = 0, Off = 1, Any = 2 };

constexpr bool isOn(TriState state)
{
    return state == TriState::On;
}

// How the values of a source fragmentation ("sid=") or compensation voltage
// ("cv=") setting are given. SingleValue and Any are verified; the other
// names follow the library's numbering but no file shows them.
enum class SourceValueType : std::uint8_t {
    NoValue = 0,
    SingleValue = 1, // one value for the scan
    Ramp = 2,        // a start and an end value
    Sim = 3,         // one value per mass range
    Any = 4,
};

// Whether the event gives a detector setting (its value in
// ScanEvent::detectorValue). Only Any is verified.
enum class DetectorState : std::uint8_t { Valid = 0, Any = 1 };

// The scan's accurate-mass (lock mass) calibration mode as the library
// reports it. Only Off is verified.
enum class AccurateMassMode : std::uint8_t { Internal = 0, External = 1, Off = 2 };

// A dissociation the event flags apart from its reactions, with the value
// the instrument recorded for it (for HCD on a Q Exactive the collision
// energy, 28 where the reaction shows "@hcd28.00").
struct DissociationSetting {
    TriState state = TriState::Any;
    double value = 0;
};

// A preamble byte holding a value whose meaning the reader does not know.
struct PreambleValue {
    std::uint32_t byte = 0;
    std::uint8_t value = 0;
};

// How one scan was acquired, decoded from its scan event once per request:
// every property the vendor's library reports of a scan event, under the
// library's names where they are not obvious. Where a field's place in the
// event is inferred rather than verified, docs/raw-format-notes.md (section
// 4) says so, and the field is only as good as the inference. Every field
// is decoded for each value its type holds (a flag for on, off and any); an
// event that holds a value beyond its field's type, or anything but 0 at a
// byte of no known field, gets `uninterpreted` set.
struct ScanEvent {
    // --- What the scan is ---------------------------------------------------
    MsOrder msOrder = MsOrder::Ms;
    Polarity polarity = Polarity::Positive;
    ScanDataType scanData = ScanDataType::Centroid;
    ScanType scanType = ScanType::Full; // the library's "ScanMode"
    MassAnalyzer analyzer = MassAnalyzer::Any;
    IonizationMode ionization = IonizationMode::Any;

    // --- Flags, as the library reports them (filter text token in quotes) ---
    TriState dependent = TriState::Off;              // data-dependent scan, "d"
    TriState wideband = TriState::Any;               // wideband activation, "w"
    TriState supplementalActivation = TriState::Any; // "sa"; see Reaction
    TriState multiStateActivation = TriState::Any;
    TriState turboScan = TriState::Any; // ion trap scan rates: "t"
    TriState enhanced = TriState::Any;  // "E"
    TriState ultra = TriState::Any;     // "u"
    // Further scan-rate and mode letters of newer instruments; paramR is the
    // "r" of Tribrid ion-trap scans.
    TriState paramA = TriState::Any;
    TriState paramB = TriState::Any;
    TriState paramF = TriState::Any;
    TriState paramR = TriState::Any;
    TriState paramV = TriState::Any;
    TriState corona = TriState::Any;          // APCI corona discharge, "corona" / "!corona"
    TriState photoIonization = TriState::Any; // "pi" / "!pi"
    TriState lock = TriState::Any;            // lock-mass scan, "lock"
    TriState multiplex = TriState::Any;       // MSX: several precursors isolated at once, "msx"
    TriState multiNotch = TriState::Any;      // SPS: several notches isolated at once
    TriState sectorScan = TriState::Any;      // magnetic sector instruments
    TriState fieldFreeRegion = TriState::Any; // magnetic sector instruments
    AccurateMassMode accurateMass = AccurateMassMode::Off;

    // In-source fragmentation ("sid=15.00") and FAIMS compensation voltage
    // ("cv=-45.00"). The event stores one list of values and one of mass
    // ranges for both: the source fragmentation values come first, then
    // the compensation voltage values (the order is inferred: no file shows
    // both at once).
    TriState sourceFragmentation = TriState::Any;
    SourceValueType sourceFragmentationType = SourceValueType::Any;
    TriState compensationVoltage = TriState::Any;
    SourceValueType compensationVoltageType = SourceValueType::Any;
    std::vector<double> sourceFragmentationValues;
    std::vector<MassRange> sourceFragmentationMassRanges;

    DetectorState detector = DetectorState::Any;
    double detectorValue = 0;

    // Dissociations flagged at the event level (the reactions carry the
    // activation of each stage; these add nothing to the filter text).
    DissociationSetting electronTransferDissociation;
    DissociationSetting electronCaptureDissociation;
    DissociationSetting multiplePhotonDissociation;
    DissociationSetting pulsedQDissociation;
    DissociationSetting higherEnergyCid; // the library's "HigherEnergyCiD"

    // --- The event itself -----------------------------------------------------
    bool valid = true;
    bool custom = false;                // the library's "IsCustom"
    std::int32_t scanTypeIndex = -1;    // -1 in every verified file
    std::string name;                   // format version 65 and up; empty before
    std::uint32_t calibrationCount = 0; // the library's "MassCalibratorCount"
    // The first preamble byte whose value the reader cannot interpret (see
    // above); RawFile::filterText refuses such an event.
    std::optional<PreambleValue> uninterpreted;

    // In stored order (the library's "MassCount" is their number). MS1
    // scans usually have none; some instruments store one with a precursor
    // range on their MS1 scans.
    std::vector<Reaction> reactions;
    std::vector<MassRange> massRanges;

    std::int32_t msOrderNumber() const { return static_cast<std::int32_t>(msOrder); }
    bool isProfile() const { return scanData == ScanDataType::Profile; }
    bool isDependent() const { return isOn(dependent); }

    // The source fragmentation voltage ("sid=") and the FAIMS compensation
    // voltage ("cv=") of a setting that is on with a single value, taken
    // from the shared list (see above); nullopt otherwise, or when the list
    // lacks the value. Defined in rawfile/scanevent.cpp.
    std::optional<double> sourceFragmentationValue() const;
    std::optional<double> compensationVoltageValue() const;
};

// The instrument's flags of one point of a scan (a profile point or a
// centroid), as bits: the vendor library's peak options.
namespace peakflag {
inline constexpr std::uint8_t kSaturated = 1;
inline constexpr std::uint8_t kFragmented = 2;
inline constexpr std::uint8_t kMerged = 4;
inline constexpr std::uint8_t kException = 8;
inline constexpr std::uint8_t kReference = 16; // a lock-mass (reference) peak
inline constexpr std::uint8_t kModified = 32;
inline constexpr std::uint8_t kLockPeak = 64;
// What the library leaves out by default: reference and exception data.
inline constexpr std::uint8_t kHiddenByDefault = kException | kReference;
} // namespace peakflag

// What becomes of the points the instrument flags as reference (lock-mass)
// or exception data. The library's default hides them: a profile point
// they cover reads as intensity 0 (the point stays), and such a centroid is
// left out. Included, every point keeps its stored intensity.
enum class FlaggedPoints : std::uint8_t { Hidden, Included };

// What the scan index says of a scan, without reading its data packet.
struct ScanStatistics {
    double startTime = 0; // retention time, minutes
    double tic = 0;       // total ion current
    double basePeakMass = 0;
    double basePeakIntensity = 0;
    double lowMass = 0; // of the scan range
    double highMass = 0;
    // The whole stored word: its low 16 bits are the packet layout (18 ion
    // trap centroid, 19 ion trap profile, 20 FT centroid, 21 FT profile, 16
    // and 24 triple quadrupole), the high bits carry other information.
    std::uint32_t packetType = 0;

    unsigned packetLayout() const { return packetType & 0xFFFFu; }
};

// The run as the MS controller's run header describes it.
struct RunInfo {
    std::int32_t firstScan = 0;
    std::int32_t lastScan = 0; // firstScan - 1 for a run without scans
    double startTime = 0;      // minutes
    double endTime = 0;
    double lowMass = 0;
    double highMass = 0;
    double massResolution = 0;
    double maxIntegratedIntensity = 0;
    double expectedRunTime = 0; // minutes
    // Digits after the decimal point of the masses in filter texts.
    std::int32_t filterMassPrecision = 0;
};

// The MS controller's description of the instrument, texts as stored (UTF-8).
struct InstrumentData {
    std::string name;
    std::string model;
    std::string serialNumber;
    std::string softwareVersion;
    std::string hardwareVersion;
    std::string flags;      // for example "NODP"
    std::string axisLabelX; // for example "m/z"; often empty
    std::string axisLabelY;
};

// One trailer-extra field as the header declares it, in file order.
struct TrailerField {
    std::string label;      // exactly as stored, trailing colon and spaces kept
    std::uint32_t type = 0; // the format's type code (GenericType in genericdata.h)
    // Characters of a string field; digits after the point for FLOAT and
    // DOUBLE; 0 for the integer and boolean types (as the library reports
    // them, whatever the file stores there).
    std::uint32_t lengthOrPrecision = 0;
};

} // namespace corvane::rawfile
