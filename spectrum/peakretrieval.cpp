#include "spectrum/peakretrieval.h"

#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/variant.h"
#include "spectrum/peakencoding.h"
#include "spectrum/pickedpeaks.h"
#include "readerclient/readererror.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace corvane {
namespace {

// The mass list holds m/z and intensity of each point as two reals.
constexpr std::uint64_t realsPerPoint = 2;

[[noreturn]] void throwMassListError(HRESULT result, LONG scanNumber, const std::string& problem)
{
    throw ReaderError(result, "mass list of scan " + std::to_string(scanNumber) + " " + problem);
}

std::string hexWord(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Every element of the array, over all its dimensions.
std::uint64_t elementCount(const SAFEARRAY& array)
{
    std::uint64_t count = array.cDims > 0 ? 1 : 0;
    for (USHORT d = 0; d < array.cDims; ++d)
        count *= array.rgsabound[d].cElements;
    return count;
}

// The scan's peaks from the reader's points (pickPeaks). The data is read
// in place, and only after making sure it holds every point counted.
PeakList readPeaks(const VARIANT& massList, LONG arraySize, LONG scanNumber, bool isProfile)
{
    if (massList.vt != (VT_ARRAY | VT_R8))
        throwMassListError(DISP_E_TYPEMISMATCH, scanNumber,
                           "is not an array of reals (VARIANT type " + hexWord(massList.vt) + ")");
    const ScopedArrayData access(massList.parray);
    if (FAILED(access.result()))
        throwMassListError(access.result(), scanNumber,
                           "cannot be read (SafeArrayAccessData failed)");
    if (SafeArrayGetElemsize(massList.parray) != sizeof(double))
        throwMassListError(DISP_E_TYPEMISMATCH, scanNumber,
                           "has elements of "
                               + std::to_string(SafeArrayGetElemsize(massList.parray))
                               + " bytes, not 64-bit reals");
    const std::uint64_t points = static_cast<std::uint64_t>(arraySize);
    const std::uint64_t available = elementCount(*massList.parray);
    if (available < realsPerPoint * points)
        throwMassListError(DISP_E_BADINDEX, scanNumber,
                           "holds " + std::to_string(available) + " reals, but "
                               + std::to_string(points) + " points need "
                               + std::to_string(realsPerPoint * points));

    PeakList profile;
    PeakList peaks;
    pickPeaks(access.data<const double>(), static_cast<std::size_t>(points), isProfile, profile,
              peaks);
    return peaks;
}

} // namespace

std::string readEncodedPeaks(const RawReader& reader, LONG scanNumber)
{
    LONG profile = 0;
    reader.isProfileScanForScanNum(scanNumber, &profile);

    // Declared in this order so that the mass list is given back first.
    ScopedVariant peakFlags;
    ScopedVariant massList;
    LONG arraySize = 0;
    {
        // The reader may write a scan number back; it goes into a copy, so
        // the caller's number (and its scan loop) cannot move. The peak width
        // is 0.0 on every call and what comes back is not looked at.
        LONG requestedScan = scanNumber;
        double peakWidth = 0.0;
        // The empty filter: a valid BSTR of length zero, freed right after
        // the call, also when the call raises.
        const ScopedBstr filter = readerBstr("");
        reader.getMassListFromScanNum(&requestedScan, filter.get(), 0, 0, 0, 0, &peakWidth,
                                      massList.get(), peakFlags.get(), &arraySize);
    }
    if (arraySize < 1)
        return {};

    PeakList peaks = readPeaks(*massList, arraySize, scanNumber, profile != 0);
    if (peaks.empty())
        return {};
    return encodePeaks(peaks);
}

} // namespace corvane
