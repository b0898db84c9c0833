#include "rawfile/precursors.h"

#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"

namespace corvane::rawfile {

std::optional<IsolationWindow> isolationWindowOf(const Reaction& reaction)
{
    if (!(reaction.isolationWidth > 0.0))
        return std::nullopt;
    const double half = reaction.isolationWidth / 2;
    return IsolationWindow{reaction.precursorMass, half - reaction.isolationWidthOffset,
                           half + reaction.isolationWidthOffset};
}

std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan)
{
    return readPrecursors(raw, scan, raw.scanEvent(scan));
}

std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan, const ScanEvent& event)
{
    std::vector<Precursor> precursors;
    if (event.msOrderNumber() < 2)
        return precursors;
    for (const Reaction& reaction : event.reactions) {
        ActivationStep step;
        step.type = reaction.activation;
        if (reaction.collisionEnergyValid)
            step.energy = reaction.collisionEnergy;
        if (reaction.multipleActivation && !precursors.empty()) {
            precursors.back().activations.push_back(step);
            continue;
        }
        Precursor precursor;
        precursor.msLevel = static_cast<std::int32_t>(precursors.size()) + 1;
        precursor.mz = reaction.precursorMass;
        precursor.isolationWidth = reaction.isolationWidth;
        precursor.isolationWidthOffset = reaction.isolationWidthOffset;
        precursor.isolation = isolationWindowOf(reaction);
        precursor.activations.push_back(step);
        precursors.push_back(std::move(precursor));
    }
    if (precursors.empty())
        return precursors;

    // Instruments store 0 or -1 when they found no monoisotopic peak or
    // charge; such a value (and a NaN) must not stand in for a measured one.
    Precursor& selected = precursors.back();
    if (const auto mono = realTrailerValue(raw, scan, trailer::kMonoisotopicMzLabel);
        mono && *mono > 0.0)
        selected.monoisotopicMz = *mono;
    if (const auto charge = integerTrailerValue(raw, scan, trailer::kChargeStateLabel);
        charge && *charge > 0)
        selected.charge = static_cast<std::int32_t>(*charge);
    return precursors;
}

} // namespace corvane::rawfile
