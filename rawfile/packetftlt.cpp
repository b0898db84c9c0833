// Segmented packets of the ion trap (types 18, 19) and FT (types 20, 21)
// analysers: a 32-byte header of block sizes, the segment mass ranges, then
// the profile, centroid, per-peak feature word, expansion, noise and debug
// blocks in that order.

#include "rawfile/packetexceptions.h"
#include "rawfile/packetfamilies.h"
#include "rawfile/packets.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace corvane::rawfile::detail {
namespace {

constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kSegmentRangeSize = 8; // f32 low, f32 high
constexpr std::uint64_t kProfileSegmentHeader = 24;
constexpr std::uint32_t kFudgeBit = 0x80;      // chunks carry an f32 m/z correction
constexpr std::uint32_t kF64MassBit = 0x10000; // centroid masses stored as f64
constexpr std::uint32_t kCentroidIndexMask = 0x3FFFF;

// The bits of a per-peak feature word that are the library's peak flags
// (docs/raw-format-notes.md, section 6); bits 18 and 19 are set in no file.
struct FeatureBit {
    std::uint32_t bit;
    std::uint8_t flag;
};
constexpr FeatureBit kFeatureFlags[] = {
    {0x100000, peakflag::kException},
    {0x200000, peakflag::kReference},
    {0x400000, peakflag::kMerged},
    {0x800000, peakflag::kFragmented},
};

// The library surrounds every chunk with up to this many zero-intensity bins.
constexpr std::int64_t kPadding = 4;
// Bounds on the padding, to reserve the output once: a chunk adds at most P
// bins before it and 2P - 1 after it; a segment adds at most 2P - 1 bins
// before its first chunk and P after its last.
constexpr std::uint64_t kMaxPaddingPerChunk = 3 * kPadding - 1;
constexpr std::uint64_t kMaxPaddingPerSegment = 3 * kPadding - 1;

struct Layout {
    std::uint32_t segments = 0;
    std::uint32_t features = 0;
    ByteView profile;
    ByteView centroids;
    ByteView peakWords;
    ByteView expansion;
    ByteView noise;
};

std::string number(std::uint64_t value)
{
    return std::to_string(value);
}

Layout readLayout(ByteView packet)
{
    if (!packet.contains(0, kHeaderSize))
        throw FormatError("scan data packet header: the packet holds " + number(packet.size())
                          + " bytes, fewer than its 32-byte header");
    Layout layout;
    layout.segments = packet.u32(0);
    const std::uint64_t profileWords = packet.u32(4);
    const std::uint64_t centroidWords = packet.u32(8);
    layout.features = packet.u32(12);
    const std::uint64_t peakWordCount = packet.u32(16);
    const std::uint64_t expansionWords = packet.u32(20);
    const std::uint64_t noiseWords = packet.u32(24);
    const std::uint64_t debugWords = packet.u32(28);

    // Six 32-bit counts and a 32-bit segment count cannot overflow 64 bits.
    const std::uint64_t total = kHeaderSize + kSegmentRangeSize * layout.segments
        + 4
            * (profileWords + centroidWords + peakWordCount + expansionWords + noiseWords
               + debugWords);
    if (total != packet.size())
        throw FormatError("scan data packet sizes do not add up: its header and blocks take "
                          + number(total) + " bytes, the scan index gives "
                          + number(packet.size()));

    std::uint64_t offset = kHeaderSize + kSegmentRangeSize * layout.segments;
    layout.profile = packet.sub(offset, 4 * profileWords, "profile block");
    offset += 4 * profileWords;
    layout.centroids = packet.sub(offset, 4 * centroidWords, "centroid block");
    offset += 4 * centroidWords;
    layout.peakWords = packet.sub(offset, 4 * peakWordCount, "per-peak feature words");
    offset += 4 * peakWordCount;
    // The expansion and noise blocks give the centroid stream's other values;
    // the debug block after them is read by nothing, and the size check
    // above has accounted for it.
    layout.expansion = packet.sub(offset, 4 * expansionWords, "expansion block");
    offset += 4 * expansionWords;
    layout.noise = packet.sub(offset, 4 * noiseWords, "noise block");
    return layout;
}

// ---------------------------------------------------------------- centroids

// The centroid block, checked once: per segment a u32 peak count, then the
// peaks. An empty block (profile-only packets) holds no centroids.
class CentroidBlock {
public:
    CentroidBlock(const Layout& layout)
        : bytes_(layout.centroids),
          segments_(layout.segments),
          peakSize_((layout.features & kF64MassBit) ? 12 : 8),
          f64Masses_((layout.features & kF64MassBit) != 0)
    {
        if (bytes_.size() == 0)
            return;
        std::uint64_t cursor = 0;
        for (std::uint32_t segment = 0; segment < segments_; ++segment) {
            if (!bytes_.contains(cursor, 4))
                throw FormatError("centroid block: the peak count of segment " + number(segment)
                                  + " lies past the end of the block");
            const std::uint64_t peaks = bytes_.readUnchecked<std::uint32_t>(cursor);
            cursor += 4;
            if (!bytes_.contains(cursor, peaks * peakSize_))
                throw FormatError("centroid block: segment " + number(segment) + " holds "
                                  + number(peaks) + " peaks, more than the block's remaining "
                                  + number(bytes_.size() - cursor) + " bytes");
            cursor += peaks * peakSize_;
            count_ += peaks;
        }
        if (cursor != bytes_.size())
            throw FormatError("centroid block sizes do not add up: its segments take "
                              + number(cursor) + " of its " + number(bytes_.size()) + " bytes");
    }

