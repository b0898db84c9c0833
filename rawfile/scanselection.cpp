/*
 * Turns the text forms of scan criteria into ScanSelection fields and tests scans against them.
 * The three-argument isSelected returns early for an empty selection and checks the scan-number
 * ranges before decoding the event. It then passes to the four-argument overload, which tests each
 * set criterion in turn and returns on the first failure. That overload reads scan statistics or
 * the filter text only when their criteria are set and every earlier test has passed. Every parser
 * reports bad input as std::invalid_argument built by failure.
 */
#include "rawfile/scanselection.h"

#include "platform/ascii.h"
#include "rawfile/mslevel.h"
#include "rawfile/precursors.h"
#include "rawfile/rawerrors.h"
#include "rawfile/scannames.h"

#include <algorithm>
#include <charconv>

namespace corvane::rawfile {
namespace {

// Gives false for an empty vector, so callers test emptiness first: an unset criterion means any
// value.
template <typename Value>
bool anyContains(const std::vector<ClosedRange<Value>>& ranges, Value value)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const ClosedRange<Value>& range) { return range.contains(value); });
}

// Plain substring search, case-sensitive. An UnknownLayout from filterText counts as no match,
// while any other exception propagates to the caller.
bool meetsFilterTexts(const RawFile& raw, std::int32_t scan, const std::vector<std::string>& texts)
{
    std::string filter;
    try {
        filter = raw.filterText(scan);
    } catch (const UnknownLayout&) {
        return false;
    }
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return filter.find(text) != std::string::npos;
    });
}

// Scans below MS level 2 never match. Otherwise the function walks each isolation stage's
// activation steps and returns true at the first step whose type is wanted.
bool meetsActivations(const ScanEvent& event, const std::vector<ActivationType>& wanted)
{
    if (msLevelOf(event.msOrderNumber()) < 2)
        return false;
    for (const Precursor& stage : isolationStagesOf(event))
        for (const ActivationStep& step : stage.activations)
            if (std::find(wanted.begin(), wanted.end(), step.type) != wanted.end())
                return true;
    return false;
}

// The types parseActivations accepts and activationNames lists, in this order. Both dereference
// nameOf for each entry without a check.
constexpr ActivationType kActivationTypes[] = {
    ActivationType::Cid,  ActivationType::Mpd,
    ActivationType::Ecd,  ActivationType::Pqd,
    ActivationType::Etd,  ActivationType::Hcd,
    ActivationType::Any,  ActivationType::Sa,
    ActivationType::Ptr,  ActivationType::Netd,
    ActivationType::Nptr, ActivationType::Uvpd,
    ActivationType::Eid,  ActivationType::ElectronEnergy,
};

// Splits at every comma and keeps empty parts: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part.
std::vector<std::string_view> commaSeparated(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return parts;
        text.remove_prefix(comma + 1);
    }
}

// "WHAT: MESSAGE", or the message alone where `what` is empty (a caller
// that names the value itself).
std::invalid_argument failure(std::string_view what, const std::string& message)
{
    return std::invalid_argument(what.empty() ? message : std::string(what) + ": " + message);
}

std::invalid_argument unreadable(std::string_view what, std::string_view part)
{
    return failure(what, "cannot read \"" + std::string(part) + '"');
}

// The whole text as one number of the type, no sign.
template <typename Value>
std::optional<Value> numberOf(std::string_view text)
{
    // from_chars accepts a leading '-' for these types, so signs are refused here. For example,
    // "1--5" splits into "1" and "-5", and the second part is rejected rather than read as -5.
    Value value{};
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow fails with result_out_of_range, and trailing text such as the "x" of "12x" fails
    // the end check, so neither is silently truncated.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "A", "A-B", "A-", "-B".
template <typename Value>
std::vector<ClosedRange<Value>> parseRanges(std::string_view text, std::string_view what)
{
    std::vector<ClosedRange<Value>> ranges;
    for (const std::string_view part : commaSeparated(text)) {
        ClosedRange<Value> range;
        // Splits at the first dash. "100-200" gives 100..200, "2-" leaves last at max, "-3" leaves
        // first at lowest, and "5" gives 5..5. A lone "-" has both sides empty and is refused
        // below.
        const std::size_t dash = part.find('-');
        const std::string_view first = part.substr(0, dash);
        const std::string_view last =
            dash == std::string_view::npos ? first : part.substr(dash + 1);
        if (dash != std::string_view::npos && first.empty() && last.empty())
            throw unreadable(what, part);
        if (!first.empty()) {
            const std::optional<Value> value = numberOf<Value>(first);
            if (!value)
                throw unreadable(what, part);
            range.first = *value;
        }
        if (!last.empty()) {
            const std::optional<Value> value = numberOf<Value>(last);
            if (!value)
                throw unreadable(what, part);
            range.last = *value;
        }
        // A reversed range such as "200-100" is rejected rather than matching nothing.
        if (range.first > range.last)
            throw failure(what, '"' + std::string(part) + "\" ends before it starts");
        ranges.push_back(range);
    }
    return ranges;
}

} // namespace

