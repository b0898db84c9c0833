/*
 * Translates the raw-file reader's enumerations and the instrument's model string into the
 * vocabulary values the standard writers use. Each mapping is a switch that returns the matching
 * value, or nullopt where no term applies. instrumentKindOf reads the model once and its result
 * goes to analyzerOf for each scan, because the analyzer code alone cannot tell the two
 * Fourier-transform kinds apart or name a triple quadrupole's analyzer.
 */
#include "conversion/vocabularymapping.h"

#include "rawfile/mslevel.h"

namespace corvane {

InstrumentKind instrumentKindOf(std::string_view model)
{
    InstrumentKind kind;
    // A substring test anywhere in the model: "LTQ FT Ultra" sets ftIcr, while a model without
    // that text leaves it false.
    kind.ftIcr = model.find("LTQ FT") != std::string_view::npos;
    // A prefix test, and substr clamps on a model shorter than three characters, so "" or "TS"
    // simply compare unequal.
    kind.tripleQuadrupole = model.substr(0, 3) == "TSQ";
    return kind;
}

std::optional<Activation> activationOf(rawfile::ActivationType type)
{
    using rawfile::ActivationType;
    switch (type) {
    case ActivationType::Cid:
    case ActivationType::Any:
    case ActivationType::Sa:
    case ActivationType::Ptr:
    case ActivationType::Nptr: return Activation::Cid;
    case ActivationType::Mpd: return Activation::Mpd;
    case ActivationType::Ecd: return Activation::Ecd;
    case ActivationType::Pqd: return Activation::Pqd;
    case ActivationType::Etd: return Activation::Etd;
    case ActivationType::Hcd: return Activation::Hcd;
    case ActivationType::Netd:
    case ActivationType::Uvpd:
    case ActivationType::Eid:
    // These known types fall through to nullopt, and so does any code outside the listed
    // enumerators.
    case ActivationType::ElectronEnergy: break;
    }
    return std::nullopt;
}

Activation supplementalOf(Activation activation)
{
    // Only HCD gets its own supplemental term; every other primary kind, ETD included, yields
    // SupplementalCid.
    return activation == Activation::Hcd ? Activation::SupplementalHcd
                                         : Activation::SupplementalCid;
}

std::optional<ScanMode> scanModeOf(rawfile::ScanType type)
{
    using rawfile::ScanType;
    switch (type) {
    case ScanType::Full:
    case ScanType::Any: return ScanMode::Full;
    case ScanType::Zoom: return ScanMode::Zoom;
    case ScanType::Sim: return ScanMode::Sim;
    case ScanType::Srm: return ScanMode::Srm;
    case ScanType::Crm: return ScanMode::Crm;
    case ScanType::Q1: return ScanMode::Q1;
    case ScanType::Q3: return ScanMode::Q3;
    }
    return std::nullopt;
}

std::optional<Polarity> polarityOf(rawfile::Polarity polarity)
{
    switch (polarity) {
    case rawfile::Polarity::Positive: return Polarity::Positive;
    case rawfile::Polarity::Negative: return Polarity::Negative;
    case rawfile::Polarity::Any: break;
    }
    return std::nullopt;
}

std::optional<IonSource> ionSourceOf(rawfile::IonizationMode mode)
{
    using rawfile::IonizationMode;
    switch (mode) {
    case IonizationMode::Electrospray: return IonSource::Esi;
    case IonizationMode::Nanospray:
    case IonizationMode::CardNanospray: return IonSource::Nsi;
    case IonizationMode::AtmosphericPressureChemicalIonization: return IonSource::Apci;
    case IonizationMode::Maldi: return IonSource::Maldi;
    case IonizationMode::ElectronImpact: return IonSource::Ei;
    case IonizationMode::ChemicalIonization: return IonSource::Ci;
    default: break;
    }
    return std::nullopt;
}

std::optional<MassAnalyzer> analyzerOf(rawfile::MassAnalyzer analyzer, const InstrumentKind& kind)
{
    switch (analyzer) {
    case rawfile::MassAnalyzer::Ftms:
        // The model decides: an "FTMS" event on an LTQ FT model is FT-ICR, and on any other model
        // it is Orbitrap.
        return kind.ftIcr ? MassAnalyzer::FtIcr : MassAnalyzer::Orbitrap;
    case rawfile::MassAnalyzer::Itms: return MassAnalyzer::RadialEjectionLinearIonTrap;
    case rawfile::MassAnalyzer::Tqms:
    case rawfile::MassAnalyzer::Sqms: return MassAnalyzer::Quadrupole;
    case rawfile::MassAnalyzer::Any:
        if (kind.tripleQuadrupole)
            return MassAnalyzer::Quadrupole;
        break;
    default: break;
    }
    return std::nullopt;
}

SpectrumType spectrumTypeOf(std::int32_t msOrder, ScanMode mode)
{
    // The reader's MS orders below 1: 0 is a plain scan, the negative ones
    // the triple quadrupole's parent, neutral-loss and neutral-gain scans.
    constexpr std::int32_t kParentScanOrder = -1;
    constexpr std::int32_t kNeutralLossOrder = -2;
    constexpr std::int32_t kNeutralGainOrder = -3;
    // The order is tested before the mode, so a neutral-loss order (-2) recorded with an SRM mode
    // still yields ConstantNeutralLoss.
    switch (msOrder) {
    case kParentScanOrder: return SpectrumType::PrecursorIon;
    case kNeutralLossOrder: return SpectrumType::ConstantNeutralLoss;
    case kNeutralGainOrder: return SpectrumType::ConstantNeutralGain;
    default: break;
    }
    switch (mode) {
    case ScanMode::Sim: return SpectrumType::Sim;
    case ScanMode::Srm: return SpectrumType::Srm;
    case ScanMode::Crm: return SpectrumType::Crm;
    default: break;
    }
    // Reached only after both switches, so order 1 with mode Sim is still Sim; a Full or Zoom scan
    // is Ms1 when msLevelOf gives level 1 and Msn otherwise.
    return rawfile::msLevelOf(msOrder) == 1 ? SpectrumType::Ms1 : SpectrumType::Msn;
}

} // namespace corvane
