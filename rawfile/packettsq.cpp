// Triple-quadrupole packets (types 16 and 24). They have no packet header:
// the scan index points at a descriptor of 28-byte records, one per segment
// plus a final one, and the data block those records describe lies before
// the descriptor in the file.

#include "rawfile/packetfamilies.h"

#include <limits>
#include <string>

namespace corvane::rawfile::detail {
namespace {

constexpr std::uint64_t kRecordSize = 28;
constexpr std::uint64_t kRecordLow = 4;   // f32 segment low mass
constexpr std::uint64_t kRecordStep = 12; // f64 mass step (profile only)
constexpr std::uint64_t kRecordWord = 20; // u32, meaning depends on the record
constexpr std::uint64_t kPeakSize = 8;    // f32 mass, f32 intensity
constexpr std::uint64_t kFlagSize = 1;    // one flag byte per peak, after all peaks

std::string describeRange(std::uint64_t address, std::uint64_t size)
{
    return "address " + std::to_string(address) + ", " + std::to_string(size) + " bytes";
}

// Type 24: L/8 peaks, then one flag byte per peak, which holds the
// library's peak flags as they are. A peak flagged as reference or
// exception data is left out unless the request includes it, as in the
// other centroid packets (no file shows such a flag here).
void decodeCentroids(ByteView block, std::uint64_t peakCount, const PointRequest& request,
                     std::vector<double>& massList)
{
    massList.reserve(2 * peakCount);
    if (request.flags)
        request.flags->reserve(peakCount);
    const std::uint64_t flagsAt = peakCount * kPeakSize;
    for (std::uint64_t i = 0; i < peakCount; ++i) {
        const std::uint8_t flags = block.readUnchecked<std::uint8_t>(flagsAt + i * kFlagSize);
        if (request.flagged == FlaggedPoints::Hidden && (flags & peakflag::kHiddenByDefault))
            continue;
        massList.push_back(static_cast<double>(block.readUnchecked<float>(i * kPeakSize)));
        massList.push_back(static_cast<double>(block.readUnchecked<float>(i * kPeakSize + 4)));
        if (request.flags)
            request.flags->push_back(flags);
    }
}

// Segment k of a type-16 block holds f32 intensities from its start word
// (0 for the first segment) to the next segment's start (L for the last);
// point j lies at low_k + j * step_k.
// The packet carries no flags: every point's are 0.
void decodeProfile(ByteView descriptor, std::uint32_t segments, ByteView block,
                   const PointRequest& request, std::vector<double>& massList)
{
    const auto startOf = [&](std::uint32_t k) -> std::uint64_t {
        if (k == 0)
            return 0;
        return descriptor.readUnchecked<std::uint32_t>(k * kRecordSize + kRecordWord);
    };
    // The final record's word is L, the end of the last segment, so
    // startOf(segments) is that end.
    for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint64_t begin = startOf(k);
        const std::uint64_t end = startOf(k + 1);
        if (end < begin || (end - begin) % 4 != 0 || end > block.size())
            throw FormatError("triple-quadrupole profile: segment " + std::to_string(k)
                              + " spans block bytes " + std::to_string(begin) + " to "
                              + std::to_string(end) + ", not whole f32 values in ascending order"
                              + " inside its " + std::to_string(block.size()) + "-byte block");
    }

    massList.reserve(2 * (block.size() / 4));
    for (std::uint32_t k = 0; k < segments; ++k) {
        const std::uint64_t record = k * kRecordSize;
        const double low =
            static_cast<double>(descriptor.readUnchecked<float>(record + kRecordLow));
        const double step = descriptor.readUnchecked<double>(record + kRecordStep);
        const std::uint64_t begin = startOf(k);
        const std::uint64_t count = (startOf(k + 1) - begin) / 4;
        for (std::uint64_t j = 0; j < count; ++j) {
            massList.push_back(low + static_cast<double>(j) * step);
            massList.push_back(static_cast<double>(block.readUnchecked<float>(begin + 4 * j)));
        }
    }
    if (request.flags)
        request.flags->assign(massList.size() / 2, 0);
}

} // namespace

void decodeTsqPacket(ByteView file, std::uint64_t dataAddress, std::uint64_t descriptorAddress,
                     std::uint32_t recordCount, unsigned type, const PointRequest& request,
                     std::vector<double>& massList)
{
    if (recordCount < 2)
        throw FormatError("triple-quadrupole packet descriptor: " + std::to_string(recordCount)
                          + " records, at least 2 expected (one segment and the final record)");
    const ByteView descriptor = file.sub(descriptorAddress, kRecordSize * recordCount,
                                         "triple-quadrupole packet descriptor");
    const std::uint32_t segments = recordCount - 1;

    const std::uint64_t blockOffset = descriptor.u32(kRecordWord);
    const std::uint64_t firstPartLength = descriptor.u32(segments * kRecordSize + kRecordWord);

    std::uint64_t blockSize = firstPartLength;
    if (type == kTsqCentroid) {
        if (firstPartLength % kPeakSize != 0)
            throw FormatError("triple-quadrupole centroid packet: peak data of "
                              + std::to_string(firstPartLength)
                              + " bytes is not a whole number of 8-byte peaks");
        blockSize = firstPartLength / kPeakSize * (kPeakSize + kFlagSize);
    }

    // The block must end at or before its descriptor (it ends exactly there
    // in every file seen).
    const bool addressOverflows =
        blockOffset > std::numeric_limits<std::uint64_t>::max() - dataAddress;
    const std::uint64_t blockAddress = addressOverflows ? 0 : dataAddress + blockOffset;
    if (addressOverflows || blockAddress > descriptorAddress
        || blockSize > descriptorAddress - blockAddress)
        throw FormatError("triple-quadrupole data block (offset " + std::to_string(blockOffset)
                          + " from the data address, " + std::to_string(blockSize)
                          + " bytes) does not end before its descriptor at "
                          + describeRange(descriptorAddress, kRecordSize * recordCount));
    const ByteView block = file.sub(blockAddress, blockSize, "triple-quadrupole data block");

    if (type == kTsqCentroid)
        decodeCentroids(block, firstPartLength / kPeakSize, request, massList);
    else
        decodeProfile(descriptor, segments, block, request, massList);
}

} // namespace corvane::rawfile::detail
