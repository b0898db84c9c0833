#pragma once
// Sample .RAW files loaded into memory for tests that open, patch or damage
// their bytes.

#include "rawfile/byteview.h"
#include "rawfile/layout.h"
#include "rawfile/runheader.h"

#include <cstdint>
#include <filesystem>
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

// Where the structures of an intact sample lie, for patching them.
struct Landmarks {
    rawfile::FormatLayout layout;
    std::uint64_t rawFileInfo = 0;
    std::uint64_t runHeader = 0;
    rawfile::RunHeader run;

    std::uint64_t controllerEntry(int k) const;
    std::uint64_t indexEntry(std::int32_t scan) const;
};

Landmarks landmarksOf(const std::vector<std::uint8_t>& bytes);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to a file of that name in the directory; returns its path.
    std::filesystem::path write(const std::string& name,
                                const std::vector<std::uint8_t>& bytes) const;

private:
    std::filesystem::path path_;
};

} // namespace corvane::test
