#pragma once
// A scan's peaks as the text of its peaks line: read from the reader,
// centroided when the scan is profile data, encoded.

#include "platform/com.h"
#include "readerclient/rawreader.h"

#include <string>

namespace corvane {

// The encoded peak text of the scan: its points in the reader's order
// (a centroid scan) or the picked centroids (a profile scan), as base64 of
// big-endian float pairs; empty when there are none. Makes exactly two
// reader calls, IsProfileScanForScanNum and then GetMassListFromScanNum.
// Reader failures arrive as ReaderError, and so does a mass list that is not
// an array of 64-bit reals holding every point the reader counted.
std::string readEncodedPeaks(const RawReader& reader, LONG scanNumber);

} // namespace corvane
