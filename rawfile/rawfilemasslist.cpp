// The mass list is the one per-scan value that needs the packet decoder; it
// lives apart so that the structure parser builds and links without it.

#include "rawfile/rawfile.h"

#include <string>

namespace corvane::rawfile {

void RawFile::massList(std::int32_t scan, std::vector<double>& out) const
{
    out.clear();
    const PacketLocation where = packetLocation(scan);
    const std::vector<double> coefficients = calibration(scan);
    if (run_.dataAddress > file_.size())
        throw FormatError("scan " + std::to_string(scan)
                          + ": the data packets address lies outside the file");
    try {
        decodeMassList(file_, run_.dataAddress, where, coefficients, out);
    } catch (const UnsupportedPacket& error) {
        out.clear();
        throw UnsupportedPacket("scan " + std::to_string(scan) + ": " + error.what());
    } catch (const FormatError& error) {
        out.clear();
        throw FormatError("scan " + std::to_string(scan) + ": " + error.what());
    }
}

} // namespace corvane::rawfile
