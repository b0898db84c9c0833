/*
 * Tests an indexed mzXML writer by writing a fixed three-scan sample through begin, one writeScan
 * per scan and end, then reading the produced document back as text. A fixture writes the
 * uncompressed sample afresh for each test into a temporary path, while the other tests change the
 * run's binary settings or the gzip flag. The checks cover the scan index and the offset that
 * points at it, the trailing SHA-1, the run and scan attributes, instrument numbering, peak
 * encoding and compressed lengths, activation names, and the writer refusing any scan count other
 * than the one given to begin.
 */
#include "mzxml/indexedmzxmlwriter.h"

#include "documentfixture.h"
#include "standardoutput/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::documentText;
using testing::elementText;
using testing::TemporaryPath;

// Writes the MS1, MS2 and MS3 samples in that order after announcing exactly 3, so end() accepts
// the document. The file is read back while the writer is still in scope, so the tests rely only
// on what end() has already left in it.
std::string writeSample(const std::string& path, bool gzip,
                        const RunDescription& run = testing::sampleRun())
{
    IndexedMzXmlWriter writer(path, gzip);
    writer.begin(run, 3);
    writer.writeScan(testing::sampleMs1());
    writer.writeScan(testing::sampleMs2());
    writer.writeScan(testing::sampleMs3());
    writer.end();
    return documentText(path);
}

class MzXmlDocument : public ::testing::Test {
protected:
    TemporaryPath path_{"sample.mzXML"};
    // Members are initialised in declaration order, so path_ exists before writeSample uses it;
    // placing this member first would pass an unconstructed path.
    std::string text_ = writeSample(path_.string(), false);
};

TEST_F(MzXmlDocument, IndexPointsAtEveryScan)
{
    // Each index entry pairs a scan id with a byte offset into the text, and that offset has to
    // land exactly on the scan's opening tag.
    const std::vector<testing::IndexEntry> entries = testing::indexEntries(text_, "id");
    for (const testing::IndexEntry& entry : entries) {
        // Forty characters are enough to cover the opening of a scan tag with a short id, and
        // substr clips the read at the end of the text.
        const std::string at = text_.substr(entry.offset, 40);
        // rfind with a start position of 0 can only match at position 0, which makes this a prefix
        // test.
        EXPECT_EQ(at.rfind("<scan num=\"" + entry.id + "\"", 0), 0u) << at;
    }
    EXPECT_EQ(entries.size(), 3u);
    // The indexOffset value must appear exactly once, and it is a byte offset to the index element
    // itself, as the substr below checks.
    const auto indexOffset = testing::textsBetween(text_, "<indexOffset>", "</indexOffset>");
    ASSERT_EQ(indexOffset.size(), 1u);
    EXPECT_EQ(text_.substr(std::stoull(indexOffset.front()), 18), "<index name=\"scan\"");
}

TEST_F(MzXmlDocument, Sha1CoversEverythingBeforeIt)
{
    const std::string tag = "<sha1>";
    // rfind takes the last <sha1>. The digest covers every byte up to and including that opening
    // tag, its 40 hex characters follow, and only the closing tags and a newline may come after
    // them.
    const std::size_t at = text_.rfind(tag);
    Sha1 sha1;
    sha1.update(text_.data(), at + tag.size());
    EXPECT_EQ(text_.substr(at + tag.size(), 40), sha1.hexDigest());
    EXPECT_EQ(text_.substr(at + tag.size() + 40), "</sha1>\n</mzXML>\n");
}

