#include "rawfile/scanevent.h"

#include <initializer_list>
#include <iterator>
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

// Reaction fields.
constexpr std::uint64_t kReactionEnergyWord = 24;
constexpr std::uint64_t kReactionRangeValid = 28;  // from version 65
constexpr std::uint64_t kReactionFirstMass = 32;   // from version 65
constexpr std::uint64_t kReactionLastMass = 40;    // from version 65
constexpr std::uint64_t kReactionWidthOffset = 48; // from version 66
constexpr std::uint32_t kEnergyValidBit = 0x1;
constexpr std::uint32_t kActivationMask = 0xFFE;
constexpr std::uint32_t kMultipleActivationBit = 0x1000;
constexpr std::uint64_t kValueSize = 8; // a calibration coefficient, a source value

// ---------------------------------------------------------------------------
// The preamble map: which byte holds which field. docs/raw-format-notes.md
// (section 4) says how each was found and on which files it is verified.
// Positions are the same in every version; a preamble holds the fields that
// fit in it: 80 bytes (versions 57-61), 120 (62), 128 (63, 64), 136 (65 on).
// A field the file's preamble is too short for keeps its default, which is
// what the library reports for it.

constexpr std::uint64_t kSince57 = 80;  // every version
constexpr std::uint64_t kSince62 = 120; // format version 62 on
constexpr std::uint64_t kSince63 = 128; // format version 63 on
constexpr std::uint64_t kSince65 = 136; // format version 65 on
constexpr std::uint64_t kLongestPreamble = 136;

// The values of one byte that the reader interprets.
struct ValueSet {
    std::uint64_t bits[4] = {};

    constexpr ValueSet with(unsigned value) const
    {
        ValueSet set = *this;
        set.bits[value / 64] |= std::uint64_t{1} << (value % 64);
        return set;
    }
    constexpr ValueSet upTo(unsigned last) const
    {
        ValueSet set = *this;
        for (unsigned v = 0; v <= last; ++v)
            set = set.with(v);
        return set;
    }
    constexpr bool contains(std::uint8_t value) const
    {
        return ((bits[value / 64] >> (value % 64)) & 1u) != 0;
    }
    constexpr bool operator==(const ValueSet& other) const
    {
        return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2]
            && bits[3] == other.bits[3];
    }
};

constexpr ValueSet valuesOf(std::initializer_list<unsigned> list)
{
    ValueSet set;
    for (unsigned v : list)
        set = set.with(v);
    return set;
}
constexpr ValueSet kEveryValue = ValueSet{}.upTo(255);
constexpr ValueSet kTriStateValues = valuesOf({0, 1, 2});
constexpr ValueSet kZero = valuesOf({0});

// How a byte stores a three-valued flag.
enum class Coding : std::uint8_t {
    Library,  // 0 on, 1 off, 2 any: the library's own numbers
    OffOn,    // 0 off, 1 on, 2 any
    OnAnyOff, // 0 on, 1 any, 2 off
};

TriState decodeFlag(std::uint8_t stored, Coding coding)
{
    constexpr TriState kOffOn[] = {TriState::Off, TriState::On, TriState::Any};
    constexpr TriState kOnAnyOff[] = {TriState::On, TriState::Any, TriState::Off};
    if (stored > 2 || coding == Coding::Library)
        return static_cast<TriState>(stored); // an unnamed value is kept as stored
    return coding == Coding::OffOn ? kOffOn[stored] : kOnAnyOff[stored];
}

// A flag of one byte. Every value of the three-valued type is interpreted,
// by the byte's coding, whether the byte's place is verified or only
// inferred (docs/raw-format-notes.md, section 4, says which): the filter
// text shows a flag's token when it is on, whatever field the byte turns
// out to be. A stored value beyond the three is no value of the type and
// is reported instead.
struct FlagField {
    std::uint64_t byte;
    std::uint64_t since;
    Coding coding;
    TriState ScanEvent::*member;
};