    std::uint64_t count() const noexcept { return count_; }

    // Calls visit(index, mass, intensity) for every centroid in stored order.
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        if (bytes_.size() == 0)
            return;
        std::uint64_t cursor = 0;
        std::uint64_t index = 0;
        for (std::uint32_t segment = 0; segment < segments_; ++segment) {
            const std::uint64_t peaks = bytes_.readUnchecked<std::uint32_t>(cursor);
            cursor += 4;
            for (std::uint64_t i = 0; i < peaks; ++i, ++index, cursor += peakSize_) {
                const double mass = f64Masses_
                    ? bytes_.readUnchecked<double>(cursor)
                    : static_cast<double>(bytes_.readUnchecked<float>(cursor));
                const float intensity = bytes_.readUnchecked<float>(cursor + peakSize_ - 4);
                visit(index, mass, intensity);
            }
        }
    }

private:
    ByteView bytes_;
    std::uint32_t segments_;
    std::uint64_t peakSize_;
    bool f64Masses_;
    std::uint64_t count_ = 0;
};

std::uint8_t flagsOfWord(std::uint32_t word)
{
    std::uint8_t flags = 0;
    for (const FeatureBit& feature : kFeatureFlags)
        if (word & feature.bit)
            flags |= feature.flag;
    return flags;
}

// The peak flags the per-peak feature words give each centroid; empty when
// no word flags any.
std::vector<std::uint8_t> centroidFlags(ByteView peakWords, std::uint64_t centroidCount)
{
    std::vector<std::uint8_t> flags;
    const std::uint64_t wordCount = peakWords.size() / 4;
    for (std::uint64_t i = 0; i < wordCount; ++i) {
        const std::uint32_t word = peakWords.readUnchecked<std::uint32_t>(4 * i);
        const std::uint8_t wordFlags = flagsOfWord(word);
        if (wordFlags == 0)
            continue;
        const std::uint64_t centroid = word & kCentroidIndexMask;
        if (centroid >= centroidCount)
            throw FormatError("per-peak feature word " + number(i) + " marks centroid "
                              + number(centroid) + " as a flagged peak, but the packet holds "
                              + number(centroidCount) + " centroids");
        if (flags.empty())
            flags.assign(centroidCount, 0);
        flags[centroid] |= wordFlags;
    }
    return flags;
}

// ------------------------------------------------- the centroids' details

constexpr unsigned kChargeShift = 24;
constexpr std::uint64_t kNoiseTripletSize = 12; // f32 mass, f32 noise, f32 baseline

