/*
 * Wraps libcrypto's EVP digest interface for SHA-1: the constructor starts a context, update feeds
 * it, and digest finishes a copy so that the running state survives. Each libcrypto failure
 * becomes the same std::runtime_error, and sha1OfFile streams a file through one Sha1 in 64 KiB
 * reads.
 */
#include "standardoutput/sha1.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace corvane {
namespace {

[[noreturn]] void digestFailed()
{
    throw std::runtime_error("the SHA-1 digest failed (libcrypto)");
}

} // namespace

void Sha1::FreeContext::operator()(evp_md_ctx_st* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

Sha1::Sha1() : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha1(), nullptr) != 1)
        digestFailed();
}

void Sha1::update(const void* data, std::size_t length)
{
    // A zero length skips the call, so an empty block with a null pointer never reaches libcrypto.
    if (length > 0 && EVP_DigestUpdate(context_.get(), data, length) != 1)
        digestFailed();
}

Sha1::Digest Sha1::digest() const
{
    // Finishing a digest ends its context: finish a copy.
    const std::unique_ptr<evp_md_ctx_st, FreeContext> final(EVP_MD_CTX_new());
    Digest digest{};
    unsigned int length = 0;
    // The digest also fails when libcrypto reports a length other than the 20 bytes of a Digest.
    if (!final || EVP_MD_CTX_copy_ex(final.get(), context_.get()) != 1
        || EVP_DigestFinal_ex(final.get(), digest.data(), &length) != 1 || length != digest.size())
        digestFailed();
    return digest;
}

std::string Sha1::hexDigest() const
{
    return toHex(digest());
}

std::string toHex(const Sha1::Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // The high nibble comes first, so the byte 0xA7 gives "a7".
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
    // The last read is usually short: gcount still hands its bytes on, and the eof that the read
    // sets ends the loop.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha1.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // bad() tells a read error apart from the failbit that reaching the end also sets.
    if (in.bad())
        throw std::runtime_error("cannot read " + utf8Path + ": " + std::strerror(errno));
    return sha1.hexDigest();
}

} // namespace corvane
