#include "conversion/fileconversion.h"

#include "conversion/scanstep.h"
#include "platform/xrawfile.h"

namespace corvane {
namespace {

ScanRange readScanRange(const RawReader& reader)
{
    reader.setCurrentController(kMsControllerType, kMsControllerNumber);
    LONG first = 0;
    LONG last = 0;
    reader.getFirstSpectrumNumber(&first);
    reader.getLastSpectrumNumber(&last);
    return ScanRange{static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

// Every scan number from first to last once. The loop stops at last itself
// rather than beyond it, so that a run ending at the largest scan number
// does not overflow.
void convertScanRange(const RawReader& reader, MzXmlWriter& writer, const ScanRange& range,
                      ConversionObserver& observer)
{
    if (range.empty())
        return;
    for (std::int32_t scanNumber = range.first;; ++scanNumber) {
        observer.scanStarting(scanNumber);
        convertScan(reader, writer, scanNumber);
        if (scanNumber == range.last)
            break;
    }
}

class SilentObserver final : public ConversionObserver {};

} // namespace

void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer, ConversionObserver& observer)
{
    writer.beginDocument();
    const ScanRange range = readScanRange(reader);
    observer.rangeRead(range);
    convertScanRange(reader, writer, range, observer);
    writer.endDocument();
}

void convertOpenedFile(const RawReader& reader, MzXmlWriter& writer)
{
    SilentObserver silent;
    convertOpenedFile(reader, writer, silent);
}

} // namespace corvane
