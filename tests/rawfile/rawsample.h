#pragma once
// Sample .RAW files loaded into memory for tests that open, patch or damage
// their bytes.

#include "rawfile/byteview.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// The bytes of shared/data/raw/<fileName>; nullopt when it is missing.
std::optional<std::vector<std::uint8_t>> readSampleBytes(const std::string& fileName);

inline rawfile::ByteView viewOf(const std::vector<std::uint8_t>& bytes)
{
    return rawfile::ByteView(bytes.data(), bytes.size());
}

// Little-endian stores into a byte image, for patching a sample.
void storeU16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value);
void storeU32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value);
void storeI64(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::int64_t value);

} // namespace corvane::test
