#include "rawfile/precursors.h"

#include "rawfile/trailerlabels.h"
#include "rawfile/trailervalues.h"

#include <algorithm>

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

namespace {

ActivationStep activationStepOf(const Reaction& reaction)
{
    ActivationStep step;
    step.type = reaction.activation;
    if (reaction.collisionEnergyValid)
        step.energy = reaction.collisionEnergy;
    return step;
}

bool continuesStage(const ScanEvent& event, const Reaction& reaction, const Precursor& stage)
{
    return reaction.multipleActivation
        || (isOn(event.supplementalActivation) && reaction.precursorMass == stage.mz);
}

} // namespace

std::vector<Precursor> isolationStagesOf(const ScanEvent& event)
{
    std::vector<Precursor> stages;
    const std::int32_t lastLevel = event.msOrderNumber() - 1;
    if (lastLevel < 1)
        return stages;
    for (const Reaction& reaction : event.reactions) {
        if (!stages.empty() && continuesStage(event, reaction, stages.back())) {
            stages.back().activations.push_back(activationStepOf(reaction));
            continue;
        }
        Precursor stage;
        stage.msLevel = std::min(static_cast<std::int32_t>(stages.size()) + 1, lastLevel);
        stage.mz = reaction.precursorMass;
        stage.isolationWidth = reaction.isolationWidth;
        stage.isolationWidthOffset = reaction.isolationWidthOffset;
        stage.isolation = isolationWindowOf(reaction);
        stage.activations.push_back(activationStepOf(reaction));
        stages.push_back(std::move(stage));
    }
    return stages;
}

std::vector<Precursor> readPrecursors(const RawFile& raw, std::int32_t scan, const ScanEvent& event)
{
    std::vector<Precursor> precursors = isolationStagesOf(event);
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
