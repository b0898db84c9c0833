#pragma once
// Damage to single fields of a .RAW file's image, placed by the reader's
// own account of where the structures lie (so the image must open before
// it is damaged): the kinds of damage that leave a file structurally whole
// but would make its values wrong. For the damage tables of the reader's
// tests, the fuzzer's seed corpus and the process tests' damaged samples.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::test {

using Bytes = std::vector<std::uint8_t>;

// Where the scan's trailer-extra value of this label lies. Throws
// std::runtime_error when the file has no such field.
std::uint64_t trailerFieldOffset(const Bytes& bytes, std::int32_t scan, const std::string& label);

// The run header's last scan number.
void setLastScan(Bytes& bytes, std::int32_t lastScan);
// The run header's trailer-extra address, moved by `by` bytes, in the form
// (32- or 64-bit) the file's layout reads.
void moveTrailerAddress(Bytes& bytes, std::int64_t by);
// The scan's trailer-extra value of this label, stored as its field's type
// stores it (the integer types and the reals).
void setTrailerValue(Bytes& bytes, std::int32_t scan, const std::string& label, double value);
// The file cut inside the last scan's trailer-extra value of this label, as
// a copy still being written leaves it: its high bytes and everything after
// them zeros. The value is made `value` first, so that the cut shows.
void cutInsideLastTrailerValue(Bytes& bytes, const std::string& label, double value);
// The scan's data packet overwritten with 0xFF bytes.
void overwritePacket(Bytes& bytes, std::int32_t scan);

struct FieldDamage {
    std::string name;
    std::function<void(Bytes&)> apply;
    bool incomplete; // refused as a copy still being written, else as damage
};

// One of each kind that fails the file at open, for an image of `scans`
// scans (at least 2) whose trailer has a charge state and a precursor m/z.
std::vector<FieldDamage> openTimeFieldDamages(std::int32_t firstScan, std::int32_t lastScan);

} // namespace corvane::test
