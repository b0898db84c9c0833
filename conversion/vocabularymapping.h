#pragma once
// The reader's values as the standard documents' vocabulary names them: one
// mapping per kind of value, each the one list of what has a term. A mapping
// returns nullopt for a value without a term (a code beyond the format's
// known ones, or a known one the vocabulary does not name); the conversion
// then writes its default and counts the value as missing, except where the
// event says nothing ("Any"), which no document needs a term for.

#include "rawfile/scanvalues.h"
#include "standardoutput/spectrumdescription.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// What the instrument's model tells about its analyzers: the scan events
// say "FTMS" for both Fourier-transform kinds, and triple quadrupoles store
// no analyzer at all.
struct InstrumentKind {
    bool ftIcr = false;            // the LTQ FT models
    bool tripleQuadrupole = false; // the TSQ models
};

InstrumentKind instrumentKindOf(std::string_view model);

// The vendor's activation types. "Any" and the types without a dissociation
// of their own (supplemental activation, proton transfer and its kin) are
// collisional in the instruments that record them; negative ETD, UVPD,
// electron-induced dissociation and the rest have no term.
std::optional<Activation> activationOf(rawfile::ActivationType type);

// The supplemental step of a multiple activation, named after its kind.
Activation supplementalOf(Activation activation);

// "Any" (the event naming no mode) is a full scan.
std::optional<ScanMode> scanModeOf(rawfile::ScanType type);

// nullopt for "Any" too: the document then names no polarity.
std::optional<Polarity> polarityOf(rawfile::Polarity polarity);

std::optional<IonSource> ionSourceOf(rawfile::IonizationMode mode);

// "Any" is a quadrupole on a triple quadrupole and no term elsewhere.
std::optional<MassAnalyzer> analyzerOf(rawfile::MassAnalyzer analyzer, const InstrumentKind& kind);

// The kind of spectrum of a scan of the MS order and mode: the triple
// quadrupole's parent, neutral-loss and neutral-gain scans by their order,
// SIM, SRM and CRM scans by their mode, the rest MS1 or MSn by level.
SpectrumType spectrumTypeOf(std::int32_t msOrder, ScanMode mode);

} // namespace corvane
