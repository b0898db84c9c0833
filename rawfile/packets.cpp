#include "rawfile/packets.h"

#include "rawfile/packetfamilies.h"

#include <limits>
#include <string>

namespace corvane::rawfile {

void decodeMassList(ByteView file, std::uint64_t dataAddress, const PacketLocation& where,
                    const std::vector<double>& calibration, std::vector<double>& massList)
{
    massList.clear();

    // The type is looked at first: the other index fields mean something
    // else, or nothing, for packet types this reader does not know.
    const unsigned type = where.packetType & 0xFFFFu;
    const bool known = type == detail::kTsqProfile || type == detail::kTsqCentroid
                       || (type >= detail::kLinearTrapCentroid && type <= detail::kFtProfile);
    if (!known)
        throw UnsupportedPacket("packet type " + std::to_string(type) + " not supported");

    if (where.packetOffset > std::numeric_limits<std::uint64_t>::max() - dataAddress)
        throw FormatError("scan data packet: offset " + std::to_string(where.packetOffset)
                          + " from the data address " + std::to_string(dataAddress)
                          + " lies outside the file");
    const std::uint64_t address = dataAddress + where.packetOffset;

    if (type == detail::kTsqProfile || type == detail::kTsqCentroid)
        detail::decodeTsqPacket(file, dataAddress, address, where.packetSize, type, massList);
    else
        detail::decodeSegmentedPacket(file.sub(address, where.packetSize, "scan data packet"), type,
                                      calibration, massList);
}

} // namespace corvane::rawfile
