// Stands in for the packet decoders while the library is built without them:
// every packet type is unsupported, which the tests treat as "mass lists not
// available yet".

#include "rawfile/packets.h"

namespace corvane::rawfile {

void decodeMassList(ByteView, std::uint64_t, const PacketLocation& where,
                    const std::vector<double>&, std::vector<double>& massList)
{
    massList.clear();
    throw UnsupportedPacket("packet type " + std::to_string(where.packetType & 0xFFFF)
                            + " not supported (no packet decoder in this build)");
}

} // namespace corvane::rawfile
