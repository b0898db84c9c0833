#include "rawfile/sharedcalibration.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace corvane::rawfile {
namespace {

// Events whose coefficients are used at all hold at least four (FT-ICR 4,
// Orbitrap 5 or 7); the bucket is taken from the largest term, B (c[3]).
constexpr std::uint32_t kFewestUsedCoefficients = 4;
constexpr std::size_t kBucketTerm = 3;
// Beyond this a bucket number would not fit: such an event keeps its own.
constexpr double kLargestBucketedTerm = 1e15;

struct EventBytes {
    ByteView before; // from the preamble up to the coefficients
    ByteView after;  // from the coefficients to the event's end
    std::vector<double> coefficients;
};

EventBytes bytesOf(ByteView file, const ScanEventView& view)
{
    EventBytes bytes;
    bytes.before = file.sub(view.start, view.calibrationAt - view.start, "scan event");
    const std::uint64_t coefficientsEnd = view.calibrationAt + 8 * view.calibrationCount;
    bytes.after = file.sub(coefficientsEnd, view.end - coefficientsEnd, "scan event");
    bytes.coefficients = readCalibration(file, view);
    return bytes;
}

std::uint64_t hashOf(ByteView bytes, std::uint64_t hash)
{
    for (std::uint64_t k = 0; k < bytes.size(); ++k) {
        hash ^= bytes.readUnchecked<std::uint8_t>(k);
        hash *= 1099511628211ull; // FNV-1a
    }
    return hash;
}

bool sameBytes(ByteView a, ByteView b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

bool alike(const EventBytes& a, const EventBytes& b)
{
    if (a.coefficients.size() != b.coefficients.size() || !sameBytes(a.before, b.before)
        || !sameBytes(a.after, b.after))
        return false;
    for (std::size_t k = 0; k < a.coefficients.size(); ++k)
        if (!(std::fabs(a.coefficients[k] - b.coefficients[k]) < kCalibrationTolerance))
            return false;
    return true;
}

struct BucketKey {
    std::uint64_t hash;
    std::int64_t bucket;
    bool operator==(const BucketKey& other) const
    {
        return hash == other.hash && bucket == other.bucket;
    }
};

struct BucketHash {
    std::size_t operator()(const BucketKey& key) const
    {
        return static_cast<std::size_t>(key.hash ^ (static_cast<std::uint64_t>(key.bucket) * 31));
    }
};

} // namespace

std::vector<std::uint32_t> sharedCalibrationSources(ByteView file,
                                                    const std::vector<std::uint64_t>& starts,
                                                    const FormatLayout& layout)
{
    // Each event is compared with the kept events of its own bucket and the
    // two beside it, which hold every event within the tolerance of its B.
    std::unordered_map<BucketKey, std::vector<std::uint32_t>, BucketHash> kept;
    std::vector<EventBytes> keptBytes(starts.size());
    std::vector<std::uint32_t> sources;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const ScanEventView view = parseScanEvent(file, starts[i], layout);
        if (view.calibrationCount < kFewestUsedCoefficients)
            continue;
        EventBytes bytes = bytesOf(file, view);
        const double term = bytes.coefficients[kBucketTerm];
        if (!(std::fabs(term) < kLargestBucketedTerm))
            continue;
        const std::uint64_t hash =
            hashOf(bytes.after, hashOf(bytes.before, 14695981039346656037ull));
        const auto bucket = static_cast<std::int64_t>(std::floor(term / kCalibrationTolerance));
        std::optional<std::uint32_t> source;
        for (std::int64_t b = bucket - 1; b <= bucket + 1; ++b) {
            const auto found = kept.find({hash, b});
            if (found == kept.end())
                continue;
            for (const std::uint32_t candidate : found->second)
                if ((!source || candidate < *source) && alike(bytes, keptBytes[candidate]))
                    source = candidate;
        }
        if (!source) {
            kept[{hash, bucket}].push_back(static_cast<std::uint32_t>(i));
            keptBytes[i] = std::move(bytes);
            continue;
        }
        if (keptBytes[*source].coefficients == bytes.coefficients)
            continue; // the same values: nothing changes
        if (sources.empty()) {
            sources.resize(starts.size());
            for (std::size_t k = 0; k < sources.size(); ++k)
                sources[k] = static_cast<std::uint32_t>(k);
        }
        sources[i] = *source;
    }
    return sources;
}

} // namespace corvane::rawfile