// The charge bits of the per-peak feature words, one per centroid (0 for a
// centroid without a word).
std::vector<std::int32_t> centroidCharges(ByteView peakWords, std::uint64_t centroidCount)
{
    std::vector<std::int32_t> charges(centroidCount, 0);
    const std::uint64_t wordCount = peakWords.size() / 4;
    for (std::uint64_t i = 0; i < wordCount; ++i) {
        const std::uint32_t word = peakWords.readUnchecked<std::uint32_t>(4 * i);
        const std::uint64_t centroid = word & kCentroidIndexMask;
        if (centroid >= centroidCount)
            throw FormatError("per-peak feature word " + number(i) + " belongs to centroid "
                              + number(centroid) + ", but the packet holds "
                              + number(centroidCount) + " centroids");
        charges[centroid] = static_cast<std::int32_t>(word >> kChargeShift);
    }
    return charges;
}

// The expansion block: a u32 1, then one f32 resolution per centroid. Empty
// where the packet has none; any other layout is not known.
class ResolutionBlock {
public:
    ResolutionBlock(ByteView block, std::uint64_t centroidCount) : block_(block)
    {
        if (block.size() == 0)
            return;
        if (block.size() != 4 * (centroidCount + 1) || block.readUnchecked<std::uint32_t>(0) != 1)
            throw UnknownLayout("expansion block of " + number(block.size() / 4)
                                + " words, leading word " + number(block.u32(0)) + ", for "
                                + number(centroidCount)
                                + " centroids: layout not known (1 and one word a centroid "
                                  "expected)");
    }
    bool empty() const noexcept { return block_.size() == 0; }
    float of(std::uint64_t centroid) const
    {
        return block_.readUnchecked<float>(4 + 4 * centroid);
    }

private:
    ByteView block_;
};

// The noise block: (mass, noise, baseline) triplets in ascending mass. A
// centroid's noise and baseline are the two values interpolated linearly
// at its mass between the triplets around it, in double arithmetic on the
// stored floats, and held at the first and last triplet's values outside
// the table; the result is narrowed to float. This is the library's value
// for every centroid of the fourteen files (docs/raw-format-notes.md 6.3).
class NoiseTable {
public:
    explicit NoiseTable(ByteView block)
    {
        if (block.size() % kNoiseTripletSize != 0)
            throw UnknownLayout("noise block of " + number(block.size() / 4)
                                + " words: not (mass, noise, baseline) triplets");
        const std::uint64_t count = block.size() / kNoiseTripletSize;
        mass_.reserve(count);
        noise_.reserve(count);
        baseline_.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            const double mass = block.readUnchecked<float>(kNoiseTripletSize * i);
            if (!mass_.empty() && !(mass > mass_.back()))
                throw UnknownLayout("noise block: mass " + number(i)
                                    + " does not ascend; interpolation not known");
            mass_.push_back(mass);
            noise_.push_back(block.readUnchecked<float>(kNoiseTripletSize * i + 4));
            baseline_.push_back(block.readUnchecked<float>(kNoiseTripletSize * i + 8));
        }
    }

    bool empty() const noexcept { return mass_.empty(); }

    // Noise and baseline at the mass.
    std::pair<float, float> at(double mass) const
    {
        const auto above = std::upper_bound(mass_.begin(), mass_.end(), mass);
        if (above == mass_.begin())
            return {static_cast<float>(noise_.front()), static_cast<float>(baseline_.front())};
        const std::size_t below = static_cast<std::size_t>(above - mass_.begin()) - 1;
        if (above == mass_.end() || mass == mass_[below])
            return {static_cast<float>(noise_[below]), static_cast<float>(baseline_[below])};
        return {interpolate(noise_, below, mass), interpolate(baseline_, below, mass)};
    }

private:
    // Written as the library evaluates it: slope first, then the offset
    // from the lower triplet.
    float interpolate(const std::vector<double>& values, std::size_t below, double mass) const
    {
        const double slope =
            (values[below + 1] - values[below]) / (mass_[below + 1] - mass_[below]);
        return static_cast<float>(slope * (mass - mass_[below]) + values[below]);
    }

    std::vector<double> mass_;
    std::vector<double> noise_;
    std::vector<double> baseline_;
};

