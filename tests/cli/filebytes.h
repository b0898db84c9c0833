#pragma once
// Whole files as bytes, for the process tests' tools that write altered
// copies of a .RAW file.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::test {

inline std::vector<std::uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream input(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)),
                                    std::istreambuf_iterator<char>());
    if (!input.eof() && !input)
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

inline void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    output.close();
    if (!output)
        throw std::runtime_error("cannot write " + path);
}

} // namespace corvane::test
