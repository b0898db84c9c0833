/*
 * Checks XmlWriter, the DocumentSink it writes through, and Spool. XmlWriter takes its calls in a
 * fixed order: open() an element, add attribute() calls, end the start tag with children(),
 * empty() or text(), then close() it by name. It escapes text, indents by the depth function it is
 * given, and refuses any call out of order with a logic_error before writing it. DocumentSink
 * gathers bytes into blocks that its own thread hashes and writes to the file, plain or
 * gzip-compressed, and its offsets and checksums count the plain bytes. Each test reads the file
 * back through documentText.
 */
#include "standardoutput/xmlwriter.h"

#include "documentfixture.h"
#include "spectrum/base64.h"
#include "standardoutput/sha1.h"
#include "standardoutput/spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::documentText;
using testing::TemporaryPath;

// The indent function given to every writer here: two spaces per level, so depth 2 gives four
// spaces.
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
        // The \x01 is a control character that XML forbids, and it comes out as '?'. The '<', '&'
        // and double quotes become entities.
        xml.open("root").attribute("name", "a<b & \"c\"\x01").attribute("count", 3).children();
        // Taken after root's start tag has ended, this is the offset of the next element's '<',
        // past the newline and two spaces of indent, as the substr check at the end shows.
        innerOffset = xml.nextElementOffset();
        xml.open("inner")
            .attribute("value", 0.1)
            .attribute("big", std::uint64_t{1} << 40)
            .children();
        xml.open("empty").empty();
        // text() ends the start tag without a newline, so the escaped content and the end tag stay
        // on the same line.
        xml.open("text").text();
        xml.escaped("x > y's").close("text");
        xml.close("inner");
        xml.close("root");
        // The file is read only after finish() and after the sink's scope has closed.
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

// Each call out of order is refused before any of it is written, with a
// message naming the element it was made in.
TEST(XmlWriter, RefusesCallsOutOfOrderBeforeWritingThem)
{
    struct Case {
        const char* what;
        std::function<void(XmlWriter&)> before;
        std::function<void(XmlWriter&)> misuse;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"an end tag naming another element", [](XmlWriter& xml) { xml.open("scan").children(); },
         [](XmlWriter& xml) { xml.close("peaks"); },
         "</peaks> does not end the innermost element, in <scan>"},
        {"an end tag naming an outer element",
         [](XmlWriter& xml) {
             xml.open("run").children();
             xml.open("scan").children();
         },
         [](XmlWriter& xml) { xml.close("run"); }, "in <scan>"},
        {"an end tag with nothing open", [](XmlWriter&) {},
         [](XmlWriter& xml) { xml.close("root"); }, "no element open, outside every element"},
        {"an end tag after the last element closed",
         [](XmlWriter& xml) {
             xml.open("root").children();
             xml.close("root");
         },
         [](XmlWriter& xml) { xml.close("root"); }, "no element open"},
        {"an end tag of an element ended by empty()",
         [](XmlWriter& xml) {
             xml.open("root").children();
             xml.open("cv").empty();
         },
         [](XmlWriter& xml) { xml.close("cv"); }, "in <root>"},
        {"an end tag inside the start tag", [](XmlWriter& xml) { xml.open("scan"); },
         [](XmlWriter& xml) { xml.close("scan"); }, "before the start tag ended, in <scan>"},
        {"an element opened inside a start tag", [](XmlWriter& xml) { xml.open("scan"); },
         [](XmlWriter& xml) { xml.open("peaks"); }, "<peaks> opened in <scan>"},
        {"an element opened inside text", [](XmlWriter& xml) { xml.open("binary").text(); },
         [](XmlWriter& xml) { xml.open("peaks"); }, "<peaks> opened in <binary>"},
        {"an attribute after children()", [](XmlWriter& xml) { xml.open("scan").children(); },
         [](XmlWriter& xml) { xml.attribute("num", 1); }, "attribute num outside a start tag"},
        {"an attribute between elements", [](XmlWriter&) {},
         [](XmlWriter& xml) { xml.attribute("name", "x"); }, "outside every element"},
        {"children() twice", [](XmlWriter& xml) { xml.open("scan").children(); },
         [](XmlWriter& xml) { xml.children(); }, "children() outside a start tag"},
        {"empty() after text()", [](XmlWriter& xml) { xml.open("binary").text(); },
         [](XmlWriter& xml) { xml.empty(); }, "empty() outside a start tag"},
        {"text() with nothing open", [](XmlWriter&) {}, [](XmlWriter& xml) { xml.text(); },
         "text() outside a start tag"},
    };
    for (const Case& c : cases) {
        // Each case gets its own file despite the shared name, because TemporaryPath adds a
        // counter.
        const TemporaryPath path("misuse.xml");
        DocumentSink sink(path.string(), false);
        XmlWriter xml(sink, twoSpaces);
        c.before(xml);
        // The byte count before the misuse must be unchanged after the exception, which shows that
        // nothing of the refused call reached the sink.
        const std::uint64_t written = sink.offset();
        try {
            c.misuse(xml);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
                << c.what << ": " << error.what();
        }
        EXPECT_EQ(sink.offset(), written) << c.what;
    }
}

