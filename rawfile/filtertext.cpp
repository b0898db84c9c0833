#include "rawfile/filtertext.h"

#include "rawfile/rawerrors.h"

#include <array>
#include <initializer_list>
#include <charconv>
#include <cstdio>
#include <string>
#include <system_error>

namespace corvane::rawfile {
namespace {

// The preamble bytes that the event decoding interprets (polarity, scan
// data, MS order, scan type, dependent, ionization, wideband, analyzer) and
// the bytes that belong to numbers rather than flags (an i32 at 24 and one
// at 28, an f64 at 112). Every other byte is a flag whose effect on the text
// is known only for the values the verified files hold: those values leave
// the text unchanged, any other value fails the text.
constexpr bool interpretedOrNumber(std::uint64_t byte)
{
    return byte == 4 || byte == 5 || byte == 6 || byte == 7 || byte == 10 || byte == 11
        || byte == 32 || byte == 40 || (byte >= 24 && byte < 32) || (byte >= 112 && byte < 120);
}

struct QuietFlag {
    std::uint8_t byte;
    std::uint8_t values; // bit v set: value v leaves the text unchanged
};

constexpr std::uint8_t bits(std::initializer_list<int> values)
{
    std::uint8_t mask = 0;
    for (int v : values)
        mask = static_cast<std::uint8_t>(mask | (1u << v));
    return mask;
}

// Flag bytes whose values in the verified files are not all 0. Byte 1 marks
// a template of the scan-event hierarchy: 0 in every event the samples' scans
// use, 1 in their other templates; it is no filter flag.
constexpr std::array<QuietFlag, 29> kQuietFlags = {{
    {0, bits({1})},      {1, bits({0, 1})},      {2, bits({2})},      {3, bits({1})},
    {8, bits({1, 2})},   {9, bits({1, 2})},      {36, bits({2})},     {41, bits({2})},
    {42, bits({2})},     {43, bits({2})},        {44, bits({1, 2})},  {45, bits({1, 2})},
    {46, bits({1, 2})},  {56, bits({1, 2})},     {72, bits({2})},     {73, bits({0, 2})},
    {88, bits({2})},     {104, bits({0, 1, 2})}, {120, bits({0, 2})}, {121, bits({2})},
    {122, bits({1, 2})}, {123, bits({4})},       {124, bits({0, 2})}, {125, bits({0, 2})},
    {126, bits({0, 2})}, {127, bits({0, 2})},    {128, bits({0, 2})}, {129, bits({0, 2})},
    {130, bits({0, 2})},
}};

// The longest preamble (version 65 on).
constexpr std::size_t kPreambleBytes = 136;

// For each byte, the values that leave the text unchanged (bit v: value v).
constexpr std::array<std::uint8_t, kPreambleBytes> quietValues()
{
    std::array<std::uint8_t, kPreambleBytes> allowed{};
    for (std::uint8_t& values : allowed)
        values = bits({0});
    for (const QuietFlag& flag : kQuietFlags)
        allowed[flag.byte] = flag.values;
    return allowed;
}
constexpr std::array<std::uint8_t, kPreambleBytes> kQuietValues = quietValues();

bool isQuiet(std::uint64_t byte, std::uint8_t value)
{
    // A longer preamble than any known: its extra bytes are not known either.
    const std::uint8_t allowed = byte < kPreambleBytes ? kQuietValues[byte] : bits({0});
    return value < 8 && (allowed & (1u << value)) != 0;
}

[[noreturn]] void unknown(const std::string& what)
{
    throw UnknownLayout("filter text: " + what);
}

std::string hexByte(std::uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

void checkQuietFlags(ByteView preamble)
{
    for (std::uint64_t byte = 0; byte < preamble.size(); ++byte) {
        if (interpretedOrNumber(byte))
            continue;
        const std::uint8_t value = preamble.u8(byte);
        if (!isQuiet(byte, value))
            unknown("unknown preamble flag " + hexByte(value) + " at byte " + std::to_string(byte));
    }
}

// Fixed notation, correctly rounded from the exact binary value, whatever
// the C library's printf does.
std::string fixed(double value, int digits)
{
    char text[400];
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
    if (error != std::errc())
        unknown("a mass cannot be written (" + std::to_string(value) + ")");
    return std::string(text, end);
}

const char* analyzerText(MassAnalyzer analyzer)
{
    switch (analyzer) {
    case MassAnalyzer::Itms: return "ITMS";
    case MassAnalyzer::Ftms: return "FTMS";
    case MassAnalyzer::Any: return ""; // triple quadrupoles: no analyzer shown
    default: unknown("mass analyzer " + std::to_string(static_cast<int>(analyzer)) + " at byte 40");
    }
}

const char* polarityText(Polarity polarity)
{
    switch (polarity) {
    case Polarity::Negative: return "-";
    case Polarity::Positive: return "+";
    default: unknown("polarity " + std::to_string(static_cast<int>(polarity)) + " at byte 4");
    }
}

const char* scanDataText(ScanDataType data)
{
    switch (data) {
    case ScanDataType::Centroid: return "c";
    case ScanDataType::Profile: return "p";
    default: unknown("scan data type " + std::to_string(static_cast<int>(data)) + " at byte 5");
    }
}

const char* ionizationText(IonizationMode mode)
{
    switch (mode) {
    case IonizationMode::Electrospray: return "ESI";
    case IonizationMode::Nanospray: return "NSI";
    default: unknown("ionization mode " + std::to_string(static_cast<int>(mode)) + " at byte 11");
    }
}

const char* activationText(ActivationType type)
{
    switch (type) {
    case ActivationType::Cid: return "cid";
    case ActivationType::Etd: return "etd";
    case ActivationType::Hcd: return "hcd";
    default: unknown("activation type " + std::to_string(static_cast<int>(type)));
    }
}

void append(std::string& text, const std::string& token)
{
    if (token.empty())
        return;
    if (!text.empty())
        text += ' ';
    text += token;
}

std::string reactionText(const Reaction& reaction, int digits)
{
    if (reaction.precursorRangeValid)
        unknown("a precursor range on an MSn stage");
    if (reaction.multipleActivation)
        unknown("multiple activation");
    std::string text = fixed(reaction.precursorMass, digits);
    if (reaction.collisionEnergyValid)
        text += std::string("@") + activationText(reaction.activation)
            + fixed(reaction.collisionEnergy, 2);
    return text;
}

// The scan type and MS order words, with the precursors they show.
void appendScanWords(std::string& text, const ScanEvent& event, int digits)
{
    switch (event.scanType) {
    case ScanType::Full: append(text, "Full"); break;
    case ScanType::Srm: append(text, "SRM"); break;
    case ScanType::Q1:
        // "Q1MS" names the order itself; such a scan has no precursor.
        if (event.msOrder != MsOrder::Ms || !event.reactions.empty())
            unknown("a Q1MS scan of MS order " + std::to_string(event.msOrderNumber()) + " with "
                    + std::to_string(event.reactions.size()) + " reactions");
        append(text, "Q1MS");
        return;
    default:
        unknown("scan type " + std::to_string(static_cast<int>(event.scanType)) + " at byte 7");
    }

    switch (event.msOrder) {
    case MsOrder::Ms:
        // Some instruments store the scanned range as a precursor range on
        // their MS1 scans; the text does not show it.
        for (const Reaction& reaction : event.reactions)
            if (!reaction.precursorRangeValid)
                unknown("a precursor on an MS1 scan");
        append(text, "ms");
        return;
    case MsOrder::Ms2: append(text, "ms2"); break;
    case MsOrder::Parent: append(text, "pr"); break;
    default: unknown("MS order " + std::to_string(event.msOrderNumber()) + " at byte 6");
    }
    // One precursor for each order verified here; several reactions on one
    // stage come with a supplemental-activation flag not identified yet.
    if (event.reactions.size() != 1)
        unknown(std::to_string(event.reactions.size()) + " reactions on an MS order "
                + std::to_string(event.msOrderNumber()) + " scan");
    append(text, reactionText(event.reactions.front(), digits));
}

std::string massRangesText(const ScanEvent& event, int digits)
{
    if (event.massRanges.empty())
        unknown("no mass range");
    std::string text = "[";
    for (std::size_t k = 0; k < event.massRanges.size(); ++k) {
        if (k > 0)
            text += ", ";
        text +=
            fixed(event.massRanges[k].low, digits) + "-" + fixed(event.massRanges[k].high, digits);
    }
    return text + "]";
}

} // namespace

std::string formatFilterText(const ScanEvent& event, ByteView preamble, std::int32_t precision)
{
    if (precision < 0 || precision > 10)
        unknown("filter mass precision " + std::to_string(precision));
    checkQuietFlags(preamble);
    const int digits = static_cast<int>(precision);
    std::string text;
    append(text, analyzerText(event.analyzer));
    append(text, polarityText(event.polarity));
    append(text, scanDataText(event.scanData));
    append(text, ionizationText(event.ionization));
    // Dependent is stored as 0 or 1, wideband as 0 (off), 1 (on) or 2 (any).
    const std::uint8_t dependent = preamble.u8(10);
    if (dependent > 1)
        unknown("unknown preamble flag " + hexByte(dependent) + " at byte 10");
    if (dependent == 1)
        append(text, "d");
    const std::uint8_t wideband = preamble.u8(32);
    if (wideband > 2)
        unknown("unknown preamble flag " + hexByte(wideband) + " at byte 32");
    if (wideband == 1)
        append(text, "w");
    appendScanWords(text, event, digits);
    append(text, massRangesText(event, digits));
    return text;
}

} // namespace corvane::rawfile
