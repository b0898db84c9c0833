#include "conversion/scanheader.h"

#include "platform/variant.h"
#include "rawfile/precursorvalues.h"
#include "rawfile/trailerlabels.h"

#include <cstdint>

namespace corvane {
namespace {

// A precursor belongs to the scan's MS2 reaction.
constexpr LONG kPrecursorMsOrder = 2;

using rawfile::trailer::kChargeStateLabel;
using rawfile::trailer::kMonoisotopicMzLabel;

// The label goes as a BSTR made for this one call and freed right after it,
// also when the call raises.
void readTrailerValue(const RawReader& reader, LONG scanNumber, std::string_view label,
                      ScopedVariant& value)
{
    const ScopedBstr labelText = readerBstr(label);
    reader.getTrailerExtraValueForScanNum(scanNumber, labelText.get(), value.get());
}

// Only plain integer types count, chosen by the whole type word: a value
// by reference or in an array is not the charge itself. Unlike the reader's
// rule (rawfile/precursorvalues.h), the reduced form writes the stored
// charge as it is, 0 and negative values included: its precursor line
// always has a charge, and 0 says "none" there.
std::int32_t chargeFrom(const VARIANT& value)
{
    switch (value.vt) {
    case VT_I2: return value.iVal;
    case VT_I4: return value.lVal;
    case VT_I1: return static_cast<signed char>(value.cVal);
    case VT_UI1: return value.bVal;
    case VT_UI2: return value.uiVal;
    case VT_UI4: return static_cast<std::int32_t>(value.ulVal);
    case VT_INT: return value.intVal;
    case VT_UINT: return static_cast<std::int32_t>(value.uintVal);
    default: return 0;
    }
}

// The real types only, by the reader's rule of a determined value.
std::optional<double> monoisotopicMzFrom(const VARIANT& value)
{
    double mz;
    if (value.vt == VT_R4)
        mz = value.fltVal;
    else if (value.vt == VT_R8)
        mz = value.dblVal;
    else
        return std::nullopt;
    if (!rawfile::isDeterminedMonoisotopicMz(mz))
        return std::nullopt;
    return mz;
}

} // namespace

std::string_view activationMethodText(LONG activationType)
{
    // The reduced form names the codes 0 to 10 as the reader does, but for
    // one text of its own: code 6 is "Any activation type" there, "Any" in
    // the reader's names. The later codes have no name in the reduced form.
    constexpr std::uint32_t kLastNamedCode = 10;
    // Unsigned, so that negative codes fall outside the names too.
    const auto code = static_cast<std::uint32_t>(activationType);
    if (code == rawfile::kAnyActivationCode)
        return "Any activation type";
    if (code > kLastNamedCode)
        return {};
    return rawfile::activationTypeName(code).value_or(std::string_view());
}

std::optional<ScanHeader> readScanHeader(const RawReader& reader, LONG scanNumber)
{
    LONG msOrder = 0;
    reader.getMSOrderForScanNum(scanNumber, &msOrder);
    // Unsigned, so that one test leaves out negative orders as well as 3 and up.
    if (static_cast<std::uint32_t>(msOrder) > 2)
        return std::nullopt;

    double retentionMinutes = 0.0;
    reader.rtFromScanNum(scanNumber, &retentionMinutes);

    ScanHeader header;
    header.scanNumber = scanNumber;
    header.retentionTimeSeconds = retentionMinutes * 60.0;
    header.msLevel = msOrder;
    return header;
}

PrecursorInfo readPrecursorInfo(const RawReader& reader, LONG scanNumber)
{
    PrecursorInfo precursor;

    LONG activationType = 0;
    reader.getActivationTypeForScanNum(scanNumber, kPrecursorMsOrder, &activationType);
    precursor.activationMethod = std::string(activationMethodText(activationType));

    double precursorMass = 0.0;
    reader.getPrecursorMassForScanNum(scanNumber, kPrecursorMsOrder, &precursorMass);
    precursor.precursorMz = precursorMass;

    {
        ScopedVariant monoisotopic;
        readTrailerValue(reader, scanNumber, kMonoisotopicMzLabel, monoisotopic);
        if (const std::optional<double> mz = monoisotopicMzFrom(*monoisotopic))
            precursor.precursorMz = *mz;
    }
    {
        ScopedVariant charge;
        readTrailerValue(reader, scanNumber, kChargeStateLabel, charge);
        precursor.precursorCharge = chargeFrom(*charge);
    }
    return precursor;
}

} // namespace corvane
