// Replay of a vendor dump: the run that the vendor's own reader reports for a
// sample file, served by the test reader.

#include "tests/support/oracle.h"
#include "tests/support/testreader.h"

#include <functional>
#include <map>
#include <stdexcept>

namespace corvane::test {
namespace {

using nlohmann::json;

// A trailer value typed as the vendor's reader hands it out for the field's
// data type.
VariantValue trailerValue(const std::string& dataType, const json& raw)
{
    if (dataType == "NULL" || dataType == "EMPTY")
        return VariantValue::empty();
    if (dataType == "CHAR")
        return VariantValue::i1(raw.get<signed char>());
    if (dataType == "UCHAR")
        return VariantValue::ui1(raw.get<unsigned char>());
    if (dataType == "SHORT")
        return VariantValue::i2(raw.get<SHORT>());
    if (dataType == "USHORT")
        return VariantValue::ui2(raw.get<USHORT>());
    if (dataType == "LONG")
        return VariantValue::i4(raw.get<LONG>());
    if (dataType == "ULONG")
        return VariantValue::ui4(raw.get<ULONG>());
    if (dataType == "FLOAT") // dumped with 9 digits: exact after narrowing
        return VariantValue::r4(static_cast<float>(oracleDouble(raw)));
    if (dataType == "DOUBLE")
        return VariantValue::r8(oracleDouble(raw));
    if (dataType == "TRUEFALSE" || dataType == "YESNO" || dataType == "ONOFF")
        return VariantValue::boolean(raw.is_boolean() ? raw.get<bool>() : raw.get<int>() != 0);
    if (dataType == "CHAR_STRING" || dataType == "WCHAR_STRING")
        return VariantValue::bstr(raw.get_ref<const std::string&>());
    throw std::runtime_error("vendor dump: unknown trailer data type " + dataType);
}

ScriptedScan scanFromDump(const json& scan, const json& trailerHeader)
{
    ScriptedScan scripted;
    scripted.msOrder = scan.at("msOrder").get<LONG>();
    scripted.retentionTime = oracleDouble(scan.at("retentionTime"));
    const json& event = scan.at("scanEvent");
    scripted.profile = event.at("scanData").get<int>() == 1 ? 1 : 0;
    for (const json& reaction : event.at("reactions"))
        scripted.reactions.push_back(Reaction{oracleDouble(reaction.at("precursorMass")),
                                              reaction.at("activationType").get<LONG>()});

    const json& trailer = scan.at("trailer");
    if (trailer.size() != trailerHeader.size())
        throw std::runtime_error("vendor dump: trailer does not match its header");
    scripted.trailer.reserve(trailer.size());
    for (std::size_t i = 0; i < trailer.size(); ++i) {
        const json& field = trailerHeader[i];
        scripted.trailer.push_back(TrailerEntry{
            field.at("label").get<std::string>(),
            trailerValue(field.at("dataTypeName").get_ref<const std::string&>(), trailer[i].at(1))});
    }

    const json& points = scan.at("segmentedScan");
    const json& positions = points.at("positions");
    const json& intensities = points.at("intensities");
    if (positions.size() != intensities.size())
        throw std::runtime_error("vendor dump: positions and intensities differ in count");
    scripted.points.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        scripted.points.push_back(MassPoint{oracleDouble(positions[i]), oracleDouble(intensities[i])});
    return scripted;
}

RunScript runFromDump(const json& dump)
{
    RunScript run;
    const json& controller = dump.at("msController");
    run.firstScan = controller.at("firstSpectrum").get<LONG>();
    run.lastScan = controller.at("lastSpectrum").get<LONG>();
    const json& trailerHeader = dump.at("trailerExtraHeader");
    for (const json& scan : dump.at("scans"))
        run.scans.emplace(scan.at("scanNumber").get<LONG>(), scanFromDump(scan, trailerHeader));
    return run;
}

} // namespace

const RunScript* replayedRun(std::string_view oracleStem)
{
    // Parsing a dump takes far longer than any test that uses it, so each is
    // parsed once per process.
    static std::map<std::string, std::optional<RunScript>, std::less<>> cache;
    auto found = cache.find(oracleStem);
    if (found == cache.end()) {
        std::optional<RunScript> run;
        if (const std::optional<json> dump = loadOracle(oracleStem))
            run = runFromDump(*dump);
        found = cache.emplace(std::string(oracleStem), std::move(run)).first;
    }
    return found->second ? &*found->second : nullptr;
}

} // namespace corvane::test
