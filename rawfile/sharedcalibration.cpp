#include "rawfile/sharedcalibration.h"

#include <cmath>
#include <cstring>
#include <optional>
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
    ByteView coefficients;
};

EventBytes bytesOf(ByteView file, const ScanEventView& view)
{
    EventBytes bytes;
    bytes.before = file.sub(view.start, view.calibrationAt - view.start, "scan event");
    bytes.coefficients = file.sub(view.calibrationAt, 8 * std::uint64_t{view.calibrationCount},
                                  "calibration coefficients");
    const std::uint64_t coefficientsEnd = view.calibrationAt + 8 * view.calibrationCount;
    bytes.after = file.sub(coefficientsEnd, view.end - coefficientsEnd, "scan event");
    return bytes;
}

double coefficient(const EventBytes& bytes, std::size_t k)
{
    return bytes.coefficients.readUnchecked<double>(8 * k);
}

// A hash of the bytes, eight at a time (FNV-1a's constants over words).
std::uint64_t hashOf(ByteView bytes, std::uint64_t hash)
{
    constexpr std::uint64_t kPrime = 1099511628211ull;
    const std::uint64_t words = bytes.size() / 8;
    for (std::uint64_t k = 0; k < words; ++k)
        hash = (hash ^ bytes.readUnchecked<std::uint64_t>(8 * k)) * kPrime;
    for (std::uint64_t k = 8 * words; k < bytes.size(); ++k)
        hash = (hash ^ bytes.readUnchecked<std::uint8_t>(k)) * kPrime;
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
    for (std::size_t k = 0; k < a.coefficients.size() / 8; ++k)
        if (!(std::fabs(coefficient(a, k) - coefficient(b, k)) < kCalibrationTolerance))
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

// Each event is compared with the kept events of its own bucket and the two
// beside it, which hold every event within the tolerance of its B.
struct CalibrationSharing::State {
    struct Kept {
        std::uint32_t index;
        EventBytes bytes;
    };
    // Per bucket, the kept events in scan order.
    std::unordered_map<BucketKey, std::vector<Kept>, BucketHash> kept;
    std::uint32_t next = 0;
    std::vector<std::uint32_t> sources;
};

CalibrationSharing::CalibrationSharing() : state_(std::make_unique<State>()) {}
CalibrationSharing::~CalibrationSharing() = default;

void CalibrationSharing::add(ByteView file, const ScanEventView& view)
{
    State& state = *state_;
    const std::uint32_t i = state.next++;
    if (view.calibrationCount < kFewestUsedCoefficients)
        return;
    const EventBytes bytes = bytesOf(file, view);
    const double term = coefficient(bytes, kBucketTerm);
    if (!(std::fabs(term) < kLargestBucketedTerm))
        return;
    const std::uint64_t hash = hashOf(bytes.after, hashOf(bytes.before, 14695981039346656037ull));
    const auto bucket = static_cast<std::int64_t>(std::floor(term / kCalibrationTolerance));
    const State::Kept* source = nullptr;
    for (std::int64_t b = bucket - 1; b <= bucket + 1; ++b) {
        const auto found = state.kept.find({hash, b});
        if (found == state.kept.end())
            continue;
        for (const State::Kept& candidate : found->second)
            if ((!source || candidate.index < source->index) && alike(bytes, candidate.bytes)) {
                source = &candidate;
                break; // the bucket's later ones come after it
            }
    }
    if (!source) {
        state.kept[{hash, bucket}].push_back({i, bytes});
        return;
    }
    if (sameBytes(source->bytes.coefficients, bytes.coefficients))
        return; // the same values: nothing changes
    if (state.sources.size() <= i) {
        const std::size_t from = state.sources.size();
        state.sources.resize(i + 1);
        for (std::size_t k = from; k < i; ++k)
            state.sources[k] = static_cast<std::uint32_t>(k);
    }
    state.sources[i] = source->index;
}

std::vector<std::uint32_t> CalibrationSharing::take()
{
    State& state = *state_;
    // Scans after the last shared one take their own.
    for (std::size_t k = state.sources.size(); !state.sources.empty() && k < state.next; ++k)
        state.sources.push_back(static_cast<std::uint32_t>(k));
    return std::move(state.sources);
}

} // namespace corvane::rawfile
