#include "tests/rawfile/rawsample.h"

#include "tests/support/oracle.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvane::test {
namespace {

template <typename T>
void store(std::vector<std::uint8_t>& bytes, std::uint64_t offset, T value)
{
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("patch outside the sample");
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

} // namespace

std::optional<std::vector<std::uint8_t>> readSampleBytes(const std::string& fileName)
{
    std::ifstream in(rawSamplePath(fileName), std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

} // namespace corvane::test
