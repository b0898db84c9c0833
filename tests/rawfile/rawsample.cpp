/*
 * Loads sample files into memory and writes values into the image at given offsets, after a bounds
 * check that throws rather than writing outside it. Landmarks come from opening an intact copy:
 * its layout, the raw-file-info and run-header addresses and the run header itself. The controller
 * and scan index entry addresses are computed from these. TempDir creates a uniquely numbered
 * directory and removes it, with its contents, when destroyed.
 */
#include "tests/rawfile/rawsample.h"

#include "rawfile/fileheader.h"
#include "rawfile/rawfile.h"
#include "tests/support/oracle.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace corvane::test {
namespace {

template <typename T>
void store(std::vector<std::uint8_t>& bytes, std::uint64_t offset, T value)
{
    // Ordered so that nothing overflows: the offset is checked first, then the size is compared by
    // subtraction. A 4-byte store at offset 98 of 100 bytes finds 4 > 2 and throws.
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("patch outside the sample");
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

} // namespace

std::optional<std::vector<std::uint8_t>> readSampleBytes(const std::string& fileName)
{
    std::ifstream in(rawSamplePath(fileName), std::ios::binary);
    // A missing or unreadable file gives nullopt, which the tests turn into a skip.
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

void storeU16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value)
{
    store(bytes, offset, value);
}

void storeU32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value)
{
    store(bytes, offset, value);
}

void storeI64(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::int64_t value)
{
    store(bytes, offset, value);
}

std::uint64_t Landmarks::controllerEntry(int k) const
{
    const auto entry = static_cast<std::uint64_t>(k);
    // Entries are 16 bytes apart from offset 816 in the 64-bit layout, and 12 bytes apart from
    // offset 36 otherwise. Entry 1 is thus 832 or 48 bytes past the raw-file info.
    return rawFileInfo + (layout.addresses64 ? 816 + 16 * entry : 36 + 12 * entry);
}

std::uint64_t Landmarks::indexEntry(std::int32_t scan) const
{
    // Scan numbers count from firstScan, so the first scan's entry lies at the index address
    // itself.
    return run.scanIndexAddress
        + static_cast<std::uint64_t>(scan - run.firstScan) * layout.scanIndexEntrySize;
}

Landmarks landmarksOf(const std::vector<std::uint8_t>& bytes)
{
    const rawfile::ByteView view = viewOf(bytes);
    // Opening throws for bytes that do not parse, so landmarks exist only for intact samples.
    const rawfile::RawFile file = rawfile::RawFile::fromBytes(view);
    Landmarks at;
    at.layout = rawfile::layoutForVersion(file.formatVersion());
    at.rawFileInfo = rawfile::rawFileInfoAddress(view, at.layout);
    at.runHeader = file.runHeaderAddress();
    at.run = file.runHeader();
    return at;
}

TempDir::TempDir()
{
    namespace fs = std::filesystem;
    const auto base = fs::temp_directory_path();
    // create_directory returns false when the name already exists, so the loop moves to the next
    // number. On other errors it throws.
    for (int attempt = 0;; ++attempt) {
        path_ = base
            / ("corvane-rawfile-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        if (fs::create_directory(path_))
            break;
    }
}

TempDir::~TempDir()
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Restores the owner's rights first, so a test that removed them cannot block the removal.
    // Both calls report into ignored rather than throwing from the destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& name,
                                     const std::vector<std::uint8_t>& bytes) const
{
    const auto file = path_ / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed too, so this single check covers both opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

} // namespace corvane::test
