#pragma once
// The sizes and address forms that depend on the file's format version.

#include <cstdint>

namespace corvane::rawfile {

constexpr std::uint32_t kOldestVersion = 57;
constexpr std::uint32_t kNewestVersion = 66;

struct FormatLayout {
    std::uint32_t version = 0;
    bool seqRowHasExtraStrings = false; // 15 more PStrings in the sequence row
    std::uint64_t rawFileInfoSize = 0;  // fixed part, before its six strings
    bool addresses64 = false;           // 64-bit controller table and run header block
    std::uint64_t scanIndexEntrySize = 0;
    std::uint64_t scanEventPreambleSize = 0;
    std::uint64_t reactionSize = 0;
    bool scanEventHasName = false;
    // Versions whose layouts were checked against real files. For the others
    // the sizes are inferred from their neighbours, so the reader also checks
    // the redundancies a wrong size would break (scan numbers in the index,
    // the event stream ending where the trailer records begin).
    bool verified = false;
};

// The layout of `version`, which must lie in kOldestVersion..kNewestVersion.
constexpr FormatLayout layoutForVersion(std::uint32_t version)
{
    FormatLayout layout;
    layout.version = version;
    layout.seqRowHasExtraStrings = version >= 60;
    layout.rawFileInfoSize = version < 64 ? 804 : version == 64 ? 1840 : 1856;
    layout.addresses64 = version >= 64;
    layout.scanIndexEntrySize = version < 64 ? 72 : version == 64 ? 80 : 88;
    layout.scanEventPreambleSize = version <= 61 ? 80
        : version == 62                          ? 120
        : version <= 64                          ? 128
                                                 : 136;
    layout.reactionSize = version <= 64 ? 32 : version == 65 ? 48 : 56;
    layout.scanEventHasName = version >= 65;
    layout.verified = version == 57 || version == 63 || version == 64 || version == 66;
    return layout;
}

} // namespace corvane::rawfile
