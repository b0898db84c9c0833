#include "spectrum/peakencoding.h"

#include "spectrum/base64.h"
#include "spectrum/byteorder.h"

namespace corvane {

std::string encodePeaks(PeakList& peaks)
{
    const std::size_t byteCount = peaks.size() * sizeof(PeakPair);
    const std::size_t textLength = base64Encode(nullptr, byteCount, nullptr, 0);
    std::string text(textLength, '\0');
    // The list is consumed: swapping in place spares a copy of the scan.
    toBigEndian(peaks);
    base64Encode(peaks.data(), byteCount, text.data(), text.size());
    return text;
}

} // namespace corvane