// Fills `details` with the values of the centroids `visit` is then called
// for, one call per centroid kept.
class DetailsWriter {
public:
    DetailsWriter(const Layout& layout, std::uint64_t centroidCount, CentroidDetails& details)
        : charges_(centroidCharges(layout.peakWords, centroidCount)),
          resolutions_(layout.expansion, centroidCount),
          noise_(layout.noise),
          details_(details)
    {
        details.charge.reserve(centroidCount);
        if (!resolutions_.empty())
            details.resolution.reserve(centroidCount);
        if (!noise_.empty()) {
            details.noise.reserve(centroidCount);
            details.baseline.reserve(centroidCount);
        }
    }

    void add(std::uint64_t index, double mass)
    {
        details_.charge.push_back(charges_[index]);
        if (!resolutions_.empty())
            details_.resolution.push_back(resolutions_.of(index));
        if (!noise_.empty()) {
            const auto [noise, baseline] = noise_.at(mass);
            details_.noise.push_back(noise);
            details_.baseline.push_back(baseline);
        }
    }

private:
    std::vector<std::int32_t> charges_;
    ResolutionBlock resolutions_;
    NoiseTable noise_;
    CentroidDetails& details_;
};

bool hides(const PointRequest& request, std::uint8_t flags)
{
    return request.flagged == FlaggedPoints::Hidden && (flags & peakflag::kHiddenByDefault) != 0;
}

// `labelled`: whether the packet's per-peak words apply (FT packets).
void decodeCentroidPacket(const Layout& layout, bool labelled, const PointRequest& request,
                          std::vector<double>& massList)
{
    const CentroidBlock centroids(layout);
    const std::vector<std::uint8_t> flags =
        labelled ? centroidFlags(layout.peakWords, centroids.count()) : std::vector<std::uint8_t>();
    std::optional<DetailsWriter> details;
    if (labelled && request.details)
        details.emplace(layout, centroids.count(), *request.details);
    massList.reserve(2 * centroids.count());
    if (request.flags)
        request.flags->reserve(centroids.count());
    centroids.forEach([&](std::uint64_t index, double mass, float intensity) {
        const std::uint8_t peakFlags = flags.empty() ? 0 : flags[index];
        if (hides(request, peakFlags))
            return;
        massList.push_back(mass);
        massList.push_back(static_cast<double>(intensity));
        if (request.flags)
            request.flags->push_back(peakFlags);
        if (details)
            details->add(index, mass);
    });
}

// The centroids that hide the profile around them: the reference and
// exception peaks, with the flag each gives the points it covers.
ExceptionThresholds hidingPeaks(const Layout& layout)
{
    const CentroidBlock centroids(layout);
    const std::vector<std::uint8_t> flags = centroidFlags(layout.peakWords, centroids.count());
    if (flags.empty())
        return ExceptionThresholds();
    std::vector<ExceptionPeak> peaks;
    centroids.forEach([&](std::uint64_t index, double mass, float intensity) {
        const std::uint8_t hiding = flags[index] & peakflag::kHiddenByDefault;
        if (hiding)
            peaks.push_back({mass, intensity, hiding});
    });
    return ExceptionThresholds(peaks);
}

// ------------------------------------------------------------------ profile

// Abscissa of a profile bin. Each formula is evaluated exactly as written:
// algebraically equal forms differ from the library in the last bit.
struct LinearTrapAbscissa {
    // The first stored value belongs to first + step, not to first.
    double operator()(double first, double step, std::int64_t bin, double /*fudge*/) const
    {
        return first + static_cast<double>(bin + 1) * step;
    }
};

struct FtIcrCalibration {
    double a, b;
    double operator()(double f) const { return (a + b / f) / f; }
};

struct OrbitrapCalibration {
    double a, b, c;
    double operator()(double f) const
    {
        const double f2 = f * f;
        return a + b / f2 + c / (f2 * f2);
    }
};

struct MzAbscissaCalibration {
    double operator()(double f) const { return f; }
};

