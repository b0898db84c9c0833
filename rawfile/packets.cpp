/*
 * Locates a scan's data packet from its index entry and hands it to the decoder for its type. The
 * type word's low 16 bits are checked first, then the offset is added to the data address with an
 * overflow check, and the bytes are cut from the file and passed through the caller's PacketBytes
 * hook when one is given. decodeMassList sends the two triple-quadrupole types to decodeTsqPacket
 * and every other known type to the segmented decoder with the event's calibration.
 * decodeCentroidStream decodes only the types carrying a centroid stream. Both clear their outputs
 * before any check, so a throw or a false return leaves those outputs empty.
 */
#include "rawfile/packets.h"

#include "rawfile/packetfamilies.h"

#include <limits>
#include <string>

namespace corvane::rawfile {

namespace {

// The decoder's packet type; the type is looked at first, since the other
// index fields mean something else, or nothing, for packet types this reader
// does not know.
unsigned knownPacketType(const PacketLocation& where)
{
    // The high 16 bits are ignored: for example, a word of 0x00010014 gives type 0x14, that is 20.
    const unsigned type = where.packetType & 0xFFFFu;
    const bool known = type == detail::kTsqProfile || type == detail::kTsqCentroid
        || (type >= detail::kLinearTrapCentroid && type <= detail::kFtProfile);
    if (!known)
        throw UnsupportedPacket("packet type " + std::to_string(type) + " not supported");
    return type;
}

std::uint64_t packetAddress(std::uint64_t dataAddress, const PacketLocation& where)
{
    // The check is written as a subtraction so that it cannot wrap itself: with dataAddress at the
    // maximum minus 10, an offset of 11 throws instead of giving address 0.
    if (where.packetOffset > std::numeric_limits<std::uint64_t>::max() - dataAddress)
        throw FormatError("scan data packet: offset " + std::to_string(where.packetOffset)
                          + " from the data address " + std::to_string(dataAddress)
                          + " lies outside the file");
    return dataAddress + where.packetOffset;
}

ByteView packetView(ByteView file, std::uint64_t address, std::uint64_t size,
                    const PacketBytes& packetBytes)
{
    // The bounds are checked against the file before the hook runs, so the hook only ever sees a
    // view that fits.
    const ByteView inFile = file.sub(address, size, "scan data packet");
    return packetBytes ? packetBytes(inFile) : inFile;
}

} // namespace

bool carriesCentroidStream(std::uint32_t packetType) noexcept
{
    const unsigned type = packetType & 0xFFFFu;
    return type == detail::kFtCentroid || type == detail::kFtProfile;
}

bool decodeCentroidStream(ByteView file, std::uint64_t dataAddress, const PacketLocation& where,
                          std::vector<double>& centroids, const PointRequest& request,
                          const PacketBytes& packetBytes)
{
    centroids.clear();
    if (request.flags)
        request.flags->clear();
    if (request.details)
        request.details->clear();
    // This call is made for its throw alone: an unknown type raises UnsupportedPacket rather than
    // returning false.
    knownPacketType(where);
    if (!carriesCentroidStream(where.packetType))
        return false;
    // The address is computed after the type check, so an unsupported type is reported as such and
    // not as an out-of-file offset.
    const std::uint64_t address = packetAddress(dataAddress, where);
    detail::decodeFtCentroids(packetView(file, address, where.packetSize, packetBytes), request,
                              centroids);
    return true;
}

void decodeMassList(ByteView file, std::uint64_t dataAddress, const PacketLocation& where,
                    const std::vector<double>& calibration, std::vector<double>& massList,
                    const PointRequest& request, const PacketBytes& packetBytes)
{
    massList.clear();
    if (request.flags)
        request.flags->clear();
    const unsigned type = knownPacketType(where);
    const std::uint64_t address = packetAddress(dataAddress, where);
    // The details belong to the centroid stream, not to the mass list.
    PointRequest points = request;
    // The copy leaves the caller's request untouched while keeping the mass list decoders from
    // filling any details.
    points.details = nullptr;

    // These types are given the file and the descriptor address rather than a view, because their
    // block lies before the descriptor. Here packetSize is taken as a record count, and
    // packetBytes is not applied.
    if (type == detail::kTsqProfile || type == detail::kTsqCentroid)
        detail::decodeTsqPacket(file, dataAddress, address, where.packetSize, type, points,
                                massList);
    else
        detail::decodeSegmentedPacket(packetView(file, address, where.packetSize, packetBytes),
                                      type, calibration, points, massList);
}

} // namespace corvane::rawfile
