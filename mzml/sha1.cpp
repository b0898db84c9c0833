/*
 * Computes SHA-1 over bytes that arrive in pieces. update gathers them into 64-byte blocks and
 * passes whole blocks to processBlocks, which runs the portable rounds or, on x86 builds with GCC
 * or Clang, the SHA-extension kernel, as kernel_ selects. digest pads a copy of the object, so
 * hashing can go on after it. isSupported and fastestSha1Kernel ask the CPU at run time which
 * kernel it can run, and sha1OfFile streams a file through one Sha1 in 64 KiB reads.
 */
#include "mzml/sha1.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// Defined only for x86 targets built with GCC or Clang; it guards both the extension kernel and
// the run-time CPU check, so other builds only ever run the portable rounds.
#define CORVANE_SHA1_X86 1
#include <immintrin.h>
#endif

namespace corvane {
namespace {

// Callers pass 1, 5 or 30, so the right shift by 32 - bits stays within 1..31.
constexpr std::uint32_t rotateLeft(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// The 80 rounds written out as four loops of 20, one per round function,
// over a 16-word window of the message schedule: no branch inside a round,
// so the compiler keeps every working variable in a register.
void processBlockPortable(std::array<std::uint32_t, 5>& state, const std::uint8_t* block)
{
    // Only a 16-word window of the 80-word schedule is kept; word t lives in slot t & 15.
    std::uint32_t w[16];
    // Big-endian load: bytes 01 02 03 04 give the word 0x01020304.
    for (int t = 0; t < 16; ++t)
        w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16
            | std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
    // Must be called with t rising by one each time, because from t = 16 on it overwrites the slot
    // of word t - 16. For example, t = 16 reads slots 13, 8, 2 and 0 (words 13, 8, 2 and 0) and
    // then writes word 16 into slot 0.
    const auto schedule = [&w](int t) {
        if (t < 16)
            return w[t];
        const std::uint32_t next =
            rotateLeft(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
        w[t & 15] = next;
        return next;
    };

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // The round function f is an argument, so it is computed from the old b, c and d before the
    // lambda shifts the working variables down by one.
    const auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
        const std::uint32_t temp = rotateLeft(a, 5) + f + e + k + word;
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = temp;
    };
    int t = 0;
    for (; t < 20; ++t)
        round((b & c) | (~b & d), 0x5A827999u, schedule(t));
    for (; t < 40; ++t)
        round(b ^ c ^ d, 0x6ED9EBA1u, schedule(t));
    for (; t < 60; ++t)
        round((b & c) | (b & d) | (c & d), 0x8F1BBCDCu, schedule(t));
    for (; t < 80; ++t)
        round(b ^ c ^ d, 0xCA62C1D6u, schedule(t));

    // Adds the block's result to the chaining state instead of replacing it; the next block starts
    // from these sums.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#ifdef CORVANE_SHA1_X86
// Four rounds per instruction with the SHA extensions. Group g of four
// rounds takes message words 4g..4g+3 (msg[g % 4]); the schedule of the
// words for groups g+1, g+2 and g+3 is advanced alongside (sha1msg2, xor,
// sha1msg1), as the extensions' documentation lays out.
__attribute__((target("sha,sse4.1"))) void
processBlocksShaNi(std::array<std::uint32_t, 5>& state, const std::uint8_t* data, std::size_t count)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state.data())), 0x1B);
    // e sits alone in the top lane, which is where sha1nexte and sha1rnds4 read it.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;

    // Processes count consecutive 64-byte blocks; the state stays in registers between blocks and
    // is stored only once at the end.
    for (; count > 0; --count, data += 64) {
        // abcd and e from before the block are kept for the feed-forward addition after all 20
        // groups have run.
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);

// E and OTHER swap between e0 and e1 from one group to the next: OTHER saves abcd from before the
// four rounds, and sha1nexte derives the next group's E from it. Group 0 has no earlier abcd, so
// it simply adds. (g) / 5 picks the round function for each 20-round stretch, for example g = 7
// gives 1. The three schedule steps stop at groups 16, 17 and 18, so no words are made that no
// later group would read.
#define CORVANE_SHA1_GROUP(g, E, OTHER)                                                            \
    {                                                                                              \
        const __m128i current = msg[(g) % 4];                                                      \
        E = (g) == 0 ? _mm_add_epi32(E, current) : _mm_sha1nexte_epu32(E, current);                \
        OTHER = abcd;                                                                              \
        if ((g) >= 3 && (g) <= 18)                                                                 \
            msg[((g) + 1) % 4] = _mm_sha1msg2_epu32(msg[((g) + 1) % 4], current);                  \
        abcd = _mm_sha1rnds4_epu32(abcd, E, (g) / 5);                                              \
        if ((g) >= 1 && (g) <= 16)                                                                 \
            msg[((g) + 3) % 4] = _mm_sha1msg1_epu32(msg[((g) + 3) % 4], current);                  \
        if ((g) >= 2 && (g) <= 17)                                                                 \
            msg[((g) + 2) % 4] = _mm_xor_si128(msg[((g) + 2) % 4], current);                       \
    }
        CORVANE_SHA1_GROUP(0, e0, e1)
        CORVANE_SHA1_GROUP(1, e1, e0)
        CORVANE_SHA1_GROUP(2, e0, e1)
        CORVANE_SHA1_GROUP(3, e1, e0)
        CORVANE_SHA1_GROUP(4, e0, e1)
        CORVANE_SHA1_GROUP(5, e1, e0)
        CORVANE_SHA1_GROUP(6, e0, e1)
        CORVANE_SHA1_GROUP(7, e1, e0)
        CORVANE_SHA1_GROUP(8, e0, e1)
        CORVANE_SHA1_GROUP(9, e1, e0)
        CORVANE_SHA1_GROUP(10, e0, e1)
        CORVANE_SHA1_GROUP(11, e1, e0)
        CORVANE_SHA1_GROUP(12, e0, e1)
        CORVANE_SHA1_GROUP(13, e1, e0)
        CORVANE_SHA1_GROUP(14, e0, e1)
        CORVANE_SHA1_GROUP(15, e1, e0)
        CORVANE_SHA1_GROUP(16, e0, e1)
        CORVANE_SHA1_GROUP(17, e1, e0)
        CORVANE_SHA1_GROUP(18, e0, e1)
        CORVANE_SHA1_GROUP(19, e1, e0)
#undef CORVANE_SHA1_GROUP