// FT bins are frequencies; the per-chunk correction is added last.
template <typename Calibration>
struct FtAbscissa {
    Calibration convert;
    double operator()(double first, double step, std::int64_t bin, double fudge) const
    {
        const double f = first + static_cast<double>(bin) * step;
        return convert(f) + fudge;
    }
};

struct Chunk {
    std::int64_t firstBin = 0;
    std::int64_t binCount = 0;
    double fudge = 0;
    std::uint64_t intensities = 0; // offset in the profile block
};

// Checks the profile block once (segment headers, chunk headers and their
// bins inside the block, chunks ascending and inside the segment's bins,
// the block consumed exactly) and bounds the number of points it yields.
std::uint64_t checkProfileBlock(ByteView block, std::uint32_t segments, bool fudge)
{
    const std::uint64_t chunkHeader = fudge ? 12 : 8;
    std::uint64_t cursor = 0;
    std::uint64_t points = 0;
    for (std::uint32_t segment = 0; segment < segments; ++segment) {
        if (!block.contains(cursor, kProfileSegmentHeader))
            throw FormatError("profile block: the header of segment " + number(segment)
                              + " lies past the end of the block");
        const std::uint64_t chunks = block.readUnchecked<std::uint32_t>(cursor + 16);
        const std::int64_t binCount = block.readUnchecked<std::uint32_t>(cursor + 20);
        cursor += kProfileSegmentHeader;
        if (chunks > (block.size() - cursor) / chunkHeader)
            throw FormatError("profile block: segment " + number(segment) + " claims "
                              + number(chunks)
                              + " chunks, more than the block's remaining bytes hold");
        std::int64_t end = 0;
        for (std::uint64_t k = 0; k < chunks; ++k) {
            if (!block.contains(cursor, chunkHeader))
                throw FormatError("profile block: the header of chunk " + number(k) + " of segment "
                                  + number(segment) + " lies past the end of the block");
            const std::int64_t firstBin = block.readUnchecked<std::uint32_t>(cursor);
            const std::uint64_t bins = block.readUnchecked<std::uint32_t>(cursor + 4);
            cursor += chunkHeader;
            if (firstBin < end)
                throw FormatError("profile block: chunk " + number(k) + " of segment "
                                  + number(segment) + " starts at bin " + std::to_string(firstBin)
                                  + ", before the end of the previous chunk (bin "
                                  + std::to_string(end) + ")");
            if (!block.contains(cursor, 4 * bins))
                throw FormatError("profile block: chunk " + number(k) + " of segment "
                                  + number(segment) + " holds " + number(bins)
                                  + " bins, past the end of the block");
            cursor += 4 * bins;
            end = firstBin + static_cast<std::int64_t>(bins);
            points += bins + kMaxPaddingPerChunk;
        }
        if (end > binCount)
            throw FormatError("profile block: the chunks of segment " + number(segment)
                              + " run to bin " + std::to_string(end) + ", past its "
                              + std::to_string(binCount) + " bins");
        if (chunks > 0)
            points += kMaxPaddingPerSegment;
    }
    if (cursor != block.size())
        throw FormatError("profile block sizes do not add up: its segments take " + number(cursor)
                          + " of its " + number(block.size()) + " bytes");
    return points;
}

// Emits the points of one segment, keeping them strictly ascending in m/z:
// a position not above its predecessor (neighbouring chunks whose fudge
// values differ by more than a bin) is reported just above it instead.
template <typename Abscissa>
class SegmentWriter {
public:
    SegmentWriter(const Abscissa& abscissa, double first, double step, std::vector<double>& out,
                  std::vector<std::uint8_t>* flags)
        : abscissa_(abscissa), first_(first), step_(step), out_(out), flags_(flags)
    {
    }

    double position(std::int64_t bin, double fudge) const
    {
        return abscissa_(first_, step_, bin, fudge);
    }

    void point(double mz, double intensity, std::uint8_t flags = 0)
    {
        if (mz <= previous_)
            mz = previous_ + 1e-5;
        previous_ = mz;
        out_.push_back(mz);
        out_.push_back(intensity);
        if (flags_)
            flags_->push_back(flags);
    }

