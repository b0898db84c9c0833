#pragma once
// Hand-made scan data packets for the packet decoder tests: a little-endian
// byte writer and a builder of segmented (types 18-21) packets whose header
// sizes are computed from their content.

#include "rawfile/packets.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace corvane::rawfile::fixture {

class ByteWriter {
public:
    template <typename T>
    ByteWriter& put(T value)
    {
        // resize and copy rather than insert: GCC 12's optimiser sees an
        // overflow in the inlined insert of a short range that is not there.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &value, sizeof(T));
        return *this;
    }
    ByteWriter& u8(std::uint8_t value) { return put(value); }
    ByteWriter& u32(std::uint32_t value) { return put(value); }
    ByteWriter& f32(float value) { return put(value); }
    ByteWriter& f64(double value) { return put(value); }
    ByteWriter& zeros(std::size_t count)
    {
        bytes_.insert(bytes_.end(), count, 0);
        return *this;
    }
    ByteWriter& append(const std::vector<std::uint8_t>& more)
    {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Overwrites the u32 at `offset` (to damage a built packet).
inline void patchU32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

struct ProfileChunk {
    std::uint32_t firstBin = 0;
    float fudge = 0; // written only when the packet's fudge bit is set
    std::vector<float> intensities;
};

struct ProfileSegment {
    double first = 0;
    double step = 0;
    std::uint32_t binCount = 0;
    std::vector<ProfileChunk> chunks;
};

struct Centroid {
    double mass = 0; // written as f32 unless the f64 mass bit is set
    float intensity = 0;
};

inline constexpr std::uint32_t kFudgeBit = 0x80;
inline constexpr std::uint32_t kF64MassBit = 0x10000;
inline constexpr std::uint32_t kExceptionBit = 0x100000;

// Offsets of the header words, for damaging a packet.
inline constexpr std::size_t kSegmentCountWord = 0;
inline constexpr std::size_t kProfileWordsWord = 4;
inline constexpr std::size_t kCentroidWordsWord = 8;
inline constexpr std::size_t kPeakWordCountWord = 16;
inline constexpr std::size_t kHeaderAndOneRange = 40; // where the first block starts (G = 1)

struct SegmentedPacket {
    std::uint32_t segments = 1;
    std::uint32_t features = 0;
    std::vector<ProfileSegment> profile;          // empty: no profile block
    std::vector<std::vector<Centroid>> centroids; // per segment; empty: no centroid block
    std::vector<std::uint32_t> peakWords;
    std::uint32_t expansionWords = 0;
    std::uint32_t noiseWords = 0;
    std::uint32_t debugWords = 0;
    // Written in place of expansionWords / noiseWords zero words when not empty.
    std::vector<std::uint32_t> expansion;
    std::vector<float> noise; // (mass, noise, baseline) triplets

    std::vector<std::uint8_t> profileBlock() const
    {
        ByteWriter out;
        for (const ProfileSegment& segment : profile) {
            out.f64(segment.first).f64(segment.step);
            out.u32(static_cast<std::uint32_t>(segment.chunks.size())).u32(segment.binCount);
            for (const ProfileChunk& chunk : segment.chunks) {
                out.u32(chunk.firstBin).u32(static_cast<std::uint32_t>(chunk.intensities.size()));
                if (features & kFudgeBit)
                    out.f32(chunk.fudge);
                for (float value : chunk.intensities)
                    out.f32(value);
            }
        }
        return out.bytes();
    }

    std::vector<std::uint8_t> centroidBlock() const
    {
        ByteWriter out;
        for (const std::vector<Centroid>& segment : centroids) {
            out.u32(static_cast<std::uint32_t>(segment.size()));
            for (const Centroid& peak : segment) {
                if (features & kF64MassBit)
                    out.f64(peak.mass);
                else
                    out.f32(static_cast<float>(peak.mass));
                out.f32(peak.intensity);
            }
        }
        return out.bytes();
    }

    std::vector<std::uint8_t> build() const
    {
        const std::vector<std::uint8_t> profileBytes = profileBlock();
        const std::vector<std::uint8_t> centroidBytes = centroidBlock();
        ByteWriter out;
        out.u32(segments);
        out.u32(static_cast<std::uint32_t>(profileBytes.size() / 4));
        out.u32(static_cast<std::uint32_t>(centroidBytes.size() / 4));
        out.u32(features);
        out.u32(static_cast<std::uint32_t>(peakWords.size()));
        const auto expansionCount =
            expansion.empty() ? expansionWords : static_cast<std::uint32_t>(expansion.size());
        const auto noiseCount =
            noise.empty() ? noiseWords : static_cast<std::uint32_t>(noise.size());
        out.u32(expansionCount).u32(noiseCount).u32(debugWords);
        for (std::uint32_t i = 0; i < segments; ++i)
            out.f32(0).f32(0);
        out.append(profileBytes).append(centroidBytes);
        for (std::uint32_t word : peakWords)
            out.u32(word);
        if (expansion.empty())
            out.zeros(4 * std::size_t(expansionWords));
        for (std::uint32_t word : expansion)
            out.u32(word);
        if (noise.empty())
            out.zeros(4 * std::size_t(noiseWords));
        for (float value : noise)
            out.f32(value);
        out.zeros(4 * std::size_t(debugWords));
        return out.bytes();
    }
};

using Points = std::vector<std::pair<double, double>>;

inline Points toPoints(const std::vector<double>& massList)
{
    Points points;
    for (std::size_t i = 0; i + 1 < massList.size(); i += 2)
        points.emplace_back(massList[i], massList[i + 1]);
    return points;
}

// Decodes a packet that fills `bytes` from offset 0 (data address 0).
inline Points decodePacket(const std::vector<std::uint8_t>& bytes, std::uint32_t type,
                           const std::vector<double>& calibration = {})
{
    PacketLocation where;
    where.packetType = type;
    where.packetSize = static_cast<std::uint32_t>(bytes.size());
    std::vector<double> massList;
    decodeMassList(ByteView(bytes.data(), bytes.size()), 0, where, calibration, massList);
    return toPoints(massList);
}

} // namespace corvane::rawfile::fixture