constexpr FlagField kFlags[] = {
    {2, kSince57, Coding::OffOn, &ScanEvent::corona},
    {8, kSince57, Coding::Library, &ScanEvent::sourceFragmentation},
    {9, kSince57, Coding::Library, &ScanEvent::turboScan},
    {10, kSince57, Coding::OffOn, &ScanEvent::dependent},
    {32, kSince57, Coding::OffOn, &ScanEvent::wideband},
    {41, kSince57, Coding::Library, &ScanEvent::photoIonization},
    {42, kSince57, Coding::Library, &ScanEvent::lock},
    {43, kSince57, Coding::Library, &ScanEvent::fieldFreeRegion},
    {44, kSince57, Coding::Library, &ScanEvent::enhanced},
    {45, kSince57, Coding::Library, &ScanEvent::ultra},
    {73, kSince62, Coding::Library, &ScanEvent::sectorScan},
    {120, kSince63, Coding::OffOn, &ScanEvent::supplementalActivation},
    {121, kSince63, Coding::Library, &ScanEvent::multiStateActivation},
    {122, kSince63, Coding::Library, &ScanEvent::compensationVoltage},
    {124, kSince65, Coding::OffOn, &ScanEvent::multiplex},
    {125, kSince65, Coding::OffOn, &ScanEvent::paramA},
    {126, kSince65, Coding::OffOn, &ScanEvent::paramB},
    {127, kSince65, Coding::OffOn, &ScanEvent::paramF},
    {128, kSince65, Coding::OffOn, &ScanEvent::multiNotch},
    {129, kSince65, Coding::OffOn, &ScanEvent::paramR},
    {130, kSince65, Coding::OffOn, &ScanEvent::paramV},
};

// A dissociation flag and its f64 value. Which dissociation each of the
// first four is, and the coding of the first two, are inferred; but none of
// them shows in the filter text (the reactions carry the activation), so
// every state and value is interpreted.
struct DissociationField {
    std::uint64_t stateByte;
    std::uint64_t stateSince;
    std::uint64_t valueByte;
    std::uint64_t valueSince;
    Coding coding;
    DissociationSetting ScanEvent::*member;
    ValueSet interpretedStates;
    ValueSet interpretedValueBytes;
};

constexpr DissociationField kDissociations[] = {
    {46, kSince57, 48, kSince57, Coding::OnAnyOff, &ScanEvent::multiplePhotonDissociation,
     kTriStateValues, kEveryValue},
    {56, kSince57, 64, kSince57, Coding::OnAnyOff, &ScanEvent::electronCaptureDissociation,
     kTriStateValues, kEveryValue},
    {72, kSince57, 80, kSince62, Coding::Library, &ScanEvent::pulsedQDissociation, kTriStateValues,
     kEveryValue},
    {88, kSince62, 96, kSince62, Coding::Library, &ScanEvent::electronTransferDissociation,
     kTriStateValues, kEveryValue},
    {104, kSince62, 112, kSince62, Coding::Library, &ScanEvent::higherEnergyCid, kTriStateValues,
     kEveryValue},
};

// The other fields.
constexpr std::uint64_t kValid = 0;
constexpr std::uint64_t kCustom = 1;
constexpr std::uint64_t kDetector = 3;
constexpr std::uint64_t kPolarity = 4;
constexpr std::uint64_t kScanData = 5;
constexpr std::uint64_t kMsOrder = 6;
constexpr std::uint64_t kScanType = 7;
constexpr std::uint64_t kIonization = 11;
constexpr std::uint64_t kDetectorValue = 16; // f64
constexpr std::uint64_t kSourceFragmentationType = 24;
constexpr std::uint64_t kScanTypeIndex = 28; // i32
constexpr std::uint64_t kAccurateMass = 36;
constexpr std::uint64_t kAnalyzer = 40;
constexpr std::uint64_t kCompensationVoltageType = 123; // format version 63 on

struct OtherField {
    std::uint64_t byte;
    std::uint64_t size;
    std::uint64_t since;
    ValueSet interpreted; // for each of its bytes
};

// MS orders -3 .. 10, as an i8 stores them.
constexpr ValueSet kMsOrders = ValueSet{}.upTo(10).with(253).with(254).with(255);

