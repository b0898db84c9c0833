#include "rawfile/scannames.h"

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
    return std::nullopt;
}

std::optional<std::string_view> nameOf(ActivationType type)
{
    switch (type) {
    case ActivationType::Cid: return "CID";
    case ActivationType::Mpd: return "MPD";
    case ActivationType::Ecd: return "ECD";
    case ActivationType::Pqd: return "PQD";
    case ActivationType::Etd: return "ETD";
    case ActivationType::Hcd: return "HCD";
    case ActivationType::Any: return "Any";
    case ActivationType::Sa: return "SA";
    case ActivationType::Ptr: return "PTR";
    case ActivationType::Netd: return "NETD";
    case ActivationType::Nptr: return "NPTR";
    case ActivationType::Uvpd: return "UVPD";
    case ActivationType::Eid: return "EID";
    case ActivationType::ElectronEnergy: return "ElectronEnergy";
    }
    return std::nullopt;
}

} // namespace corvane::rawfile