TEST_F(MzXmlDocument, RunAndScansCarryTheirAttributes)
{
    for (const char* expected : {
             "xmlns=\"http://sashimi.sourceforge.net/schema_revision/mzXML_3.2\"",
             "<msRun scanCount=\"3\" startTime=\"PT30S\" endTime=\"PT36S\">",
             "fileName=\"file:///data/runs/run%20%26%20co.RAW\" fileType=\"RAWData\" "
             "fileSha1=\"0123456789abcdef0123456789abcdef01234567\"",
             "<msModel category=\"msModel\" value=\"LTQ Orbitrap XL\"/>",
             "<msIonisation category=\"msIonisation\" value=\"NSI\"/>",
             "<dataProcessing centroided=\"1\">",
         })
        EXPECT_NE(text_.find(expected), std::string::npos) << expected;

    // Searching from position 0 gives the first scan element, which is the MS1 scan.
    const std::string ms1 = elementText(text_, "scan ");
    for (const char* expected : {
             "num=\"1\" msLevel=\"1\" peaksCount=\"2\" polarity=\"+\" scanType=\"Full\"",
             "filterLine=\"FTMS + p NSI Full ms [350.00-1200.00]\"",
             "retentionTime=\"PT30S\"",
             "lowMz=\"400\" highMz=\"500.5\" startMz=\"350\" endMz=\"1200\"",
             "basePeakMz=\"500.5\" basePeakIntensity=\"2000\" totIonCurrent=\"3000\"",
             "centroided=\"1\"",
             "<peaks precision=\"64\" byteOrder=\"network\" contentType=\"m/z-int\" "
             "compressionType=\"none\" "
             "compressedLen=\"0\">",
         })
        EXPECT_NE(ms1.find(expected), std::string::npos) << expected;

    // Starting the search at scan 2's own tag selects that element and not the first one.
    const std::string ms2 = elementText(text_, "scan ", text_.find("<scan num=\"2\""));
    EXPECT_NE(ms2.find("retentionTime=\"PT30.9375S\""), std::string::npos);
    EXPECT_NE(ms2.find("<precursorMz precursorScanNum=\"1\" precursorIntensity=\"0\" "
                       "precursorCharge=\"2\" activationMethod=\"CID\" "
                       "windowWideness=\"2\">444.875</precursorMz>"),
              std::string::npos)
        << ms2;
    EXPECT_NE(ms2.find("collisionEnergy=\"35\""), std::string::npos);

    const std::string ms3 = elementText(text_, "scan ", text_.find("<scan num=\"3\""));
    EXPECT_NE(ms3.find("polarity=\"-\""), std::string::npos);
    // The fragments come from the last stage's activation: its energy, and
    // its precursor first.
    EXPECT_NE(ms3.find("collisionEnergy=\"50\""), std::string::npos) << ms3;
    // The precursors are listed from the nearest stage outward, so scan 2's entry must come before
    // scan 1's. ETD must sit between the two so that it belongs to scan 2's precursor, and CID
    // must come after scan 1's.
    const std::size_t fromMs2 = ms3.find("<precursorMz precursorScanNum=\"2\"");
    const std::size_t fromMs1 = ms3.find("<precursorMz precursorScanNum=\"1\"");
    ASSERT_NE(fromMs2, std::string::npos) << ms3;
    ASSERT_NE(fromMs1, std::string::npos) << ms3;
    EXPECT_LT(fromMs2, fromMs1);
    EXPECT_NE(ms3.find("activationMethod=\"ETD\"", fromMs2), std::string::npos);
    EXPECT_LT(ms3.find("activationMethod=\"ETD\"", fromMs2), fromMs1);
    EXPECT_NE(ms3.find("activationMethod=\"CID\"", fromMs1), std::string::npos);
    EXPECT_NE(ms3.find("peaksCount=\"0\""), std::string::npos);
    EXPECT_NE(ms3.find("centroided=\"0\""), std::string::npos);
}

TEST_F(MzXmlDocument, EachAnalyzerIsOneInstrumentAndEachScanNamesItsOwn)
{
    // The sample run: an Orbitrap MS1 scan, then two linear-trap scans.
    const auto instrument = [&](std::size_t from) {
        // Takes the text from the next msInstrument opening tag up to its closing tag. If no tag
        // follows, it returns an empty string, so the later finds fail as expectations and nothing
        // reads out of range.
        const std::size_t start = text_.find("<msInstrument ", from);
        return start == std::string::npos
            ? std::string()
            : text_.substr(start, text_.find("</msInstrument>", start) - start);
    };
    const std::string orbitrap = instrument(0);
    EXPECT_NE(orbitrap.find("msInstrumentID=\"1\""), std::string::npos) << orbitrap;
    EXPECT_NE(orbitrap.find("<msMassAnalyzer category=\"msMassAnalyzer\" value=\"orbitrap\"/>"),
              std::string::npos);
    EXPECT_NE(orbitrap.find("value=\"inductive detector\""), std::string::npos);
    // Searching from the first closing tag reaches the second instrument.
    const std::string trap = instrument(text_.find("</msInstrument>"));
    EXPECT_NE(trap.find("msInstrumentID=\"2\""), std::string::npos) << trap;
    EXPECT_NE(trap.find("value=\"radial ejection linear ion trap\""), std::string::npos);
    EXPECT_NE(trap.find("value=\"electron multiplier\""), std::string::npos);
    // There is no third id, so the two scans on the same analyzer share instrument 2.
    EXPECT_EQ(text_.find("msInstrumentID=\"3\""), std::string::npos);

    // These are the expected instrument ids of the scans in document order. The ++from at the end
    // of the loop moves past the current tag so that the next find reaches the next scan.
    const char* expected[] = {"1", "2", "2"};
    std::size_t from = 0;
    for (const char* id : expected) {
        from = text_.find("<scan num=", from);
        ASSERT_NE(from, std::string::npos);
        // Cutting at the first '>' limits the check to the attributes of the scan's own opening
        // tag.
        const std::string scan = text_.substr(from, text_.find('>', from) - from);
        EXPECT_NE(scan.find(std::string("msInstrumentID=\"") + id + "\""), std::string::npos)
            << scan;
        ++from;
    }
}

