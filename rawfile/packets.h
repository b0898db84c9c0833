#pragma once
// Decoding of one scan's data packet into the mass list the vendor library
// returns for a request without centroiding.

#include "rawfile/byteview.h"
#include "rawfile/scanvalues.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane::rawfile {

// The packet's type is one the reader cannot decode; the rest of the file
// stays readable.
class UnsupportedPacket : public FormatError {
public:
    using FormatError::FormatError;
};

// Where a scan's packet lies and how to read it, as the scan index gives it.
struct PacketLocation {
    std::uint32_t packetType = 0;   // the whole index word; its low 16 bits select the decoder
    std::uint32_t packetSize = 0;   // the index word at +20 (bytes, or descriptor records)
    std::uint64_t packetOffset = 0; // relative to the data address
};

// The instrument's values of each centroid of an FT scan's centroid stream
// beyond its m/z and intensity, index for index with the centroids
// returned (docs/raw-format-notes.md, section 6.3). An array stays empty
// where the packet holds no block for it.
struct CentroidDetails {
    // The noise block's noise and baseline, interpolated at the centroid's
    // mass.
    std::vector<float> noise;
    std::vector<float> baseline;
    // The resolution the instrument recorded for the centroid.
    std::vector<float> resolution;
    // The charge the instrument assigned (0: none).
    std::vector<std::int32_t> charge;

    void clear()
    {
        noise.clear();
        baseline.clear();
        resolution.clear();
        charge.clear();
    }
};

// How a scan's points are asked for: the treatment of the reference and
// exception data, and where to put each point's flags (peakflag bits, one
// per point, beside the points; not filled when null) and, for the
// centroid stream alone, each centroid's other values (not filled when
// null).
struct PointRequest {
    FlaggedPoints flagged = FlaggedPoints::Hidden;
    std::vector<std::uint8_t>* flags = nullptr;
    CentroidDetails* details = nullptr;
};

// Where the decoders take a packet's own bytes from: given the packet as a
// view of the file (its bounds already checked), the same bytes as a view
// that lies where it lies, a copy, say. Empty: the file's view itself.
// The TSQ packets' blocks, addressed from their descriptors, are always read
// through the file's view.
using PacketBytes = std::function<ByteView(ByteView packetInFile)>;

// Whether packets of the scan index's type word carry the instrument's
// centroid stream (the FT types 20 and 21).
bool carriesCentroidStream(std::uint32_t packetType) noexcept;

// Appends to `massList` the scan's points as interleaved doubles: m/z,
// intensity, m/z, intensity, ... (the list is cleared first, and so are
// the request's flags). `file` is the whole file, `dataAddress` the run
// header's data packets address, and `calibration` the mass calibration
// coefficients of the scan's own event. Throws UnsupportedPacket for a
// type it cannot decode and FormatError when the packet does not fit the
// file or its own sizes.
void decodeMassList(ByteView file, std::uint64_t dataAddress, const PacketLocation& where,
                    const std::vector<double>& calibration, std::vector<double>& massList,
                    const PointRequest& request = {}, const PacketBytes& packetBytes = {});

// The instrument's own centroid list of an FT scan (packet types 20 and 21)
// as interleaved m/z, intensity in stored order, reference and exception
// peaks left out unless the request includes them (`centroids` is cleared
// first, and so are the request's flags and details). Returns false,
// leaving them empty, for the packet types that carry none (ion trap and
// triple quadrupole). Throws as decodeMassList does, and UnknownLayout
// when details are asked for and the packet's expansion block has a layout
// the reader does not know.
bool decodeCentroidStream(ByteView file, std::uint64_t dataAddress, const PacketLocation& where,
                          std::vector<double>& centroids, const PointRequest& request = {},
                          const PacketBytes& packetBytes = {});

} // namespace corvane::rawfile
