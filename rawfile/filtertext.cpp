#include "rawfile/filtertext.h"

#include "platform/ascii.h"
#include "rawfile/rawerrors.h"
#include "rawfile/scannames.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::rawfile {
namespace {

// The library writes energies and source voltages with two decimals,
// whatever the run's mass precision ("325.0000@etd50.00", "sid=15.00").
constexpr int kEnergyDigits = 2;

[[noreturn]] void unknown(const std::string& what)
{
    throw UnknownLayout("filter text: " + what);
}

std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

template <typename Enum>
std::string numberOf(Enum value)
{
    return std::to_string(static_cast<int>(value));
}

// Fixed notation, correctly rounded from the exact binary value, whatever
// the C library's printf does.
std::string fixed(double value, int digits)
{
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (error != std::errc())
        unknown("a number cannot be written (" + std::to_string(value) + ")");
    return std::string(text, end);
}

// The text being built: tokens separated by one space.
class Tokens {
public:
    Tokens() { text_.reserve(kTypicalLength); }

    void add(std::string_view token)
    {
        if (token.empty())
            return;
        if (!text_.empty())
            text_ += ' ';
        text_ += token;
    }
    // Continues the last token (a chained activation).
    void extend(std::string_view more) { text_ += more; }
    std::string take() { return std::move(text_); }

private:
    static constexpr std::size_t kTypicalLength = 96;
    std::string text_;
};

// Most flags show a token when on and nothing when off or "any".
std::string_view whenOn(TriState state, std::string_view token)
{
    return isOn(state) ? token : std::string_view();
}

// Flags the library also names when they are off.
std::string_view onOrOff(TriState state, std::string_view on, std::string_view off)
{
    switch (state) {
    case TriState::On: return on;
    case TriState::Off: return off;
    default: return {};
    }
}

// Flags whose token no verified file and no published filter shows.
void refuseWhenOn(TriState state, const char* what)
{
    if (isOn(state))
        unknown(std::string(what) + " on: its text is not known");
}

std::string_view analyzerText(MassAnalyzer analyzer)
{
    if (analyzer == MassAnalyzer::Any)
        return {}; // triple quadrupoles: no analyzer shown
    if (const auto name = nameOf(analyzer))
        return *name;
    unknown("mass analyzer " + numberOf(analyzer));
}

std::string_view polarityText(Polarity polarity)
{
    switch (polarity) {
    case Polarity::Negative: return "-";
    case Polarity::Positive: return "+";
    case Polarity::Any: return {};
    }
    unknown("polarity " + numberOf(polarity));
}

std::string_view scanDataText(ScanDataType data)
{
    switch (data) {
    case ScanDataType::Centroid: return "c";
    case ScanDataType::Profile: return "p";
    case ScanDataType::Any: return {};
    }
    unknown("scan data type " + numberOf(data));
}

std::string_view ionizationText(IonizationMode mode)
{
    switch (mode) {
    case IonizationMode::ElectronImpact: return "EI";
    case IonizationMode::ChemicalIonization: return "CI";
    case IonizationMode::FastAtomBombardment: return "FAB";
    case IonizationMode::Electrospray: return "ESI";
    case IonizationMode::AtmosphericPressureChemicalIonization: return "APCI";
    case IonizationMode::Nanospray: return "NSI";
    case IonizationMode::Thermospray: return "TSI";
    case IonizationMode::FieldDesorption: return "FD";
    case IonizationMode::Maldi: return "MALDI";
    case IonizationMode::GlowDischarge: return "GD";
    case IonizationMode::Any: return {};
    case IonizationMode::PaperSpray: return "PSI";
    case IonizationMode::CardNanospray: return "cNSI";
    }
    unknown("ionization mode " + numberOf(mode));
}

// "sid=15.00", "cv=-45.00": a setting of one value.
std::string sourceValueText(TriState state, SourceValueType type, std::optional<double> value,
                            const char* token, const char* what)
{
    if (!isOn(state))
        return {};
    if (type != SourceValueType::SingleValue)
        unknown(std::string(what) + " of value type " + numberOf(type) + ": its text is not known");
    if (!value)
        unknown(std::string(what) + " on without its value");
    return std::string(token) + "=" + fixed(*value, kEnergyDigits);
}

// Settings of the event that have no token the reader knows.
void refuseUnknownSettings(const ScanEvent& event)
{
    if (event.uninterpreted)
        unknown("unknown preamble flag " + hexByte(event.uninterpreted->value) + " at byte "
                + std::to_string(event.uninterpreted->byte));
    if (!event.valid)
        unknown("an event marked not valid");
    if (event.detector == DetectorState::Valid)
        unknown("a detector setting (" + fixed(event.detectorValue, kEnergyDigits)
                + "): its text is not known");
    if (event.accurateMass != AccurateMassMode::Off)
        unknown("accurate mass mode " + numberOf(event.accurateMass) + ": its text is not known");
    if (event.scanTypeIndex != -1)
        unknown("scan type index " + std::to_string(event.scanTypeIndex)
                + ": its text is not known");
    refuseWhenOn(event.multiStateActivation, "multi-state activation");
    refuseWhenOn(event.sectorScan, "sector scan");
    refuseWhenOn(event.fieldFreeRegion, "field-free region");
}

// The analyzer, polarity, data type, source and flag tokens, up to the scan
// mode.
void addScanSettings(Tokens& tokens, const ScanEvent& event)
{
    tokens.add(analyzerText(event.analyzer));
    tokens.add(polarityText(event.polarity));
    tokens.add(scanDataText(event.scanData));
    tokens.add(ionizationText(event.ionization));
    tokens.add(onOrOff(event.corona, "corona", "!corona"));
    tokens.add(onOrOff(event.photoIonization, "pi", "!pi"));
    tokens.add(sourceValueText(event.sourceFragmentation, event.sourceFragmentationType,
                               event.sourceFragmentationValue(), "sid", "source fragmentation"));
    tokens.add(sourceValueText(event.compensationVoltage, event.compensationVoltageType,
                               event.compensationVoltageValue(), "cv", "compensation voltage"));
    tokens.add(whenOn(event.turboScan, "t"));
    tokens.add(whenOn(event.enhanced, "E"));
    tokens.add(whenOn(event.paramA, "a"));
    tokens.add(whenOn(event.paramB, "b"));
    tokens.add(whenOn(event.paramF, "f"));
    tokens.add(whenOn(event.paramR, "r"));
    tokens.add(whenOn(event.paramV, "v"));
    tokens.add(whenOn(event.dependent, "d"));
    tokens.add(whenOn(event.wideband, "w"));
    tokens.add(whenOn(event.ultra, "u"));
    tokens.add(whenOn(event.supplementalActivation, "sa"));
}

std::string_view scanModeText(ScanType mode)
{
    switch (mode) {
    case ScanType::Full: return "Full";
    case ScanType::Zoom: return "Z";
    case ScanType::Sim: return "SIM";
    case ScanType::Srm: return "SRM";
    case ScanType::Crm: return "CRM";
    case ScanType::Any: return {};
    case ScanType::Q1: return "Q1MS";
    case ScanType::Q3: return "Q3MS";
    }
    unknown("scan type " + numberOf(mode));
}

std::string msOrderText(MsOrder order)
{
    switch (order) {
    case MsOrder::NeutralGain: return "cng";
    case MsOrder::NeutralLoss: return "cnl";
    case MsOrder::Parent: return "pr";
    case MsOrder::Any: return {};
    case MsOrder::Ms: return "ms";
    default: break;
    }
    const int n = static_cast<int>(order);
    if (n >= 2 && n <= 10)
        return "ms" + std::to_string(n);
    unknown("MS order " + std::to_string(n));
}

// The library's name in lower case; "Any" and "ElectronEnergy" have no
// text that a file shows.
std::string activationText(ActivationType type)
{
    const auto name = nameOf(type);
    if (!name || type == ActivationType::Any || type == ActivationType::ElectronEnergy)
        unknown("activation type " + numberOf(type) + ": its text is not known");
    return asciiLowerCase(*name);
}

// "@cid35.00", or nothing for a reaction of unspecified activation without
// a valid energy (as triple quadrupoles store them).
std::string energyText(const Reaction& reaction, std::size_t index)
{
    const auto which = [index] { return "reaction " + std::to_string(index) + ": "; };
    if (!reaction.collisionEnergyValid) {
        if (reaction.activation == ActivationType::Any)
            return {};
        unknown(which() + "activation type " + numberOf(reaction.activation)
                + " without a valid energy: its text is not known");
    }
    if (reaction.activation == ActivationType::Any)
        unknown(which() + "an energy of unspecified activation: its text is not known");
    return "@" + activationText(reaction.activation)
        + fixed(reaction.collisionEnergy, kEnergyDigits);
}

// One token per isolated precursor, "mass@activationENERGY"; a reaction
// that continues the one before it (multiple activation) adds its
// "@activationENERGY" to that token.
void addPrecursors(Tokens& tokens, const ScanEvent& event, int digits)
{
    if (event.reactions.empty())
        unknown("no precursor on an MS order " + std::to_string(event.msOrderNumber()) + " scan");
    for (std::size_t k = 0; k < event.reactions.size(); ++k) {
        const Reaction& reaction = event.reactions[k];
        if (reaction.precursorRangeValid)
            unknown("reaction " + std::to_string(k) + ": a precursor range on an MSn stage");
        const std::string energy = energyText(reaction, k);
        if (reaction.multipleActivation && k > 0) {
            if (energy.empty())
                unknown("reaction " + std::to_string(k) + ": a continued activation of "
                        + "unspecified kind");
            tokens.extend(energy);
            continue;
        }
        tokens.add(fixed(reaction.precursorMass, digits) + energy);
    }
}

// The scan mode, the lock-mass and multiplex words, the MS order and the
// precursors.
void addScanWords(Tokens& tokens, const ScanEvent& event, int digits)
{
    tokens.add(scanModeText(event.scanType));
    if (event.scanType == ScanType::Q1 || event.scanType == ScanType::Q3) {
        // "Q1MS" and "Q3MS" name the order themselves; such scans have no
        // precursor.
        if (event.msOrder != MsOrder::Ms || !event.reactions.empty())
            unknown("a quadrupole scan of MS order " + std::to_string(event.msOrderNumber())
                    + " with " + std::to_string(event.reactions.size()) + " reactions");
        return;
    }
    tokens.add(whenOn(event.lock, "lock"));
    tokens.add(whenOn(event.multiplex, "msx"));
    tokens.add(msOrderText(event.msOrder));
    if (event.msOrder == MsOrder::Ms || event.msOrder == MsOrder::Any) {
        // Some instruments store the scanned range as a precursor range on
        // their MS1 scans; the text does not show it.
        for (const Reaction& reaction : event.reactions)
            if (!reaction.precursorRangeValid)
                unknown("a precursor on an MS1 scan");
        return;
    }
    addPrecursors(tokens, event, digits);
}

std::string massRangesText(const ScanEvent& event, int digits)
{
    if (event.massRanges.empty())
        unknown("no mass range");
    std::string text = "[";
    for (std::size_t k = 0; k < event.massRanges.size(); ++k) {
        if (k > 0)
            text += ", ";
        text +=
            fixed(event.massRanges[k].low, digits) + "-" + fixed(event.massRanges[k].high, digits);
    }
    return text + "]";
}

} // namespace

std::string formatFilterText(const ScanEvent& event, std::int32_t precision)
{
    if (precision < 0 || precision > 10)
        unknown("filter mass precision " + std::to_string(precision));
    refuseUnknownSettings(event);
    const int digits = static_cast<int>(precision);
    Tokens tokens;
    addScanSettings(tokens, event);
    addScanWords(tokens, event, digits);
    tokens.add(massRangesText(event, digits));
    return tokens.take();
}

} // namespace corvane::rawfile