    // Zero-intensity bins from..to, ends included; empty when to < from.
    void zeros(std::int64_t from, std::int64_t to, double fudge)
    {
        for (std::int64_t bin = from; bin <= to; ++bin)
            point(position(bin, fudge), 0.0);
    }

private:
    const Abscissa& abscissa_;
    double first_;
    double step_;
    std::vector<double>& out_;
    std::vector<std::uint8_t>* flags_;
    double previous_ = -std::numeric_limits<double>::infinity();
};

Chunk readChunk(ByteView block, std::uint64_t at, bool fudge)
{
    Chunk chunk;
    chunk.firstBin = block.readUnchecked<std::uint32_t>(at);
    chunk.binCount = block.readUnchecked<std::uint32_t>(at + 4);
    chunk.fudge = fudge ? static_cast<double>(block.readUnchecked<float>(at + 8)) : 0.0;
    chunk.intensities = at + (fudge ? 12 : 8);
    return chunk;
}

std::uint64_t endOf(const Chunk& chunk)
{
    return chunk.intensities + 4 * static_cast<std::uint64_t>(chunk.binCount);
}

// A chunk's bins; those at or below the first hiding centroid in its span
// take that centroid's flag, and read as 0 where the request hides them.
template <typename Abscissa>
void writeChunk(SegmentWriter<Abscissa>& writer, ByteView block, const Chunk& chunk,
                ExceptionThresholds& hiding, const PointRequest& request)
{
    if (chunk.binCount == 0)
        return;
    std::optional<ExceptionPeak> threshold;
    if (!hiding.empty()) {
        const double a = writer.position(chunk.firstBin, chunk.fudge);
        const double b = writer.position(chunk.firstBin + chunk.binCount - 1, chunk.fudge);
        threshold = a < b ? hiding.takeFirstWithin(a, b) : hiding.takeFirstWithin(b, a);
    }
    const bool zero = request.flagged == FlaggedPoints::Hidden;
    for (std::int64_t j = 0; j < chunk.binCount; ++j) {
        float intensity =
            block.readUnchecked<float>(chunk.intensities + 4 * static_cast<std::uint64_t>(j));
        std::uint8_t flags = 0;
        if (threshold && intensity <= threshold->intensity) {
            flags = threshold->flag;
            if (zero)
                intensity = 0.0f;
        }
        writer.point(writer.position(chunk.firstBin + j, chunk.fudge),
                     static_cast<double>(intensity), flags);
    }
}

// One segment of an already checked profile block, starting at `cursor`;
// returns the offset just past it. Around the stored chunks the library
// reports zero-intensity bins: up to P before and after each chunk (all of
// a gap shorter than 2P), bins 1.. before the first chunk and up to bin NB
// after the last. Trailing zeros take the next chunk's fudge.
template <typename Abscissa>
std::uint64_t writeSegment(ByteView block, std::uint64_t cursor, bool fudge,
                           const Abscissa& abscissa, ExceptionThresholds& hiding,
                           const PointRequest& request, std::vector<double>& out)
{
    const double first = block.readUnchecked<double>(cursor);
    const double step = block.readUnchecked<double>(cursor + 8);
    const std::uint32_t chunks = block.readUnchecked<std::uint32_t>(cursor + 16);
    const std::int64_t binCount = block.readUnchecked<std::uint32_t>(cursor + 20);
    cursor += kProfileSegmentHeader;
    if (chunks == 0)
        return cursor;

    SegmentWriter<Abscissa> writer(abscissa, first, step, out, request.flags);
    Chunk chunk = readChunk(block, cursor, fudge);
    bool padFront;
    if (chunk.firstBin - 1 < 2 * kPadding) {
        writer.zeros(1, chunk.firstBin - 1, chunk.fudge);
        padFront = false;
    } else {
        writer.zeros(1, kPadding, chunk.fudge);
        padFront = true;
    }
    for (std::uint32_t k = 0; k < chunks; ++k) {
        if (padFront)
            writer.zeros(chunk.firstBin - kPadding, chunk.firstBin - 1, chunk.fudge);
        writeChunk(writer, block, chunk, hiding, request);

        const bool last = k + 1 == chunks;
        const Chunk next = last ? Chunk() : readChunk(block, endOf(chunk), fudge);
        const std::int64_t end = chunk.firstBin + chunk.binCount;
        const std::int64_t nextBin = last ? binCount : next.firstBin;
        const double trailingFudge = last ? chunk.fudge : next.fudge;
        if (nextBin - end < 2 * kPadding) {
            writer.zeros(end, nextBin - 1, trailingFudge);
            padFront = false;
        } else {
            writer.zeros(end, end + kPadding - 1, trailingFudge);
            padFront = true;
        }
        if (!last)
            chunk = next;
    }
    if (padFront)
        writer.zeros(binCount - kPadding + 1, binCount, chunk.fudge);
    return endOf(chunk);
}

