#pragma once
// SHA-1 (RFC 3174), for the checksums that mzML and mzXML carry: of the
// source .RAW file and of the document itself. Not for anything where
// collisions matter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

class Sha1 {
public:
    using Digest = std::array<std::uint8_t, 20>;

    void update(const void* data, std::size_t length);

    // The digest of everything given so far; the state is left as it was,
    // so more data may follow.
    Digest digest() const;
    // The digest as 40 lower-case hex digits.
    std::string hexDigest() const;

private:
    void processBlock(const std::uint8_t* block);

    std::array<std::uint32_t, 5> state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                        0xC3D2E1F0u};
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingLength_ = 0;
    std::uint64_t totalLength_ = 0;
};

std::string toHex(const Sha1::Digest& digest);

// The SHA-1 of the file at the UTF-8 path, in hex. Throws std::runtime_error
// naming the file when it cannot be read.
std::string sha1OfFile(const std::string& utf8Path);

} // namespace corvane