TEST(XmlWriter, TheEndingRefusesADocumentWithElementsStillOpen)
{
    const TemporaryPath path("open.xml");
    DocumentSink sink(path.string(), false);
    XmlWriter xml(sink, twoSpaces);
    xml.open("doc").children();
    xml.open("doc").children();
    xml.open("run").children();
    // The ending names 'doc' while three elements are open, so it is refused.
    EXPECT_THROW(writeIndexOffsetAndChecksum(xml, "indexOffset", 0, "sha1", "doc"),
                 std::logic_error);
    xml.close("run");
    // With run closed, a 'doc' is innermost, but another 'doc' is still open around it, so the
    // ending is still refused.
    EXPECT_THROW(writeIndexOffsetAndChecksum(xml, "indexOffset", 0, "sha1", "doc"),
                 std::logic_error);
}


// Every text a document holds is made of characters XML allows, whatever
// bytes the file gave; the characters XML allows stay as they are.
TEST(XmlWriter, TextHoldsOnlyCharactersXmlAllows)
{
    // Text that is not UTF-8, or that holds a character XML forbids, gets U+FFFD in its place.
    // Each of the surrogate's three bytes becomes its own U+FFFD, while the cut sequence becomes a
    // single one. C0 controls other than tab, newline and carriage return become '?'.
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
            // The same bytes go through an attribute value and through escaped() text, and both
            // must come out the same.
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
    // The byte values change with i and wrap at 256, so a piece joined in the wrong place would
    // change the text.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    // The reference text is the whole array encoded by a single base64Encode call, into a string
    // of exactly the encoded length.
    std::string whole(base64::encodedLength(bytes.size()), '\0');
    base64Encode(bytes.data(), bytes.size(), whole.data(), whole.size());

    const TemporaryPath path("base64.xml");
    {
        DocumentSink sink(path.string(), false);
        XmlWriter xml(sink, twoSpaces);
        // No element is opened, so the document is the base64 text alone, with no tags and no
        // newline.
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
        // Writes indexOffset with the given 6, then a sha1 element whose digest covers every byte
        // before it, up to and including '<sha1>'. Last, it closes 'doc'.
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
    // Three blocks in one write, so a single piece has to span several blocks.
    const std::string large(3 * DocumentSink::kBlockSize, 'x');

    const TemporaryPath plainPath("plain.xml");
    const TemporaryPath gzipPath("gzip.xml.gz");
    // Indexed by the gzip flag: [0] holds the plain file's values and [1] the compressed file's.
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
    // 41 pieces (40 before the large text and one after) plus the large text.
    EXPECT_EQ(plain.size(), 41 * piece.size() + large.size());
    EXPECT_EQ(documentText(gzipPath.string()), plain);
    // The gzip sink reports the plain length too, because offsets count bytes before compression.
    EXPECT_EQ(offsets[0], plain.size());
    EXPECT_EQ(offsets[1], plain.size());
    Sha1 sha1;
    sha1.update(plain.data(), plain.size());
    EXPECT_EQ(checksums[0], sha1.hexDigest());
    EXPECT_EQ(checksums[1], sha1.hexDigest());
}

// The hash runs on the sink's thread, behind the writer: a checksum taken
// in the middle of a document of many blocks, with pieces of every size
// (a block's worth, bytes filled in place, one larger than every buffer)
// is still the hash of exactly the bytes before it, and the file holds
// every byte in order.
TEST(DocumentSink, ChecksumsAreOfEveryByteBeforeThemWhileBlocksAreInFlight)
{
    for (const bool gzip : {false, true}) {
        SCOPED_TRACE(gzip ? "gzip" : "plain");
        const TemporaryPath path(gzip ? "inflight.xml.gz" : "inflight.xml");
        std::string expected;
        std::vector<std::pair<std::size_t, std::string>> checksums;
        {
            DocumentSink sink(path.string(), gzip);
            for (std::size_t i = 0; i < 6 * DocumentSink::kBlocksInFlight; ++i) {
                // Every fifth piece is five blocks and seven bytes long, larger than any buffer.
                // The others grow by 977 bytes each: 1000, 1977, 2954, and so on.
                const std::string piece(i % 5 == 4 ? 5 * DocumentSink::kBlockSize + 7
                                                   : 1000 + 977 * i,
                                        static_cast<char>('a' + i % 26));
                sink.write(piece);
                expected += piece;
                // room(12) asks for at least 12 bytes to fill in place. commit() at room + 10 adds
                // only the 10 bytes written, so the offset grows by 10.
                char* room = sink.room(12);
                std::memcpy(room, "<filled/>\n", 10);
                sink.commit(room + 10);
                expected += "<filled/>\n";
                ASSERT_EQ(sink.offset(), expected.size());
                // Every third step records the checksum together with the length it should cover,
                // to be checked once the file is complete.
                if (i % 3 == 1)
                    checksums.emplace_back(expected.size(), sink.checksum());
            }
            sink.finish();
        }
        ASSERT_EQ(documentText(path.string()), expected);
        // Each recorded checksum must be the SHA-1 of exactly the first length bytes of the
        // finished document.
        for (const auto& [length, checksum] : checksums) {
            Sha1 sha1;
            sha1.update(expected.data(), length);
            EXPECT_EQ(checksum, sha1.hexDigest()) << "after " << length << " bytes";
        }
    }
}

// A write that fails on the sink's thread (here a full disk, /dev/full) is
// thrown to the writer at its next step, whichever that is, as the error
// naming the file, and again at every step after it: it is never lost.
TEST(DocumentSink, AFailedWriteOnTheSinksThreadIsThrownAtTheNextStep)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    // Incompressible, so that deflate gives the file something at once.
    std::string block(DocumentSink::kBlockSize, '\0');
    // A fixed pseudo-random sequence fills the block with bytes that deflate cannot shrink; the
    // top byte of each state is taken.
    std::uint32_t state = 12345;
    for (char& c : block) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    const std::vector<std::pair<const char*, std::function<void(DocumentSink&)>>> nextSteps = {
        {"writes",
         [&](DocumentSink& sink) {
             // Writes four times as many blocks as can be in flight.
             for (std::size_t i = 0; i < 4 * DocumentSink::kBlocksInFlight; ++i)
                 sink.write(block);
         }},
        {"the checksum", [](DocumentSink& sink) { sink.checksum(); }},
        {"finish", [](DocumentSink& sink) { sink.finish(); }},
    };
    for (const bool gzip : {false, true}) {
        for (const auto& [what, step] : nextSteps) {
            SCOPED_TRACE(std::string(what) + (gzip ? ", gzip" : ", plain"));
            DocumentSink sink("/dev/full", gzip);
            // These two blocks start the file writes that fail on the sink's thread, before the
            // step under test runs.
            sink.write(block);
            sink.write(block);
            const auto failsNamingTheFile = [&](const std::function<void(DocumentSink&)>& call) {
                try {
                    call(sink);
                    ADD_FAILURE() << "no exception";
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "cannot write /dev/full: No space left on device");
                }
            };
            // The step under test runs first, then a checksum, a finish and a write in turn, and
            // each must throw the same message.
            failsNamingTheFile(step);
            failsNamingTheFile([](DocumentSink& later) { later.checksum(); });
            failsNamingTheFile([](DocumentSink& later) { later.finish(); });
            failsNamingTheFile([&](DocumentSink& later) { later.write(block); });
        }
    }
}