TEST(IndexedMzXmlWriter, PeaksAreNetworkOrderPairsAtOnePrecision)
{
    TemporaryPath path("pairs.mzXML");
    RunDescription run = testing::sampleRun();
    // The first two fields are the two value widths and the third is the zlib flag.
    run.binary = {32, 32, false};
    const std::string text = writeSample(path.string(), false, run);
    // (200.25, 50.0) as big-endian floats.
    EXPECT_NE(text.find("precision=\"32\" byteOrder=\"network\" contentType=\"m/z-int\" "
                        "compressionType=\"none\" "
                        "compressedLen=\"0\">Q0hAAEJIAAA=</peaks>"),
              std::string::npos);
    // The two widths are written at one shared precision, and it is 64 whenever either width is
    // 64, whatever the order.
    EXPECT_EQ(IndexedMzXmlWriter::peakPrecision({32, 64, false}), 64);
    EXPECT_EQ(IndexedMzXmlWriter::peakPrecision({64, 32, false}), 64);
}

TEST(IndexedMzXmlWriter, CompressedPeaksGiveTheirLength)
{
    TemporaryPath path("zlib.mzXML");
    RunDescription run = testing::sampleRun();
    run.binary.zlib = true;
    const std::string text = writeSample(path.string(), false, run);
    // compressedLen is the bytes the base64 text holds: 4 characters for 3
    // bytes, less one for each '=' of padding; none for a scan without peaks.
    const auto lengths =
        testing::textsBetween(text, "compressionType=\"zlib\" compressedLen=\"", "\"");
    // Each captured text runs from compressedLen= to </peaks>, and everything after its first '>'
    // is the base64 body.
    const auto texts = testing::textsBetween(text, "compressedLen=", "</peaks>");
    // At least one zlib peaks element must exist, or the loop below would check nothing.
    ASSERT_FALSE(lengths.empty());
    ASSERT_EQ(texts.size(), lengths.size());
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        const std::string base64 = texts[k].substr(texts[k].find('>') + 1);
        const std::size_t padding =
            static_cast<std::size_t>(std::count(base64.begin(), base64.end(), '='));
        // For example, 12 base64 characters with one '=' give 12 / 4 * 3 - 1 = 8 bytes. An empty
        // body gives 0.
        EXPECT_EQ(std::stoul(lengths[k]), base64.size() / 4 * 3 - padding) << base64;
    }
}

TEST(IndexedMzXmlWriter, GzipHoldsTheSameDocument)
{
    TemporaryPath plain("plain.mzXML");
    TemporaryPath packed("packed.mzXML.gz");
    const std::string plainText = writeSample(plain.string(), false);
    // The plain and gzip texts compare equal, so documentText returns the decompressed text.
    // isGzip checks that the file on disk really is compressed.
    EXPECT_EQ(writeSample(packed.string(), true), plainText);
    EXPECT_TRUE(testing::isGzip(packed.string()));
}

TEST(IndexedMzXmlWriter, ActivationNamesAreMzXmls)
{
    EXPECT_EQ(mzXmlActivationName(Activation::Cid), "CID");
    EXPECT_EQ(mzXmlActivationName(Activation::Hcd), "HCD");
    EXPECT_EQ(mzXmlActivationName(Activation::Etd), "ETD");
    EXPECT_EQ(mzXmlActivationName(Activation::Ecd), "ECD");
}

// The count announced at the start is held against the elements written: one
// more is refused when it begins, one fewer at the end.
TEST(IndexedMzXmlWriter, WritingOtherThanTheAnnouncedCountThrows)
{
    // Each case pairs the count announced to begin with the number of scans written and the text
    // the error must contain.
    struct Case {
        std::size_t announced;
        std::size_t written;
        const char* message;
    };
    // With {2,1} the throw comes from end(). With {0,1} it comes from the first writeScan, and
    // with {1,2} from the second. ADD_FAILURE is reached only when nothing threw.
    for (const Case& c : {Case{2, 1, "2 scans announced, 1 written at the end"},
                          Case{0, 1, "0 scans announced, 0 written, and one more"},
                          Case{1, 2, "1 scans announced, 1 written, and one more"}}) {
        const TemporaryPath path("count.mzXML");
        // The writer is declared after the path, so in each iteration it is destroyed, releasing
        // the file, before the temporary path is removed.
        IndexedMzXmlWriter writer(path.string(), false);
        writer.begin(testing::sampleRun(), c.announced);
        try {
            for (std::size_t i = 0; i < c.written; ++i)
                writer.writeScan(testing::sampleMs1());
            writer.end();
            ADD_FAILURE() << c.announced << " announced, " << c.written << " written: no exception";
        } catch (const std::logic_error& error) {
            // The expected message only has to appear somewhere inside what(), not match it
            // exactly.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace corvane
