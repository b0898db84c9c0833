#pragma once
// SHA-1 (RFC 3174), for the checksums that mzML and mzXML carry: of the
// source .RAW file and of the document itself. Not for anything where
// collisions matter. The digest is OpenSSL's libcrypto's, which uses the
// processor's SHA extensions where it has them (as fast as Corvane's own
// kernels were, see docs/architecture.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// OpenSSL's digest context (EVP_MD_CTX), kept out of this header.
struct evp_md_ctx_st;

namespace corvane {

class Sha1 {
public:
    using Digest = std::array<std::uint8_t, 20>;

    // Throws std::runtime_error when libcrypto cannot start a digest.
    Sha1();

    void update(const void* data, std::size_t length);

    // The digest of everything given so far; the state is left as it was,
    // so more data may follow.
    Digest digest() const;
    // The digest as 40 lower-case hex digits.
    std::string hexDigest() const;

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const noexcept;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

std::string toHex(const Sha1::Digest& digest);

// The SHA-1 of the file at the UTF-8 path, in hex. Throws std::runtime_error
// naming the file when it cannot be read.
std::string sha1OfFile(const std::string& utf8Path);

} // namespace corvane
