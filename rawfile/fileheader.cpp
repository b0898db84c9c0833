/*
 * Validates the leading bytes of a .RAW file and walks from them to the mass spectrometer's run
 * header. readFileHeader checks the magic, the UTF-16 signature and the version, and turns the
 * version into a FormatLayout. That layout drives rawFileInfoAddress, which skips the
 * variable-length sequence row and autosampler block, and msRunHeaderAddress, which scans the
 * controller table in the file-information block. readFileCreation decodes the creation tag at
 * fixed offsets inside the header, and every failure is thrown as one of the reader's error types.
 */
#include "rawfile/fileheader.h"

#include "rawfile/cursor.h"
#include "rawfile/rawerrors.h"
#include "rawfile/runheader.h"
#include "rawfile/text.h"

#include <string>

namespace corvane::rawfile {
namespace {

constexpr std::uint16_t kMagic = 0xA101;
constexpr char kSignature[] = "Finnigan";
constexpr std::uint64_t kSignatureOffset = 2;
constexpr std::uint64_t kVersionOffset = 36;

// The "created" audit tag: a FILETIME, then two WChar[50] user texts; the
// library's creator id is the second (they differ in one sample).
constexpr std::uint64_t kCreatedTime = 40;
constexpr std::uint64_t kCreatedUserId = 98;
constexpr std::uint64_t kUserIdBytes = 50;
// FILETIME counts from 1601-01-01, .NET ticks from 0001-01-01.
constexpr std::int64_t kTicksAtFileTimeEpoch = 504911232000000000;
constexpr std::int64_t kLastTickOfYear9999 = 3155378975999999999;

constexpr std::uint64_t kInjectionDataSize = 64;
constexpr int kSeqRowStrings = 16;
constexpr int kSeqRowExtraStrings = 15;
constexpr std::uint64_t kAutosamplerFixedSize = 24;

constexpr std::uint64_t kInAcquisitionOffset = 20;
constexpr std::uint64_t kControllerCountOffset = 28;
// With all 64 entries, the 32-bit table ends at 36 + 64 × 12 = 804 and the 64-bit one at 816 + 64
// × 16 = 1840. These are the block sizes layoutForVersion gives for versions below 64 and for
// version 64.
constexpr std::int32_t kControllerTableEntries = 64;
constexpr std::uint64_t kControllerTable32Offset = 36;
constexpr std::uint64_t kControllerEntry32Size = 12;
constexpr std::uint64_t kControllerTable64Offset = 816;
constexpr std::uint64_t kControllerEntry64Size = 16;
constexpr std::int32_t kMassSpectrometerDevice = 0;

bool hasSignature(ByteView file)
{
    // "Finnigan" in UTF-16LE, and the text must end there (NUL padding).
    constexpr std::uint64_t units = sizeof kSignature - 1;
    // The 16-bit unit at byte 2 + 2k must equal the k-th ASCII byte of the signature, so the 8
    // units sit at bytes 2 to 16 and the terminating NUL at byte 18.
    for (std::uint64_t k = 0; k < units; ++k)
        if (file.u16(kSignatureOffset + 2 * k) != static_cast<std::uint8_t>(kSignature[k]))
            return false;
    return file.u16(kSignatureOffset + 2 * units) == 0;
}

} // namespace

FormatLayout readFileHeader(ByteView file)
{
    // Only bytes 0 to 39 are required at this point, enough for the magic, the signature and the
    // version. The whole 1356-byte header is checked only after the version is accepted, so a
    // short foreign file raises NotRawFile rather than FormatError.
    if (!file.contains(0, kVersionOffset + 4) || file.u16(0) != kMagic || !hasSignature(file))
        throw NotRawFile("not a Thermo .RAW file (no Finnigan file header)");
    const std::uint32_t version = file.u32(kVersionOffset);
    if (version < kOldestVersion || version > kNewestVersion)
        throw UnsupportedVersion("unsupported format version " + std::to_string(version));
    if (!file.contains(0, kFileHeaderSize))
        throw FormatError("the file header is cut short (file size " + std::to_string(file.size())
                          + ")");
    return layoutForVersion(version);
}

FileCreation readFileCreation(ByteView file)
{
    const std::uint64_t fileTime = file.u64(kCreatedTime);
    // The largest FILETIME accepted is 3155378975999999999 − 504911232000000000 =
    // 2650467743999999999, which keeps the tick sum within year 9999 and the cast to int64 below
    // non-negative.
    if (fileTime > static_cast<std::uint64_t>(kLastTickOfYear9999 - kTicksAtFileTimeEpoch))
        throw FormatError("the creation time (FILETIME " + std::to_string(fileTime)
                              + ") at byte 40 lies beyond the year 9999",
                          kCreatedTime);
    FileCreation creation;
    creation.ticks = static_cast<std::int64_t>(fileTime) + kTicksAtFileTimeEpoch;
    // The 50 bytes at 98 are 25 UTF-16 units of the second user text.
    creation.creatorId = utf16leToUtf8(file.sub(kCreatedUserId, kUserIdBytes, "creator id"), true);
    return creation;
}

std::uint64_t rawFileInfoAddress(ByteView file, const FormatLayout& layout)
{
    ByteCursor cursor(file, kFileHeaderSize);
    cursor.skip(kInjectionDataSize, "sequence row");
    // The skips follow the on-disk order, and each PString's length comes from the file, so the
    // RawFileInfo address can only be found by walking and not at a fixed offset.
    for (int k = 0; k < kSeqRowStrings; ++k)
        cursor.skipPString("sequence row text");
    cursor.skip(4, "sequence row");
    if (layout.seqRowHasExtraStrings)
        for (int k = 0; k < kSeqRowExtraStrings; ++k)
            cursor.skipPString("sequence row text");
    cursor.skip(kAutosamplerFixedSize, "autosampler block");
    cursor.skipPString("autosampler text");
    return cursor.position();
}

std::uint64_t msRunHeaderAddress(ByteView file, std::uint64_t rawFileInfo,
                                 const FormatLayout& layout)
{
    const ByteView info = file.sub(rawFileInfo, layout.rawFileInfoSize, "file information block");
    // The flag the vendor's library reports as "in acquisition": the file
    // is still being written, whatever it holds so far.
    if (info.i32(kInAcquisitionOffset) != 0)
        throw IncompleteFile("its header marks it as still being acquired");
    const std::int32_t count = info.i32(kControllerCountOffset);
    if (count < 0 || count > kControllerTableEntries)
        throw FormatError("the controller count (" + std::to_string(count) + ") is out of range");
    for (std::int32_t k = 0; k < count; ++k) {
        const auto entry = static_cast<std::uint64_t>(k);
        std::int32_t deviceType = 0;
        std::int64_t address = 0;
        if (layout.addresses64) {
            const std::uint64_t at = kControllerTable64Offset + entry * kControllerEntry64Size;
            deviceType = info.i32(at);
            address = info.i64(at + 8);
        } else {
            const std::uint64_t at = kControllerTable32Offset + entry * kControllerEntry32Size;
            deviceType = info.i32(at);
            // A u32 widened into the int64 is never negative, so only the 64-bit form can yield
            // the negative address rejected below.
            address = info.u32(at + 8);
        }
        // The first controller of type 0 is returned; any later one is not examined.
        if (deviceType != kMassSpectrometerDevice)
            continue;
        if (address < 0
            || !file.contains(static_cast<std::uint64_t>(address), runHeaderSize(layout)))
            throw FormatError("the run header of the MS controller lies outside the file (address "
                                  + std::to_string(address) + ")",
                              static_cast<std::uint64_t>(address));
        return static_cast<std::uint64_t>(address);
    }
    throw NoMsController("no MS controller in the file");
}

} // namespace corvane::rawfile
