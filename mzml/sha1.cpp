#include "mzml/sha1.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace {

constexpr std::uint32_t rotateLeft(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

void Sha1::processBlock(const std::uint8_t* block)
{
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
               std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
    for (int t = 16; t < 80; ++t)
        w[t] = rotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t temp = rotateLeft(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
}

void Sha1::update(const void* data, std::size_t length)
{
    auto bytes = static_cast<const std::uint8_t*>(data);
    totalLength_ += length;
    if (pendingLength_ > 0) {
        const std::size_t taken = std::min(length, pending_.size() - pendingLength_);
        std::memcpy(pending_.data() + pendingLength_, bytes, taken);
        pendingLength_ += taken;
        bytes += taken;
        length -= taken;
        if (pendingLength_ < pending_.size())
            return;
        processBlock(pending_.data());
        pendingLength_ = 0;
    }
    for (; length >= pending_.size(); bytes += pending_.size(), length -= pending_.size())
        processBlock(bytes);
    std::memcpy(pending_.data(), bytes, length);
    pendingLength_ = length;
}

Sha1::Digest Sha1::digest() const
{
    Sha1 final = *this;
    const std::uint64_t bitLength = totalLength_ * 8;
    const std::uint8_t one = 0x80;
    final.update(&one, 1);
    const std::uint8_t zero = 0;
    while (final.pendingLength_ != 56)
        final.update(&zero, 1);
    std::uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    final.update(lengthBytes, 8);

    Digest digest;
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(final.state_[i] >> (24 - 8 * j));
    return digest;
}

std::string Sha1::hexDigest() const { return toHex(digest()); }

std::string toHex(const Sha1::Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

std::string sha1OfFile(const std::string& utf8Path)
{
    std::ifstream in(std::filesystem::u8path(utf8Path), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + utf8Path + ": " + std::strerror(errno));
    Sha1 sha1;
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha1.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error("cannot read " + utf8Path + ": " + std::strerror(errno));
    return sha1.hexDigest();
}

} // namespace corvane
