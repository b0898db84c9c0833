/*
 * Maps the enumerations of a spectrum's description to their PSI-MS terms, and looks up an
 * instrument model's name in a table of Thermo models. Each mapping is a switch whose Unknown or
 * unlisted cases fall through to one default term, so every input gets a term; only the model
 * lookup can find nothing. All accessions and names are string literals, so every returned Term
 * points at static storage.
 */
#include "standardoutput/psimsterms.h"

#include <algorithm>
#include <iterator>

namespace corvane::psims {
namespace {

// The Thermo instrument models of the vocabulary, by name.
constexpr Term kInstrumentModels[] = {
    {"MS:1000623", "Accela PDA"},
    {"MS:1000153", "DELTA plusAdvantage"},
    {"MS:1000154", "DELTAplusXP"},
    {"MS:1000640", "DFS"},
    {"MS:1000634", "DSQ"},
    {"MS:1000641", "DSQ II"},
    {"MS:1000646", "Element 2"},
    {"MS:1000647", "Element GD"},
    {"MS:1000645", "Element XR"},
    {"MS:1000649", "Exactive"},
    {"MS:1002526", "Exactive Plus"},
    {"MS:1000648", "GC IsoLink"},
    {"MS:1000558", "GC Quantum"},
    {"MS:1001908", "ISQ"},
    {"MS:1000637", "ITQ 1100"},
    {"MS:1000635", "ITQ 700"},
    {"MS:1000636", "ITQ 900"},
    {"MS:1000167", "LCQ Advantage"},
    {"MS:1000168", "LCQ Classic"},
    {"MS:1000554", "LCQ Deca"},
    {"MS:1000169", "LCQ Deca XP Plus"},
    {"MS:1000578", "LCQ Fleet"},
    {"MS:1000447", "LTQ"},
    {"MS:1000448", "LTQ FT"},
    {"MS:1000557", "LTQ FT Ultra"},
    {"MS:1000449", "LTQ Orbitrap"},
    {"MS:1002835", "LTQ Orbitrap Classic"},
    {"MS:1000555", "LTQ Orbitrap Discovery"},
    {"MS:1001910", "LTQ Orbitrap Elite"},
    {"MS:1001742", "LTQ Orbitrap Velos"},
    {"MS:1000556", "LTQ Orbitrap XL"},
    {"MS:1000639", "LTQ Orbitrap XL ETD"},
    {"MS:1000855", "LTQ Velos"},
    {"MS:1000856", "LTQ Velos ETD"},
    {"MS:1000854", "LTQ XL"},
    {"MS:1000638", "LTQ XL ETD"},
    {"MS:1000450", "LXQ"},
    {"MS:1000643", "MALDI LTQ Orbitrap"},
    {"MS:1000642", "MALDI LTQ XL"},
    {"MS:1000172", "MAT253"},
    {"MS:1000173", "MAT900XP"},
    {"MS:1000174", "MAT900XP Trap"},
    {"MS:1000175", "MAT95XP"},
    {"MS:1000176", "MAT95XP Trap"},
    {"MS:1002416", "Orbitrap Fusion"},
    {"MS:1002417", "Orbitrap Fusion ETD"},
    {"MS:1002732", "Orbitrap Fusion Lumos"},
    {"MS:1000185", "PolarisQ"},
    {"MS:1001911", "Q Exactive"},
    {"MS:1002523", "Q Exactive HF"},
    {"MS:1002877", "Q Exactive HF-X"},
    {"MS:1002634", "Q Exactive Plus"},
    {"MS:1000748", "SSQ 7000"},
    {"MS:1000193", "Surveyor MSQ"},
    {"MS:1000622", "Surveyor PDA"},
    {"MS:1000196", "TEMPUS TOF"},
    {"MS:1000197", "TRACE DSQ"},
    {"MS:1000198", "TRITON"},
    {"MS:1000750", "TSQ"},
    {"MS:1000749", "TSQ 7000"},
    {"MS:1002525", "TSQ 8000 Evo"},
    {"MS:1002876", "TSQ 9000"},
    {"MS:1002874", "TSQ Altis"},
    {"MS:1002419", "TSQ Endura"},
    {"MS:1002875", "TSQ Quantis"},
    {"MS:1002418", "TSQ Quantiva"},
    {"MS:1000199", "TSQ Quantum"},
    {"MS:1000644", "TSQ Quantum Access"},
    {"MS:1000751", "TSQ Quantum Ultra"},
    {"MS:1000743", "TSQ Quantum Ultra AM"},
    {"MS:1001510", "TSQ Vantage"},
    {"MS:1001909", "Velos Plus"},
    {"MS:1000179", "neptune"},
};

} // namespace

// Any value outside the eight enumerators, such as an integer cast to SpectrumType, reaches the
// return after the switch and is reported as an MS1 spectrum.
Term spectrumTypeTerm(SpectrumType type)
{
    switch (type) {
    case SpectrumType::Ms1: return {"MS:1000579", "MS1 spectrum"};
    case SpectrumType::Msn: return {"MS:1000580", "MSn spectrum"};
    case SpectrumType::Sim: return {"MS:1000582", "SIM spectrum"};
    case SpectrumType::Srm: return {"MS:1000583", "SRM spectrum"};
    case SpectrumType::Crm: return {"MS:1000581", "CRM spectrum"};
    case SpectrumType::PrecursorIon: return {"MS:1000341", "precursor ion spectrum"};
    case SpectrumType::ConstantNeutralLoss: return {"MS:1000326", "constant neutral loss spectrum"};
    case SpectrumType::ConstantNeutralGain: return {"MS:1000325", "constant neutral gain spectrum"};
    }
    return {"MS:1000579", "MS1 spectrum"};
}

// Quadrupole and Unknown both break out of the switch to the quadrupole term below it, as does any
// value the switch does not name.
Term analyzerTerm(MassAnalyzer analyzer)
{
    switch (analyzer) {
    case MassAnalyzer::Orbitrap: return {"MS:1000484", "orbitrap"};
    case MassAnalyzer::FtIcr:
        return {"MS:1000079", "fourier transform ion cyclotron resonance mass spectrometer"};
    case MassAnalyzer::RadialEjectionLinearIonTrap:
        return {"MS:1000083", "radial ejection linear ion trap"};
    case MassAnalyzer::Quadrupole:
    case MassAnalyzer::Unknown: break;
    }
    return {"MS:1000081", "quadrupole"};
}

// Only Orbitrap and FtIcr give the inductive detector; every other value, Unknown included, gives
// the electron multiplier.
Term detectorTerm(MassAnalyzer analyzer)
{
    // Fourier-transform analyzers detect the image current; traps and
    // quadrupoles count ions on an electron multiplier.
    return analyzer == MassAnalyzer::Orbitrap || analyzer == MassAnalyzer::FtIcr
        ? kInductiveDetector
        : kElectronMultiplier;
}

// Esi and Unknown share the electrospray term after the switch, so a source the description cannot
// name is written as electrospray.
Term ionSourceTerm(IonSource source)
{
    switch (source) {
    case IonSource::Nsi: return {"MS:1000398", "nanoelectrospray"};
    case IonSource::Apci: return {"MS:1000070", "atmospheric pressure chemical ionization"};
    case IonSource::Maldi: return {"MS:1000075", "matrix-assisted laser desorption ionization"};
    case IonSource::Ei: return {"MS:1000389", "electron ionization"};
    case IonSource::Ci: return {"MS:1000071", "chemical ionization"};
    case IonSource::Esi:
    case IonSource::Unknown: break;
    }
    return {"MS:1000073", "electrospray ionization"};
}

// Plain Cid has no case of its own beyond the break: it and any value the switch does not list end
// at the collision-induced dissociation term.
Term activationTerm(Activation activation)
{
    switch (activation) {
    case Activation::Hcd: return {"MS:1000422", "beam-type collision-induced dissociation"};
    case Activation::Etd: return {"MS:1000598", "electron transfer dissociation"};
    case Activation::Ecd: return {"MS:1000250", "electron capture dissociation"};
    case Activation::Pqd: return {"MS:1000599", "pulsed q dissociation"};
    case Activation::Mpd: return {"MS:1000262", "infrared multiphoton dissociation"};
    case Activation::SupplementalCid:
        return {"MS:1002679", "supplemental collision-induced dissociation"};
    case Activation::SupplementalHcd:
        return {"MS:1002678", "supplemental beam-type collision-induced dissociation"};
    case Activation::Cid: break;
    }
    return {"MS:1000133", "collision-induced dissociation"};
}

// Returns a copy of the table's Term, whose views still point at the literals. For example, "Q
// Exactive HF-X Orbitrap" has no exact match, so its suffix is cut, and "Q Exactive HF-X" finds
// MS:1002877.
std::optional<Term> instrumentModelTerm(std::string_view modelName)
{
    // The Exactive series name themselves with the analyzer appended
    // ("Q Exactive HF-X Orbitrap"), which the vocabulary's names leave out.
    constexpr std::string_view kAnalyzerSuffix = " Orbitrap";
    // True when the model name ends in the suffix and what comes before the suffix equals the
    // term's name. The strict length test keeps a name that is only the suffix from being cut to
    // an empty name.
    const auto withoutSuffix = [&](const Term& term) {
        return modelName.size() > kAnalyzerSuffix.size()
            && modelName.substr(modelName.size() - kAnalyzerSuffix.size()) == kAnalyzerSuffix
            && term.name == modelName.substr(0, modelName.size() - kAnalyzerSuffix.size());
    };
    // The exact search runs first so that a listed name that itself ends in the suffix wins: "LTQ
    // Orbitrap" gives MS:1000449 and is never cut to "LTQ", which is MS:1000447.
    const auto exact = std::find_if(std::begin(kInstrumentModels), std::end(kInstrumentModels),
                                    [&](const Term& term) { return term.name == modelName; });
    if (exact != std::end(kInstrumentModels))
        return *exact;
    // Both searches are linear over the table, so its order does not matter; if a name were listed
    // twice, the first entry would win.
    const auto found =
        std::find_if(std::begin(kInstrumentModels), std::end(kInstrumentModels), withoutSuffix);
    if (found == std::end(kInstrumentModels))
        return std::nullopt;
    return *found;
}

} // namespace corvane::psims
