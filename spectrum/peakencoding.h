#pragma once
// The text form of a scan's peaks: base64 of the list's bytes with every
// float big-endian, m/z before intensity, pair after pair.

#include "spectrum/peaklist.h"

#include <string>

namespace corvane {

// The encoded text of peaks: 4 * ceil(8n / 3) characters for n pairs, empty
// for an empty list. Reverses the byte order of peaks in place on the way, so
// the list is not usable afterwards.
std::string encodePeaks(PeakList& peaks);

} // namespace corvane
