#pragma once
// A .RAW file whose scan events hold a value the reader does not know: a
// copy of a real file with one preamble byte of some scans' own events
// changed, for the tests of what a conversion says of values it cannot
// write.

#include <cstdint>
#include <vector>

namespace corvane::test {

// Sets preamble byte `byte` of the first `count` per-scan scan events to
// `value` in the file's bytes. Throws std::runtime_error when the file has no
// per-scan events (its scans use the event templates) or fewer than `count`,
// or when the byte lies beyond the preamble.
void patchEventPreambles(std::vector<std::uint8_t>& bytes, std::uint64_t byte, std::uint8_t value,
                         std::uint64_t count);

} // namespace corvane::test