TEST(DocumentSink, AnUnwritablePathThrowsNamingIt)
{
    try {
        // The file is opened in the constructor, so the error comes before any write.
        DocumentSink sink("/nonexistent-directory/out.xml", false);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent-directory/out.xml"),
                  std::string::npos);
    }
}

// A finished document is closed: a write of any length, a checksum or a
// second finish is refused, and the file keeps what was finished.
TEST(DocumentSink, AFinishedDocumentRefusesEveryWrite)
{
    const std::vector<std::pair<const char*, std::function<void(DocumentSink&)>>> misuses = {
        {"a character", [](DocumentSink& sink) { sink.write('x'); }},
        {"a text", [](DocumentSink& sink) { sink.write("</root>\n"); }},
        {"a block",
         [](DocumentSink& sink) { sink.write(std::string(DocumentSink::kBlockSize, 'x')); }},
        {"room to fill in place", [](DocumentSink& sink) { sink.room(24); }},
        {"the checksum", [](DocumentSink& sink) { sink.checksum(); }},
        {"a second finish", [](DocumentSink& sink) { sink.finish(); }},
    };
    for (const bool gzip : {false, true}) {
        for (const auto& [what, misuse] : misuses) {
            const TemporaryPath path("finished.xml");
            DocumentSink sink(path.string(), gzip);
            // Eight bytes, the only ones the file and the offset may hold after any refused call.
            sink.write("<root/>\n");
            sink.finish();
            try {
                misuse(sink);
                ADD_FAILURE() << what << ": no exception";
            } catch (const std::logic_error& error) {
                EXPECT_NE(std::string(error.what())
                              .find("after the document " + path.string() + " was finished"),
                          std::string::npos)
                    << what << ": " << error.what();
            }
            EXPECT_EQ(sink.offset(), 8u) << what;
            EXPECT_EQ(documentText(path.string()), "<root/>\n") << what;
        }
    }
}

TEST(Spool, GivesBackEveryRecordInOrderAcrossSpilledBlocks)
{
    struct Record {
        std::uint64_t offset;
        std::int32_t scan;
    };
    // Runs with no records, one record, exactly one block's worth, and three blocks plus 17, so
    // the count lands both on a block edge and past one.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, Spool<Record>::kBlockRecords,
                                    3 * Spool<Record>::kBlockRecords + 17}) {
        Spool<Record> spool;
        for (std::size_t i = 0; i < count; ++i)
            spool.push({i * 1000, static_cast<std::int32_t>(i)});
        EXPECT_EQ(spool.size(), count);
        // Two passes, because forEach must leave every record in place for a second reading.
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t seen = 0;
            bool inOrder = true;
            // Record i was pushed as (i * 1000, i), so the count seen so far predicts each record.
            // One record out of place turns inOrder false for the rest of the pass.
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
