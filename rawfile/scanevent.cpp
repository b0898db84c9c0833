#include "rawfile/scanevent.h"

#include <string>

namespace corvane::rawfile {
namespace {

// Limits far above anything stored by real instruments (at most a handful of
// reactions and ranges, 0 to 7 coefficients). A count beyond them means the
// bytes are not a scan event, whatever the file size would still allow.
constexpr std::uint32_t kMaxReactions = 64;
constexpr std::uint32_t kMaxMassRanges = 1024;
constexpr std::uint32_t kMaxCalibrationCoefficients = 64;
constexpr std::uint32_t kMaxSourceFragmentationValues = 1024;
constexpr std::uint32_t kMaxSourceFragmentationRanges = 1024;

// The scan index numbers segments and events with 16 bits, 0xFFFF meaning
// none, so a larger hierarchy cannot be addressed and is not one.
constexpr std::uint32_t kMaxHierarchyEntries = 0xFFFF;

constexpr std::uint64_t kMassRangeSize = 16;

// Preamble bytes, at the same positions in every version.
constexpr std::uint64_t kPolarity = 4;
constexpr std::uint64_t kScanData = 5;
constexpr std::uint64_t kMsOrder = 6;
constexpr std::uint64_t kScanType = 7;
constexpr std::uint64_t kDependent = 10;
constexpr std::uint64_t kIonization = 11;
constexpr std::uint64_t kWideband = 32;
constexpr std::uint64_t kAnalyzer = 40;

// Reaction fields.
constexpr std::uint64_t kReactionEnergyWord = 24;
constexpr std::uint64_t kReactionRangeValid = 28;  // from version 65
constexpr std::uint64_t kReactionFirstMass = 32;   // from version 65
constexpr std::uint64_t kReactionLastMass = 40;    // from version 65
constexpr std::uint64_t kReactionWidthOffset = 48; // from version 66
constexpr std::uint32_t kEnergyValidBit = 0x1;
constexpr std::uint32_t kActivationMask = 0xFFE;
constexpr std::uint32_t kMultipleActivationBit = 0x1000;
constexpr std::uint64_t kCoefficientSize = 8;

std::uint32_t boundedCount(ByteCursor& cursor, std::uint32_t limit, const char* what)
{
    const std::uint64_t at = cursor.position();
    const std::uint32_t count = cursor.u32("scan event");
    if (count > limit)
        throw FormatError(std::string("implausible scan event ") + what + " count ("
                          + std::to_string(count) + ") at offset " + std::to_string(at));
    return count;
}

} // namespace

ScanEventView parseScanEvent(ByteView file, std::uint64_t start, const FormatLayout& layout)
{
    ScanEventView event;
    event.start = start;
    ByteCursor cursor(file, start);
    cursor.skip(layout.scanEventPreambleSize, "scan event");

    event.reactionCount = boundedCount(cursor, kMaxReactions, "reaction");
    event.reactionsAt = cursor.position();
    cursor.skip(event.reactionCount * layout.reactionSize, "scan event reactions");

    event.massRangeCount = boundedCount(cursor, kMaxMassRanges, "mass range");
    event.massRangesAt = cursor.position();
    cursor.skip(event.massRangeCount * kMassRangeSize, "scan event mass ranges");

    event.calibrationCount =
        boundedCount(cursor, kMaxCalibrationCoefficients, "calibration coefficient");
    event.calibrationAt = cursor.position();
    cursor.skip(event.calibrationCount * kCoefficientSize, "scan event calibration");

    const std::uint32_t values =
        boundedCount(cursor, kMaxSourceFragmentationValues, "source fragmentation value");
    cursor.skip(values * kCoefficientSize, "scan event source fragmentation values");

    const std::uint32_t fragmentRanges =
        boundedCount(cursor, kMaxSourceFragmentationRanges, "source fragmentation range");
    cursor.skip(fragmentRanges * kMassRangeSize, "scan event source fragmentation ranges");

    if (layout.scanEventHasName)
        cursor.skipPString("scan event name");
    event.end = cursor.position();
    return event;
}

std::uint8_t preambleByte(ByteView file, const ScanEventView& event, std::uint64_t offset)
{
    return file.u8(event.start + offset);
}

EventHierarchy readEventHierarchy(ByteCursor& cursor, const FormatLayout& layout)
{
    // The counts are not trusted for reservations: each step below consumes
    // bytes of the file, so a false count ends at the file's end instead.
    EventHierarchy hierarchy;
    const std::uint32_t segments = boundedCount(cursor, kMaxHierarchyEntries, "hierarchy segment");
    for (std::uint32_t s = 0; s < segments; ++s) {
        const std::uint32_t events = boundedCount(cursor, kMaxHierarchyEntries, "hierarchy event");
        std::vector<std::uint64_t> starts;
        for (std::uint32_t e = 0; e < events; ++e) {
            const ScanEventView event = parseScanEvent(cursor.file(), cursor.position(), layout);
            starts.push_back(event.start);
            cursor.skip(event.end - event.start, "scan event template");
        }
        hierarchy.push_back(std::move(starts));
    }
    return hierarchy;
}

Reaction readReaction(ByteView file, const ScanEventView& event, std::uint32_t index,
                      const FormatLayout& layout)
{
    const ByteView bytes =
        file.sub(event.reactionsAt + index * layout.reactionSize, layout.reactionSize, "reaction");
    Reaction reaction;
    reaction.precursorMass = bytes.f64(0);
    reaction.isolationWidth = bytes.f64(8);
    reaction.collisionEnergy = bytes.f64(16);
    const std::uint32_t word = bytes.u32(kReactionEnergyWord);
    reaction.collisionEnergyValid = (word & kEnergyValidBit) != 0;
    reaction.activation = static_cast<ActivationType>((word & kActivationMask) >> 1);
    reaction.multipleActivation = (word & kMultipleActivationBit) != 0;
    // Older reactions end with padding where the range fields begin.
    if (layout.reactionSize > kReactionLastMass) {
        reaction.precursorRangeValid = bytes.i32(kReactionRangeValid) != 0;
        reaction.firstPrecursorMass = bytes.f64(kReactionFirstMass);
        reaction.lastPrecursorMass = bytes.f64(kReactionLastMass);
    }
    if (layout.reactionSize > kReactionWidthOffset)
        reaction.isolationWidthOffset = bytes.f64(kReactionWidthOffset);
    return reaction;
}

ByteView preambleBytes(ByteView file, const ScanEventView& event, const FormatLayout& layout)
{
    return file.sub(event.start, layout.scanEventPreambleSize, "scan event");
}

ScanEvent decodeScanEvent(ByteView file, const ScanEventView& view, const FormatLayout& layout)
{
    const ByteView preamble = preambleBytes(file, view, layout);
    ScanEvent event;
    event.polarity = static_cast<Polarity>(preamble.u8(kPolarity));
    event.scanData = static_cast<ScanDataType>(preamble.u8(kScanData));
    event.msOrder = static_cast<MsOrder>(preamble.i8(kMsOrder));
    event.scanType = static_cast<ScanType>(preamble.u8(kScanType));
    event.dependent = preamble.u8(kDependent) == 1;
    event.ionization = static_cast<IonizationMode>(preamble.u8(kIonization));
    event.wideband = preamble.u8(kWideband) == 1;
    event.analyzer = static_cast<MassAnalyzer>(preamble.u8(kAnalyzer));

    event.reactions.reserve(view.reactionCount); // bounded by parseScanEvent
    for (std::uint32_t k = 0; k < view.reactionCount; ++k)
        event.reactions.push_back(readReaction(file, view, k, layout));

    const ByteView ranges =
        file.sub(view.massRangesAt, view.massRangeCount * kMassRangeSize, "scan event mass ranges");
    event.massRanges.resize(view.massRangeCount);
    for (std::uint32_t k = 0; k < view.massRangeCount; ++k) {
        event.massRanges[k].low = ranges.readUnchecked<double>(k * kMassRangeSize);
        event.massRanges[k].high = ranges.readUnchecked<double>(k * kMassRangeSize + 8);
    }
    return event;
}

std::vector<double> readCalibration(ByteView file, const ScanEventView& event)
{
    const ByteView bytes = file.sub(event.calibrationAt, event.calibrationCount * kCoefficientSize,
                                    "calibration coefficients");
    std::vector<double> coefficients(event.calibrationCount);
    for (std::uint32_t k = 0; k < event.calibrationCount; ++k)
        coefficients[k] = bytes.readUnchecked<double>(k * kCoefficientSize);
    return coefficients;
}

} // namespace corvane::rawfile
