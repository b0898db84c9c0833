#pragma once
// The decoders of the two packet families behind decodeMassList: the
// segmented packets of the ion trap and FT analysers (types 18-21) and the
// descriptor-based packets of the triple quadrupoles (types 16 and 24).

#include "rawfile/byteview.h"
#include "rawfile/packets.h"

#include <cstdint>
#include <vector>

namespace corvane::rawfile::detail {

// Packet types as the scan index stores them in the low 16 bits.
inline constexpr unsigned kTsqProfile = 16;
inline constexpr unsigned kLinearTrapCentroid = 18;
inline constexpr unsigned kLinearTrapProfile = 19;
inline constexpr unsigned kFtCentroid = 20;
inline constexpr unsigned kFtProfile = 21;
inline constexpr unsigned kTsqCentroid = 24;

// Types 18-21. `packet` is exactly the bytes the scan index assigns to the
// packet (its size is checked against the packet's own header).
void decodeSegmentedPacket(ByteView packet, unsigned type, const std::vector<double>& calibration,
                           const PointRequest& request, std::vector<double>& massList);

// The instrument's centroids of an FT packet (type 20 or 21) as interleaved
// m/z, intensity, as the library's centroid stream gives them.
void decodeFtCentroids(ByteView packet, const PointRequest& request,
                       std::vector<double>& centroids);

// Types 16 and 24. The scan index points at a descriptor of `recordCount`
// 28-byte records at `descriptorAddress`; the data block it describes lies
// before it, at an offset from `dataAddress`.
void decodeTsqPacket(ByteView file, std::uint64_t dataAddress, std::uint64_t descriptorAddress,
                     std::uint32_t recordCount, unsigned type, const PointRequest& request,
                     std::vector<double>& massList);

} // namespace corvane::rawfile::detail