bool isSelected(const RawFile& raw, std::int32_t scan, const ScanSelection& selection)
{
    if (selection.takesEveryScan())
        return true;
    // Testing scan numbers here avoids decoding the event of an excluded scan.
    if (!selection.scans.empty() && !anyContains(selection.scans, scan))
        return false;
    return isSelected(raw, scan, raw.scanEvent(scan), selection);
}

bool isSelected(const RawFile& raw, std::int32_t scan, const ScanEvent& event,
                const ScanSelection& selection)
{
    // Repeated because this overload may be called directly with an event already decoded.
    if (!selection.scans.empty() && !anyContains(selection.scans, scan))
        return false;
    if (!selection.msLevels.empty()
        && !anyContains(selection.msLevels, msLevelOf(event.msOrderNumber())))
        return false;
    if (selection.polarity && event.polarity != *selection.polarity)
        return false;
    if (!selection.activations.empty() && !meetsActivations(event, selection.activations))
        return false;
    // The outer optional says whether the criterion is set. A set nullopt matches events with no
    // single-valued voltage, and values are compared with exact double equality.
    if (selection.compensationVoltage
        && event.compensationVoltageValue() != *selection.compensationVoltage)
        return false;
    if (!selection.minutes.empty()
        && !anyContains(selection.minutes, raw.scanStatistics(scan).startTime))
        return false;
    if (!selection.filterTexts.empty() && !meetsFilterTexts(raw, scan, selection.filterTexts))
        return false;
    return true;
}

bool needsWholeEvent(const ScanSelection& selection)
{
    // Activations need the reactions and the compensation voltage needs the source values; the
    // other criteria use only preamble fields.
    return !selection.activations.empty() || selection.compensationVoltage.has_value();
}

std::vector<std::optional<double>> compensationVoltagesOf(const RawFile& raw)
{
    std::vector<std::optional<double>> voltages;
    // A 64-bit counter cannot overflow when lastScan is the largest int32. An empty run, where
    // lastScan is firstScan - 1, does no iterations.
    for (std::int64_t scan = raw.firstScan(); scan <= raw.lastScan(); ++scan) {
        const std::optional<double> voltage =
            raw.scanEvent(static_cast<std::int32_t>(scan)).compensationVoltageValue();
        // Linear de-duplication by exact equality, so voltages that differ in any bit stay
        // separate entries.
        if (std::find(voltages.begin(), voltages.end(), voltage) == voltages.end())
            voltages.push_back(voltage);
    }
    // nullopt sorts first.
    std::sort(voltages.begin(), voltages.end());
    return voltages;
}

std::vector<ClosedRange<std::int32_t>> parseIntegerRanges(std::string_view text,
                                                          std::string_view what)
{
    return parseRanges<std::int32_t>(text, what);
}

std::vector<ClosedRange<double>> parseRealRanges(std::string_view text, std::string_view what)
{
    return parseRanges<double>(text, what);
}

Polarity parsePolarity(std::string_view text, std::string_view what)
{
    // Compared case-insensitively, so "Positive" and "POSITIVE" both match.
    const std::string lower = asciiLowerCase(text);
    if (lower == "positive" || lower == "+")
        return Polarity::Positive;
    if (lower == "negative" || lower == "-")
        return Polarity::Negative;
    throw failure(what, '"' + std::string(text) + "\" is neither positive nor negative");
}

std::vector<ActivationType> parseActivations(std::string_view text, std::string_view what)
{
    std::vector<ActivationType> types;
    for (const std::string_view part : commaSeparated(text)) {
        // Each table name is lower-cased before comparison, so "HCD" and "hcd" both match.
        // Repeated names in the input are kept as repeated entries.
        const std::string name = asciiLowerCase(part);
        const auto found =
            std::find_if(std::begin(kActivationTypes), std::end(kActivationTypes),
                         [&](ActivationType type) { return asciiLowerCase(*nameOf(type)) == name; });
        if (found == std::end(kActivationTypes))
            throw failure(what, "no activation is named \"" + std::string(part) + '"');
        types.push_back(*found);
    }
    return types;
}

std::vector<std::string> activationNames()
{
    std::vector<std::string> names;
    // Same order as kActivationTypes.
    for (const ActivationType type : kActivationTypes)
        names.push_back(asciiLowerCase(*nameOf(type)));
    return names;
}

} // namespace corvane::rawfile
