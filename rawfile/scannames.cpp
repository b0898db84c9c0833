/*
 * Gives display names for analyzer and activation enumerators. Analyzer names come from a local
 * switch; activation names come from activationTypeName, looked up by the enumerator's stored
 * number.
 */
#include "rawfile/scannames.h"

#include "rawfile/precursorvalues.h"

namespace corvane::rawfile {

std::optional<std::string_view> nameOf(MassAnalyzer analyzer)
{
    switch (analyzer) {
    case MassAnalyzer::Itms: return "ITMS";
    case MassAnalyzer::Tqms: return "TQMS";
    case MassAnalyzer::Sqms: return "SQMS";
    case MassAnalyzer::Tofms: return "TOFMS";
    case MassAnalyzer::Ftms: return "FTMS";
    case MassAnalyzer::Sector: return "Sector";
    case MassAnalyzer::Astms: return "ASTMS";
    case MassAnalyzer::Any: break;
    }
    // Any, and any stored code outside the named cases, reaches this line because the switch has
    // no default.
    return std::nullopt;
}

std::optional<std::string_view> nameOf(ActivationType type)
{
    return activationTypeName(static_cast<std::uint32_t>(type));
}

} // namespace corvane::rawfile
