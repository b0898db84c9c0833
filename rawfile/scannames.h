#pragma once
// The names the vendor's library gives a scan event's analyzers and
// activation types, one table each: the filter text says them (activations
// in lower case), and so does the Python module.

#include "rawfile/scanvalues.h"

#include <optional>
#include <string_view>

namespace corvane::rawfile {

// "ITMS", "FTMS", ...; nullopt for Any (an event that names no analyzer)
// and for codes beyond the known ones.
std::optional<std::string_view> nameOf(MassAnalyzer analyzer);

// "CID", "ETD", "HCD", ..., "Any", "ElectronEnergy"; nullopt for codes
// beyond the known ones.
std::optional<std::string_view> nameOf(ActivationType type);

} // namespace corvane::rawfile
