#pragma once
// The leading structures of a .RAW file: the file header (magic, signature,
// format version), the sequence row and autosampler block that are skipped,
// and the controller table that leads to the mass spectrometer's run header.

#include "rawfile/byteview.h"
#include "rawfile/layout.h"

#include <cstdint>
#include <string>

namespace corvane::rawfile {

constexpr std::uint64_t kFileHeaderSize = 1356;

// Checks the magic number, the signature and the version. Throws NotRawFile,
// UnsupportedVersion or FormatError.
FormatLayout readFileHeader(ByteView file);

// The file's creation as .NET ticks (100 ns since 0001-01-01 UTC), as the
// vendor's library reports it, and the id of the user who created it.
struct FileCreation {
    std::int64_t ticks = 0;
    std::string creatorId;
};
FileCreation readFileCreation(ByteView file);

// Reads past the sequence row and the autosampler block that follow the file
// header; returns the address of the RawFileInfo block behind them.
std::uint64_t rawFileInfoAddress(ByteView file, const FormatLayout& layout);

// The address of the run header of the first controller of device type 0
// (the mass spectrometer). Throws IncompleteFile when the in-acquisition
// flag is set, NoMsController when there is no such controller, and
// FormatError when the controller table or the address does not fit.
std::uint64_t msRunHeaderAddress(ByteView file, std::uint64_t rawFileInfo,
                                 const FormatLayout& layout);

} // namespace corvane::rawfile