constexpr OtherField kOthers[] = {
    {kValid, 1, kSince57, valuesOf({0, 1})},
    {kCustom, 1, kSince57, valuesOf({0, 1})},
    {kDetector, 1, kSince57, valuesOf({0, 1})},
    {kPolarity, 1, kSince57, kTriStateValues},
    {kScanData, 1, kSince57, kTriStateValues},
    {kMsOrder, 1, kSince57, kMsOrders},
    {kScanType, 1, kSince57, ValueSet{}.upTo(7)},
    {kIonization, 1, kSince57, ValueSet{}.upTo(12)},
    {kDetectorValue, 8, kSince57, kZero},
    {kSourceFragmentationType, 1, kSince57, ValueSet{}.upTo(4)},
    {kScanTypeIndex, 4, kSince57, kEveryValue},
    {kAccurateMass, 1, kSince57, ValueSet{}.upTo(2)},
    {kAnalyzer, 1, kSince57, ValueSet{}.upTo(7)},
    {kCompensationVoltageType, 1, kSince63, ValueSet{}.upTo(4)},
};

// What one byte position holds: the smallest preamble that has a field
// there, and the values interpreted. A byte of no field (or of a field the
// preamble is too short for) is padding, 0 in every verified file, and
// interpreted only as 0.
struct ByteRule {
    std::uint64_t since = kLongestPreamble + 1;
    ValueSet interpreted;
};

struct PreambleRules {
    ByteRule bytes[kLongestPreamble] = {};

    constexpr void set(std::uint64_t first, std::uint64_t size, std::uint64_t since,
                       ValueSet interpreted)
    {
        for (std::uint64_t b = first; b < first + size; ++b)
            bytes[b] = ByteRule{since, interpreted};
    }
};

constexpr PreambleRules preambleRules()
{
    PreambleRules rules;
    for (const FlagField& flag : kFlags)
        rules.set(flag.byte, 1, flag.since, kTriStateValues);
    for (const DissociationField& field : kDissociations) {
        rules.set(field.stateByte, 1, field.stateSince, field.interpretedStates);
        rules.set(field.valueByte, kValueSize, field.valueSince, field.interpretedValueBytes);
    }
    for (const OtherField& field : kOthers)
        rules.set(field.byte, field.size, field.since, field.interpreted);
    return rules;
}
constexpr PreambleRules kPreambleRules = preambleRules();

// The rules for one preamble size, arranged for a fast pass over every
// event: the bytes that may only be 0 as a mask over little-endian words,
// and the bytes whose values are restricted otherwise, in ascending order.
struct SizeRules {
    std::uint64_t zeroOnly[kLongestPreamble / 8] = {};
    std::uint8_t restricted[kLongestPreamble] = {};
    std::size_t restrictedCount = 0;
};

constexpr SizeRules rulesForSize(std::uint64_t size)
{
    const PreambleRules all = preambleRules();
    SizeRules rules;
    for (std::uint64_t b = 0; b < size; ++b) {
        const ByteRule& rule = all.bytes[b];
        if (size < rule.since || rule.interpreted == kZero)
            rules.zeroOnly[b / 8] |= std::uint64_t{0xFF} << (8 * (b % 8));
        else if (!(rule.interpreted == kEveryValue))
            rules.restricted[rules.restrictedCount++] = static_cast<std::uint8_t>(b);
    }
    return rules;
}

constexpr std::uint64_t kPreambleSizes[] = {kSince57, kSince62, kSince63, kSince65};
constexpr SizeRules kSizeRules[] = {rulesForSize(kSince57), rulesForSize(kSince62),
                                    rulesForSize(kSince63), rulesForSize(kSince65)};