        e0 = _mm_sha1nexte_epu32(e0, eSaved);
        // Feed-forward, the same role as the additions in processBlockPortable; e0 received its
        // share on the line above through sha1nexte.
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state.data()), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

} // namespace

// The portable kernel is always supported. The extension kernel needs an x86 GCC or Clang build
// and a CPU that reports both sha and sse4.1; any other case returns false.
bool isSupported(Sha1Kernel kernel)
{
    if (kernel == Sha1Kernel::portable)
        return true;
#ifdef CORVANE_SHA1_X86
    return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

Sha1Kernel fastestSha1Kernel()
{
    return isSupported(Sha1Kernel::shaExtensions) ? Sha1Kernel::shaExtensions
                                                  : Sha1Kernel::portable;
}

// With count 0 neither path processes anything. blocks must hold count * 64 bytes.
void Sha1::processBlocks(const std::uint8_t* blocks, std::size_t count)
{
#ifdef CORVANE_SHA1_X86
    if (kernel_ == Sha1Kernel::shaExtensions) {
        processBlocksShaNi(state_, blocks, count);
        return;
    }
#endif
    for (; count > 0; --count, blocks += 64)
        processBlockPortable(state_, blocks);
}

// For example, with 60 bytes pending, 10 new bytes fill the block with 4 of them, that block is
// processed, no whole block remains, and the other 6 bytes become the new pending data.
// totalLength_ counts every byte, including those still pending.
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
        processBlocks(pending_.data(), 1);
        pendingLength_ = 0;
    }
    // Whole blocks are hashed straight from the caller's memory without being copied into
    // pending_.
    const std::size_t whole = length / pending_.size();
    processBlocks(bytes, whole);
    bytes += whole * pending_.size();
    length -= whole * pending_.size();
    // Fewer than 64 bytes remain here, so they always fit in pending_.
    std::memcpy(pending_.data(), bytes, length);
    pendingLength_ = length;
}

Sha1::Digest Sha1::digest() const
{
    // Works on a copy, so the padding never touches this object and more update calls may follow.
    Sha1 final = *this;
    const std::uint64_t bitLength = totalLength_ * 8;
    const std::uint8_t one = 0x80;
    final.update(&one, 1);
    const std::uint8_t zero = 0;
    // Zero bytes are added until exactly 8 bytes are left in the block. For example, with 3 bytes
    // pending, the 0x80 byte makes 4 and 52 zero bytes follow. With 56 bytes pending, the 0x80
    // byte makes 57, zeros fill and process that block, and then 56 more zeros follow.
    while (final.pendingLength_ != 56)
        final.update(&zero, 1);
    std::uint8_t lengthBytes[8];
    // The bit length is stored big-endian; 3 bytes of input give 24, so the last length byte is
    // 0x18.
    for (int i = 0; i < 8; ++i)
        lengthBytes[i] = static_cast<std::uint8_t>(bitLength >> (56 - 8 * i));
    // These 8 bytes complete the 64-byte block, which update then processes.
    final.update(lengthBytes, 8);

    Digest digest;
    // Each state word is written big-endian, which gives 20 bytes.
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(final.state_[i] >> (24 - 8 * j));
    return digest;
}

std::string Sha1::hexDigest() const
{
    return toHex(digest());
}

std::string toHex(const Sha1::Digest& digest)
{
    // Each byte becomes two lower-case digits, high nibble first (0xAB becomes "ab"), so a 20-byte
    // digest gives 40 characters.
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
    // A 64 KiB buffer, so each read covers many whole blocks.
    std::vector<char> buffer(1 << 16);
    // The last read sets eof and fail but still reports a partial gcount, which is hashed before
    // the loop ends. An empty file makes one read of 0 bytes.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha1.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // eof and fail are the normal end of the loop; only badbit is treated as a read error.
    if (in.bad())
        throw std::runtime_error("cannot read " + utf8Path + ": " + std::strerror(errno));
    return sha1.hexDigest();
}

} // namespace corvane