template <typename Abscissa>
void writeProfile(const Layout& layout, const Abscissa& abscissa, ExceptionThresholds& hiding,
                  const PointRequest& request, std::uint64_t pointBound,
                  std::vector<double>& massList)
{
    const bool fudge = (layout.features & kFudgeBit) != 0;
    massList.reserve(2 * pointBound);
    if (request.flags)
        request.flags->reserve(pointBound);
    std::uint64_t cursor = 0;
    for (std::uint32_t segment = 0; segment < layout.segments; ++segment)
        cursor = writeSegment(layout.profile, cursor, fudge, abscissa, hiding, request, massList);
}

void decodeProfilePacket(const Layout& layout, unsigned type,
                         const std::vector<double>& calibration, const PointRequest& request,
                         std::vector<double>& massList)
{
    const bool fudge = (layout.features & kFudgeBit) != 0;
    if (type == kLinearTrapProfile && fudge)
        throw UnsupportedPacket(
            "ion trap profile packet with per-chunk m/z corrections not supported");
    if (type == kFtProfile && calibration.size() != 0 && calibration.size() != 4
        && calibration.size() != 5 && calibration.size() != 7)
        throw UnsupportedPacket(
            "FT profile packet with " + number(calibration.size())
            + " mass calibration coefficients not supported (4, 5, 7 or none expected)");

    // An empty profile block yields no points (and has no segment headers).
    const std::uint64_t pointBound =
        layout.profile.size() == 0 ? 0 : checkProfileBlock(layout.profile, layout.segments, fudge);
    ExceptionThresholds hiding = hidingPeaks(layout);
    if (pointBound == 0)
        return;

    if (type == kLinearTrapProfile)
        return writeProfile(layout, LinearTrapAbscissa{}, hiding, request, pointBound, massList);
    switch (calibration.size()) {
    case 4: // FT-ICR
        return writeProfile(layout, FtAbscissa<FtIcrCalibration>{{calibration[2], calibration[3]}},
                            hiding, request, pointBound, massList);
    case 5: // Orbitrap, five-term form (c[0], I, A, B, C)
    case 7: // Orbitrap
        return writeProfile(
            layout,
            FtAbscissa<OrbitrapCalibration>{{calibration[2], calibration[3], calibration[4]}},
            hiding, request, pointBound, massList);
    default: // no calibration: the abscissa is already m/z
        return writeProfile(layout, FtAbscissa<MzAbscissaCalibration>{}, hiding, request,
                            pointBound, massList);
    }
}

} // namespace

void decodeSegmentedPacket(ByteView packet, unsigned type, const std::vector<double>& calibration,
                           const PointRequest& request, std::vector<double>& massList)
{
    const Layout layout = readLayout(packet);
    switch (type) {
    // Ion trap centroids carry no per-peak labels: every peak is reported,
    // unflagged.
    case kLinearTrapCentroid: return decodeCentroidPacket(layout, false, request, massList);
    case kFtCentroid: return decodeCentroidPacket(layout, true, request, massList);
    default: return decodeProfilePacket(layout, type, calibration, request, massList);
    }
}

void decodeFtCentroids(ByteView packet, const PointRequest& request, std::vector<double>& centroids)
{
    decodeCentroidPacket(readLayout(packet), true, request, centroids);
}

} // namespace corvane::rawfile::detail