// The first byte of the preamble (of at least kSince57 bytes) that holds a
// value the rules do not interpret.
std::optional<PreambleValue> firstUninterpreted(ByteView preamble)
{
    std::size_t sizeClass = 0;
    while (sizeClass + 1 < std::size(kPreambleSizes)
           && preamble.size() >= kPreambleSizes[sizeClass + 1])
        ++sizeClass;
    const std::uint64_t size = kPreambleSizes[sizeClass];
    const SizeRules& rules = kSizeRules[sizeClass];

    std::uint64_t first = size; // the first byte found so far
    for (std::uint64_t word = 0; word < size / 8 && first == size; ++word) {
        const std::uint64_t set = preamble.readUnchecked<std::uint64_t>(8 * word);
        if ((set & rules.zeroOnly[word]) == 0)
            continue;
        for (std::uint64_t b = 8 * word; b < 8 * word + 8 && first == size; ++b)
            if ((rules.zeroOnly[word] >> (8 * (b % 8)) & 0xFF) != 0
                && preamble.readUnchecked<std::uint8_t>(b) != 0)
                first = b;
    }
    for (std::size_t k = 0; k < rules.restrictedCount && rules.restricted[k] < first; ++k) {
        const std::uint8_t b = rules.restricted[k];
        if (!kPreambleRules.bytes[b].interpreted.contains(preamble.readUnchecked<std::uint8_t>(b)))
            first = b;
    }
    if (first == size)
        return std::nullopt;
    return PreambleValue{static_cast<std::uint32_t>(first),
                         preamble.readUnchecked<std::uint8_t>(first)};
}

// Every field of the preamble. Each field lies inside the preambles at
// least `since` bytes long, so the reads need no further check.
void decodePreamble(ByteView preamble, ScanEvent& event)
{
    const std::uint64_t size = preamble.size();
    if (size < kSince57)
        throw FormatError("a scan event preamble of " + std::to_string(size) + " bytes");
    const auto u8 = [&](std::uint64_t at) { return preamble.readUnchecked<std::uint8_t>(at); };
    const auto f64 = [&](std::uint64_t at) { return preamble.readUnchecked<double>(at); };
    for (const FlagField& flag : kFlags)
        if (size >= flag.since)
            event.*flag.member = decodeFlag(u8(flag.byte), flag.coding);
    for (const DissociationField& field : kDissociations) {
        DissociationSetting& setting = event.*field.member;
        if (size >= field.stateSince)
            setting.state = decodeFlag(u8(field.stateByte), field.coding);
        if (size >= field.valueSince)
            setting.value = f64(field.valueByte);
    }
    event.valid = u8(kValid) == 1;
    event.custom = u8(kCustom) != 0;
    event.detector = static_cast<DetectorState>(u8(kDetector));
    event.polarity = static_cast<Polarity>(u8(kPolarity));
    event.scanData = static_cast<ScanDataType>(u8(kScanData));
    event.msOrder = static_cast<MsOrder>(preamble.readUnchecked<std::int8_t>(kMsOrder));
    event.scanType = static_cast<ScanType>(u8(kScanType));
    event.ionization = static_cast<IonizationMode>(u8(kIonization));
    event.detectorValue = f64(kDetectorValue);
    event.sourceFragmentationType = static_cast<SourceValueType>(u8(kSourceFragmentationType));
    event.scanTypeIndex = preamble.readUnchecked<std::int32_t>(kScanTypeIndex);
    event.accurateMass = static_cast<AccurateMassMode>(u8(kAccurateMass));
    event.analyzer = static_cast<MassAnalyzer>(u8(kAnalyzer));
    if (size >= kSince63)
        event.compensationVoltageType = static_cast<SourceValueType>(u8(kCompensationVoltageType));
    event.uninterpreted = firstUninterpreted(preamble);
}

