/*
 * Checks Sha1 against the standard test digests, and with the same input fed in pieces of many
 * sizes around the 64-byte block. It also checks that digest() taken midway lets more data follow,
 * and that sha1OfFile works on a written file and throws once the file is removed. Each Vector's
 * text is fed repeat times, so an input such as a million 'a's needs no large string.
 */
#include "standardoutput/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

struct Vector {
    std::string text;
    std::size_t repeat;
    const char* digest;
};

// The test vectors of RFC 3174, section 7.3.
const Vector kRfc3174[] = {
    {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"0123456701234567012345670123456701234567012345670123456701234567", 10,
     "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
};

TEST(Sha1, GivesTheDigestsOfRfc3174)
{
    for (const Vector& vector : kRfc3174) {
        Sha1 sha1;
        for (std::size_t i = 0; i < vector.repeat; ++i)
            sha1.update(vector.text.data(), vector.text.size());
        EXPECT_EQ(sha1.hexDigest(), vector.digest) << vector.text << " x" << vector.repeat;
    }
}

TEST(Sha1, GivesTheSameDigestWhateverTheSplitOfTheInput)
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>(i * 7);
    Sha1 whole;
    whole.update(text.data(), text.size());
    // SHA-1 works on 64-byte blocks and its padding needs at least 9 bytes, so pieces of 55 and 56
    // straddle the point where the length still fits in one block. Pieces of 63, 64, 65 and 129
    // cross block edges.
    for (const std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 129u}) {
        Sha1 split;
        // The last piece is cut to what remains; for example, pieces of 64 over 300 bytes end with
        // a piece of 44.
        for (std::size_t at = 0; at < text.size(); at += piece)
            split.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(split.hexDigest(), whole.hexDigest()) << "pieces of " << piece;
    }
}

TEST(Sha1, DigestLeavesTheStateForMoreData)
{
    Sha1 sha1;
    sha1.update("ab", 2);
    static_cast<void>(sha1.digest());
    sha1.update("c", 1);
    EXPECT_EQ(sha1.hexDigest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, OfAFileIsTheDigestOfItsBytes)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "corvane_sha1_test.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << "abc";
    }
    EXPECT_EQ(sha1OfFile(path.string()), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::filesystem::remove(path);
    // With the file gone, the same call must throw instead of giving a digest.
    EXPECT_THROW(sha1OfFile(path.string()), std::runtime_error);
}

} // namespace
} // namespace corvane
