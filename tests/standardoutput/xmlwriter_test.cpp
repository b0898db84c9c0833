#include "standardoutput/xmlwriter.h"

#include "documentfixture.h"
#include "spectrum/base64.h"
#include "standardoutput/sha1.h"
#include "standardoutput/spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::documentText;
using testing::TemporaryPath;

std::size_t twoSpaces(int depth)
{
    return 2 * static_cast<std::size_t>(depth);
}

TEST(XmlWriter, IndentsByDepthEscapesAndKnowsWhereTheNextElementStarts)
{
    const TemporaryPath path("xmlwriter.xml");
    std::uint64_t innerOffset = 0;
    {
        DocumentSink sink(path.string(), false);
        XmlWriter xml(sink, twoSpaces);
        xml.open("root").attribute("name", "a<b & \"c\"\x01").attribute("count", 3).children();
        innerOffset = xml.nextElementOffset();
        xml.open("inner")
            .attribute("value", 0.1)
            .attribute("big", std::uint64_t{1} << 40)
            .children();
        xml.open("empty").empty();
        xml.open("text").text();
        xml.escaped("x > y's").close("text");
        xml.close("inner");
        xml.close("root");
        sink.finish();
    }
    const std::string text = documentText(path.string());
    EXPECT_EQ(text,
              "<root name=\"a&lt;b &amp; &quot;c&quot;?\" count=\"3\">\n"
              "  <inner value=\"0.1\" big=\"1099511627776\">\n"
              "    <empty/>\n"
              "    <text>x &gt; y&apos;s</text>\n"
              "  </inner>\n"
              "</root>\n");
    EXPECT_EQ(text.substr(innerOffset, 6), "<inner");
}

// Every text a document holds is made of characters XML allows, whatever
// bytes the file gave; the characters XML allows stay as they are.
TEST(XmlWriter, TextHoldsOnlyCharactersXmlAllows)
{
    const struct {
        const char* name;
        std::string text;
        std::string written;
    } cases[] = {
        {"U+FFFE and U+FFFF", "a\xEF\xBF\xBE b\xEF\xBF\xBF", "a\xEF\xBF\xBD b\xEF\xBF\xBD"},
        {"C0 controls", std::string("\x00\x01\x1F\t\n\r", 6), "???\t\n\r"},
        {"a surrogate's bytes", "x\xED\xA0\x80y", "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
        {"a byte that is no UTF-8", "caf\xE9.raw", "caf\xEF\xBF\xBD.raw"},
        {"a sequence cut at the end", "m\xE2\x82", "m\xEF\xBF\xBD"},
        {"characters XML allows", "\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBC",
         "\xC3\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryPath path("xmltext.xml");
        {
            DocumentSink sink(path.string(), false);
            XmlWriter xml(sink, twoSpaces);
            xml.open("t").attribute("a", c.text).text();
            xml.escaped(c.text).close("t");
            sink.finish();
        }
        EXPECT_EQ(documentText(path.string()),
                  "<t a=\"" + c.written + "\">" + c.written + "</t>\n");
    }
}

TEST(XmlWriter, Base64InPiecesIsTheBase64OfTheWhole)
{
    // Longer than the pieces the writer encodes at a time, and not a
    // multiple of three.
    std::vector<unsigned char> bytes(200'001);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    std::string whole(base64::encodedLength(bytes.size()), '\0');
    base64Encode(bytes.data(), bytes.size(), whole.data(), whole.size());

    const TemporaryPath path("base64.xml");
    {
        DocumentSink sink(path.string(), false);
        XmlWriter xml(sink, twoSpaces);
        xml.base64({bytes.data(), bytes.size()});
        sink.finish();
    }
    EXPECT_EQ(documentText(path.string()), whole);
}

TEST(XmlWriter, TheEndingChecksumsEverythingUpToItsStartTag)
{
    const TemporaryPath path("ending.xml");
    {
        DocumentSink sink(path.string(), false);
        XmlWriter xml(sink, twoSpaces);
        xml.open("doc").children();
        xml.open("index").empty();
        writeIndexOffsetAndChecksum(xml, "indexOffset", 6, "sha1", "doc");
    }
    const std::string text = documentText(path.string());
    const std::string head = "<doc>\n  <index/>\n  <indexOffset>6</indexOffset>\n  <sha1>";
    ASSERT_EQ(text.substr(0, head.size()), head);
    Sha1 sha1;
    sha1.update(head.data(), head.size());
    EXPECT_EQ(text.substr(head.size()), sha1.hexDigest() + "</sha1>\n</doc>\n");
}

// A document of many blocks, with one piece larger than a block, written
// plain and gzip-compressed: the stream inflates to the plain bytes, and
// offsets and checksum are the plain document's.
TEST(DocumentSink, GzipInflatesToThePlainDocument)
{
    std::string piece;
    for (int i = 0; i < 1000; ++i)
        piece +=
            "<offset id=\"" + std::to_string(i) + "\">" + std::to_string(i * 977) + "</offset>\n";
    const std::string large(3 * DocumentSink::kBlockSize, 'x');

    const TemporaryPath plainPath("plain.xml");
    const TemporaryPath gzipPath("gzip.xml.gz");
    std::string checksums[2];
    std::uint64_t offsets[2] = {};
    for (const bool gzip : {false, true}) {
        DocumentSink sink((gzip ? gzipPath : plainPath).string(), gzip);
        for (int i = 0; i < 40; ++i)
            sink.write(piece);
        sink.write(large);
        sink.write(piece);
        offsets[gzip] = sink.offset();
        checksums[gzip] = sink.checksum();
        sink.finish();
    }
    EXPECT_TRUE(testing::isGzip(gzipPath.string()));
    const std::string plain = documentText(plainPath.string());
    EXPECT_EQ(plain.size(), 41 * piece.size() + large.size());
    EXPECT_EQ(documentText(gzipPath.string()), plain);
    EXPECT_EQ(offsets[0], plain.size());
    EXPECT_EQ(offsets[1], plain.size());
    Sha1 sha1;
    sha1.update(plain.data(), plain.size());
    EXPECT_EQ(checksums[0], sha1.hexDigest());
    EXPECT_EQ(checksums[1], sha1.hexDigest());
}

TEST(DocumentSink, AnUnwritablePathThrowsNamingIt)
{
    try {
        DocumentSink sink("/nonexistent-directory/out.xml", false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-directory/out.xml"),
                  std::string::npos);
    }
}

TEST(Spool, GivesBackEveryRecordInOrderAcrossSpilledBlocks)
{
    struct Record {
        std::uint64_t offset;
        std::int32_t scan;
    };
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, Spool<Record>::kBlockRecords,
                                    3 * Spool<Record>::kBlockRecords + 17}) {
        Spool<Record> spool;
        for (std::size_t i = 0; i < count; ++i)
            spool.push({i * 1000, static_cast<std::int32_t>(i)});
        EXPECT_EQ(spool.size(), count);
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t seen = 0;
            bool inOrder = true;
            spool.forEach([&](const Record& record) {
                inOrder = inOrder && record.offset == seen * 1000
                    && record.scan == static_cast<std::int32_t>(seen);
                ++seen;
            });
            EXPECT_EQ(seen, count) << "pass " << pass;
            EXPECT_TRUE(inOrder) << count;
        }
    }
}

} // namespace
} // namespace corvane