std::uint32_t boundedCount(ByteCursor& cursor, std::uint32_t limit, const char* what)
{
    const std::uint64_t at = cursor.position();
    const std::uint32_t count = cursor.u32("scan event");
    if (count > limit)
        throw FormatError(std::string("implausible scan event ") + what + " count ("
                              + std::to_string(count) + ") at offset " + std::to_string(at),
                          at);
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
    cursor.skip(event.calibrationCount * kValueSize, "scan event calibration");

    event.sourceValueCount =
        boundedCount(cursor, kMaxSourceFragmentationValues, "source fragmentation value");
    event.sourceValuesAt = cursor.position();
    cursor.skip(event.sourceValueCount * kValueSize, "scan event source fragmentation values");

    event.sourceRangeCount =
        boundedCount(cursor, kMaxSourceFragmentationRanges, "source fragmentation range");
    event.sourceRangesAt = cursor.position();
    cursor.skip(event.sourceRangeCount * kMassRangeSize, "scan event source fragmentation ranges");

    if (layout.scanEventHasName) {
        event.nameAt = cursor.position();
        cursor.skipPString("scan event name");
    }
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

namespace {

std::vector<MassRange> readMassRanges(ByteView file, std::uint64_t at, std::uint32_t count,
                                      const char* what)
{
    const ByteView bytes = file.sub(at, count * kMassRangeSize, what);
    std::vector<MassRange> ranges(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        ranges[k].low = bytes.readUnchecked<double>(k * kMassRangeSize);
        ranges[k].high = bytes.readUnchecked<double>(k * kMassRangeSize + 8);
    }
    return ranges;
}

std::vector<double> readValues(ByteView file, std::uint64_t at, std::uint32_t count,
                               const char* what)
{
    const ByteView bytes = file.sub(at, count * kValueSize, what);
    std::vector<double> values(count);
    for (std::uint32_t k = 0; k < count; ++k)
        values[k] = bytes.readUnchecked<double>(k * kValueSize);
    return values;
}

} // namespace

ScanEvent decodeScanEventPreamble(ByteView file, const ScanEventView& view,
                                  const FormatLayout& layout)
{
    ScanEvent event;
    decodePreamble(file.sub(view.start, layout.scanEventPreambleSize, "scan event"), event);
    return event;
}

ScanEvent decodeScanEvent(ByteView file, const ScanEventView& view, const FormatLayout& layout)
{
    ScanEvent event;
    decodePreamble(file.sub(view.start, layout.scanEventPreambleSize, "scan event"), event);

    event.reactions.reserve(view.reactionCount); // bounded by parseScanEvent
    for (std::uint32_t k = 0; k < view.reactionCount; ++k)
        event.reactions.push_back(readReaction(file, view, k, layout));
    event.massRanges =
        readMassRanges(file, view.massRangesAt, view.massRangeCount, "scan event mass ranges");
    event.calibrationCount = view.calibrationCount;
    event.sourceFragmentationValues = readValues(file, view.sourceValuesAt, view.sourceValueCount,
                                                 "scan event source fragmentation values");
    event.sourceFragmentationMassRanges = readMassRanges(
        file, view.sourceRangesAt, view.sourceRangeCount, "scan event source fragmentation ranges");
    if (layout.scanEventHasName) {
        ByteCursor cursor(file, view.nameAt);
        event.name = cursor.pstring("scan event name");
    }
    return event;
}

namespace {

// How many values of the shared list a setting of this type holds; nullopt
// where the number is not known (one per mass range?).
std::optional<std::size_t> sourceValueShare(SourceValueType type)
{
    switch (type) {
    case SourceValueType::NoValue:
    case SourceValueType::Any: return 0;
    case SourceValueType::SingleValue: return 1;
    case SourceValueType::Ramp: return 2;
    default: return std::nullopt;
    }
}

std::optional<double> singleSourceValue(TriState state, SourceValueType type,
                                        const std::vector<double>& values, std::size_t at)
{
    if (!isOn(state) || type != SourceValueType::SingleValue || at >= values.size())
        return std::nullopt;
    return values[at];
}

} // namespace

std::optional<double> ScanEvent::sourceFragmentationValue() const
{
    return singleSourceValue(sourceFragmentation, sourceFragmentationType,
                             sourceFragmentationValues, 0);
}

// The source fragmentation's values come first, as many as its type holds
// (sample.raw stores its one value with source fragmentation off).
std::optional<double> ScanEvent::compensationVoltageValue() const
{
    const std::optional<std::size_t> first = sourceValueShare(sourceFragmentationType);
    if (!first)
        return std::nullopt;
    return singleSourceValue(compensationVoltage, compensationVoltageType,
                             sourceFragmentationValues, *first);
}

std::vector<double> readCalibration(ByteView file, const ScanEventView& event)
{
    return readValues(file, event.calibrationAt, event.calibrationCount,
                      "calibration coefficients");
}

} // namespace corvane::rawfile
